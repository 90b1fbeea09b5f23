#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/rect.h"
#include "engine/math/vector2.h"
#include "engine/render/screen_capture.h"

namespace engine {

class Texture2D;

// The GUI demo screen: Chinese and Latin labels in several sizes and alignments, word wrap, buttons,
// a scroll view, a rotated and a mirrored texture and a clipping group, drawn on a 1600 x 900 canvas
// scaled by the GUI scale.
class GuiDemo : public Component {
public:
    explicit GuiDemo(float scale = 1.0f);
    void SetScale(float scale) { scale_ = scale > 0.0f ? scale : 1.0f; }
    ~GuiDemo() override;

    void OnGui() override;

    float Scale() const { return scale_; }
    int StartClicks() const { return startClicks_; }
    Vector2 ChatScroll() const { return chatScroll_; }
    Texture2D* Arrow() const { return arrow_.get(); }
    // Hides the title (a blank render to compare the title's pixels with).
    void SetShowTitle(bool show) { showTitle_ = show; }

    static constexpr float CanvasWidth = 1600.0f;
    static constexpr float CanvasHeight = 900.0f;
    // Where the title "开始比赛" is drawn (canvas units).
    static constexpr Rect TitleRect{0.0f, 24.0f, 1600.0f, 96.0f};
    static constexpr Rect StartButtonRect{600.0f, 270.0f, 320.0f, 64.0f};
    static constexpr Rect ChatRect{1000.0f, 270.0f, 452.0f, 184.0f};

    // Renders the demo at a GUI scale into a PNG of (1600 x scale) x (900 x scale) pixels through a
    // hidden window. False (and logged) without a display or GL, or when the file cannot be written.
    static bool RenderToFile(const std::filesystem::path& path, float scale = 1.0f);
    // Pictures of the demo in memory (rows from the top), one per shot, all from one window: each is
    // (1600 x scale) x (900 x scale). Empty without a display or GL.
    struct Shot {
        float scale = 1.0f;
        bool showTitle = true;
    };
    static std::vector<ScreenCapture::Image> RenderImages(const std::vector<Shot>& shots);

private:
    float scale_;
    int startClicks_ = 0;
    Vector2 chatScroll_{0.0f, 100000.0f};
    bool showTitle_ = true;
    std::unique_ptr<Texture2D> arrow_;
};

}  // namespace engine
