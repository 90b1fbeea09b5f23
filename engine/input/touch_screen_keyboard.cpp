/*
 * Models an on-screen keyboard as a text buffer with a status, fed by Type and Backspace and ended
 * by Finish. Open cancels the current keyboard if it is still active, then adds a new one to a
 * list whose last entry is the current one. Once a keyboard has ended, Type, Backspace and Finish
 * do nothing, but its text stays readable. SDL text input is started and stopped alongside when
 * the video subsystem is up.
 */
#include "engine/input/touch_screen_keyboard.h"

#include <SDL.h>

#include <vector>

namespace engine {
namespace {
// Earlier keyboards stay alive (callers may still hold them); the last one is current.
std::vector<std::unique_ptr<TouchScreenKeyboard>>& All() {
    static std::vector<std::unique_ptr<TouchScreenKeyboard>> k;
    return k;
}
TouchScreenKeyboard* Last() {
    return All().empty() ? nullptr : All().back().get();
}
bool hideInput = false;
bool TextInputBackend() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// Number of bytes of the first n code points of s.
size_t PrefixBytes(const std::string& s, int n) {
    size_t i = 0;
    int count = 0;
    while (i < s.size()) {
        // Bytes of the form 10xxxxxx continue a code point, so just the others are counted. For
        // "héllo" and n = 2 the scan stops at byte 3, since é takes two bytes.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == n) return i;
            ++count;
        }
        ++i;
    }
    return i;
}
}  // namespace

TouchScreenKeyboard* TouchScreenKeyboard::Open(std::string text, const Options& options) {
    if (Last() && Last()->Active()) Last()->Finish(Status::Canceled);
    auto k = std::make_unique<TouchScreenKeyboard>();
    k->text_ = std::move(text);
    k->options_ = options;
    k->Clip();
    All().push_back(std::move(k));
    if (TextInputBackend()) SDL_StartTextInput();
    return Last();
}

TouchScreenKeyboard* TouchScreenKeyboard::Current() {
    return Last();
}
bool TouchScreenKeyboard::Visible() {
    return Last() && Last()->Active();
}
bool TouchScreenKeyboard::IsSupported() {
    return true;
}

bool TouchScreenKeyboard::HideInput() {
    return hideInput;
}
void TouchScreenKeyboard::SetHideInput(bool hidden) {
    hideInput = hidden;
}

void TouchScreenKeyboard::SetText(std::string text) {
    text_ = std::move(text);
    Clip();
}

void TouchScreenKeyboard::SetCharacterLimit(int limit) {
    options_.characterLimit = limit < 0 ? 0 : limit;
    Clip();
}

void TouchScreenKeyboard::SetActive(bool active) {
    if (!active && status_ == Status::Visible) Finish(Status::Canceled);
}

void TouchScreenKeyboard::Type(std::string_view utf8) {
    if (status_ != Status::Visible) return;
    for (char c : utf8) {
        // The scan runs before the append, so a newline that ends a single-line keyboard does not
        // enter text_.
        if (c == '\n' && !options_.multiline) {
            Finish(Status::Done);
            return;
        }
    }
    text_ += utf8;
    Clip();
}

void TouchScreenKeyboard::Backspace() {
    if (status_ != Status::Visible || text_.empty()) return;
    // Steps back over continuation bytes so that the whole last code point goes, not just its
    // final byte.
    size_t i = text_.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
    text_.erase(i);
}

void TouchScreenKeyboard::Finish(Status status) {
    if (status_ != Status::Visible) return;
    status_ = status;
    if (TextInputBackend() && SDL_IsTextInputActive()) SDL_StopTextInput();
}

void TouchScreenKeyboard::Clip() {
    // A limit of 0 means unlimited. Text within the limit is untouched, because PrefixBytes then
    // returns its full size.
    if (options_.characterLimit > 0) text_.erase(PrefixBytes(text_, options_.characterLimit));
}

}  // namespace engine
