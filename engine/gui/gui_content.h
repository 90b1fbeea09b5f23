#pragma once

#include <string>
#include <utility>

namespace engine {

class Texture;

// What a control shows: a text and/or an image. Reusable: set Text each call to avoid allocations.
struct GuiContent {
    std::string text;
    Texture* image = nullptr;
    std::string tooltip;

    GuiContent() = default;
    GuiContent(std::string text) : text(std::move(text)) {}   // NOLINT: implicit from text on purpose
    GuiContent(const char* text) : text(text ? text : "") {}  // NOLINT
    explicit GuiContent(Texture* image) : image(image) {}

    static const GuiContent& None() {
        static const GuiContent none;
        return none;
    }
};

}  // namespace engine
