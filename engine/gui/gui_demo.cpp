/*
 * Draws a fixed sample screen through the immediate-mode Gui calls and can turn it into pictures
 * without a visible window. OnGui runs once per input event and again for the repaint, so it
 * rebuilds its styles each time and keeps only the click count and scroll offset between calls.
 * RenderImages starts a hidden window, puts the component in a scene of its own, steps frames and
 * copies the back buffer, while RenderToFile is a one-shot wrapper that writes a PNG. The Gui
 * colour, background, enabled flag and matrix are shared state, so each change is undone before
 * the next control.
 */
#include "engine/gui/gui_demo.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/app.h"
#include "engine/core/frame_hooks.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/gui/gui.h"
#include "engine/gui/gui_pass.h"
#include "engine/gui/sprite_batch_gui_renderer.h"
#include "engine/platform/screen.h"
#include "engine/render/render_system.h"
#include "engine/render/screen_capture.h"
#include "engine/render/sprite_batch.h"
#include "engine/render/texture2d.h"

namespace engine {

namespace {

const Color Ink(0.022f, 0.033f, 0.047f, 0.97f);
const Color White(0.95f, 0.97f, 0.96f, 1.0f);
const Color Muted(0.68f, 0.75f, 0.80f, 1.0f);
const Color Orange(1.0f, 0.48f, 0.05f, 1.0f);
const Color Plain(0.18f, 0.23f, 0.27f, 0.96f);

// A 64 x 64 arrow pointing left, white on transparent.
std::unique_ptr<Texture2D> MakeArrow() {
    const int n = 64;
    auto t = std::make_unique<Texture2D>(n, n, TextureFormat::RGBA32, false);
    // The clear pixels are white with zero alpha, so filtering at the arrow's edge blends only the
    // alpha and brings in no dark fringe.
    std::vector<Color32> pixels(static_cast<size_t>(n * n), Color32(255, 255, 255, 0));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Samples at pixel centres: x = 0 gives 0.5 / 64, about 0.008. The shape is symmetric
            // about fy = 0.5, so it looks the same whichever row comes first.
            float fx = (x + 0.5f) / n, fy = (y + 0.5f) / n;
            // The half-height grows with the distance from the tip at 0.1: at fx = 0.3 the head
            // reaches 0.2 to each side. The shaft starts at 0.45, inside the head, so no gap shows
            // between them.
            bool head = fx >= 0.1f && fx < 0.5f && std::fabs(fy - 0.5f) < (fx - 0.1f);
            bool shaft = fx >= 0.45f && fx < 0.9f && std::fabs(fy - 0.5f) < 0.12f;
            if (head || shaft) pixels[static_cast<size_t>(y * n + x)] = Color32(255, 255, 255, 255);
        }
    t->SetPixels32(pixels);
    t->Apply(false);
    return t;
}

// Leaves the Gui colour white rather than restoring the one before, so set a tint after calling
// this, not before.
void Fill(const Rect& r, Color c) {
    Gui::SetColor(c);
    Gui::DrawTexture(r, Gui::WhiteTexture());
    Gui::SetColor(Color::White());
}

}  // namespace

// A zero, negative or NaN scale fails the comparison and becomes 1, the same rule as in SetScale.
GuiDemo::GuiDemo(float scale) : scale_(scale > 0.0f ? scale : 1.0f), arrow_(MakeArrow()) {}

// Defined here because the header only forward-declares Texture2D, and unique_ptr needs the
// complete type to delete it.
GuiDemo::~GuiDemo() = default;

void GuiDemo::OnGui() {
    Gui::SetMatrix(GuiGeometry::TranslateScale({0.0f, 0.0f}, scale_));
    Fill(Rect(0, 0, CanvasWidth, CanvasHeight), Ink);

    // A copy, so the edits below do not leak into the skin that other controls use.
    GuiStyle text = Gui::Skin().label;
    text.richText = false;
    // Changes the captured style in place, so a later copy of it starts with the size, colour and
    // alignment of the last label drawn.
    auto label = [&](const Rect& r, const std::string& s, int size, Color colour, TextAnchor anchor) {
        text.fontSize = size;
        text.normal.textColor = colour;
        text.alignment = anchor;
        Gui::Label(r, s, text);
    };

    // Titles and sizes.
    if (showTitle_) label(TitleRect, "开始比赛", 57, White, TextAnchor::MiddleCenter);
    label(Rect(40, 130, 520, 20), "Kagiro interface 12 - upper left", 12, Muted, TextAnchor::UpperLeft);
    label(Rect(40, 150, 520, 40), "排位赛 Qualifying 22", 22, White, TextAnchor::MiddleLeft);
    label(Rect(40, 190, 520, 50), "圈速 1:23.456", 36, Orange, TextAnchor::MiddleRight);
    label(Rect(600, 130, 400, 50), "第 3 名 · P3", 30, White, TextAnchor::MiddleCenter);
    label(Rect(600, 180, 400, 50), "ERS 能量就绪", 21, Color(0.12f, 0.93f, 1.0f, 1.0f),
          TextAnchor::MiddleCenter);

    // Word wrap in a panel.
    Fill(Rect(40, 270, 520, 200), Plain);
    // Inherits the last label's size 21, cyan colour and centring, which is why each of them is
    // set again.
    GuiStyle wrap = text;
    wrap.wordWrap = true;
    wrap.fontSize = 19;
    wrap.alignment = TextAnchor::UpperLeft;
    wrap.normal.textColor = White;
    wrap.padding = RectOffset(10, 10, 8, 8);
    Gui::Label(Rect(40, 270, 520, 200),
               "选择驾驶方式；拖动下方控件调整位置。方形摇杆仅左右滑动，松手回正。Long Latin words wrap at "
               "blanks, Chinese text wraps between characters.",
               wrap);

    // Buttons: primary, plain and disabled.
    GuiStyle button = Gui::Skin().button;
    button.fontSize = 26;
    // The plain white background takes its colour from SetBackgroundColor, so one style serves
    // both the orange and the grey buttons.
    button.normal.background = Gui::WhiteTexture();
    button.normal.textColor = Color::Black();
    button.hover.textColor = Color::White();
    Fill(StartButtonRect, Orange);
    Gui::SetBackgroundColor(Orange);
    // Counts only when Button reports a click, since this line also runs on the repaint and on
    // unrelated events.
    if (Gui::Button(StartButtonRect, "开始比赛", button)) ++startClicks_;
    Gui::SetBackgroundColor(Color::White());
    button.normal.textColor = White;
    button.fontSize = 22;
    Rect settings(600, 350, 320, 56);
    Fill(settings, Plain);
    Gui::SetBackgroundColor(Plain);
    Gui::Button(settings, "设置 Settings", button);
    Gui::SetEnabled(false);
    Gui::Button(Rect(600, 420, 320, 56), "已锁定", button);
    Gui::SetEnabled(true);
    Gui::SetBackgroundColor(Color::White());

    // A chat scroll view, started at the bottom.
    Fill(ChatRect, Color(0.035f, 0.05f, 0.065f, 1.0f));
    GuiStyle line = text;
    line.wordWrap = true;
    line.fontSize = 19;
    line.alignment = TextAnchor::UpperLeft;
    line.normal.textColor = White;
    std::vector<std::string> lines;
    for (int i = 1; i <= 9; ++i)
        lines.push_back("玩家" + std::to_string(i) + "：第 " + std::to_string(i) + " 圈进站");
    // The content is 432 wide (452 - 20). Text starts at x = 10 and is 414 wide, which leaves 8 at
    // the right.
    float width = ChatRect.width - 38.0f;
    std::vector<float> heights;
    float contentHeight = 10.0f;
    for (const std::string& l : lines) {
        // Measured with the same style and width as the labels drawn below; otherwise wrapped
        // lines would overlap or the content height would be wrong. Nine single lines of 30 give
        // 10 + 9 * 38 = 352, more than the view's 184.
        heights.push_back(std::max(30.0f, line.CalcHeight(l, width)));
        contentHeight += heights.back() + 8.0f;
    }
    // The offset returned is passed in again on the next call. Its initial y of 100000 lies far
    // beyond the content, which asks for the end of the chat.
    chatScroll_ = Gui::BeginScrollView(
        ChatRect, chatScroll_, Rect(0, 0, ChatRect.width - 20.0f, std::max(ChatRect.height, contentHeight)));
    float y = 8.0f;
    for (size_t i = 0; i < lines.size(); ++i) {
        Gui::Label(Rect(10, y, width, heights[i]), lines[i], line);
        y += heights[i] + 8.0f;
    }
    Gui::EndScrollView();

    // Textures: plain, mirrored about its centre, turned 90 degrees about its centre.
    Texture2D* arrow = arrow_.get();
    Rect a(600, 520, 120, 120);
    Gui::DrawTexture(a, arrow);
    Rect b(760, 520, 120, 120);
    // Starts at the right edge with a negative width: x = 880 and width -120 cover the same 760 to
    // 880, mirrored.
    Gui::DrawTexture(Rect(b.XMax(), b.y, -b.width, b.height), arrow);
    Rect c(920, 520, 120, 120);
    // The current matrix holds the canvas scale, so it is saved and put back; resetting to
    // identity would draw the rest unscaled.
    Matrix4x4 saved = Gui::Matrix();
    Gui::RotateAroundPivot(90.0f, c.Center());
    Gui::SetColor(Orange);
    Gui::DrawTexture(c, arrow);
    Gui::SetColor(Color::White());
    Gui::SetMatrix(saved);
    label(Rect(600, 645, 440, 30), "原图 · 镜像 · 旋转 90°", 20, Muted, TextAnchor::MiddleCenter);

    // A clipping group: the long label is cut at the group's right edge.
    Gui::BeginGroup(Rect(1100, 520, 300, 120));
    // Coordinates count from the group's corner here, so (0, 0) lands at canvas (1100, 520).
    Fill(Rect(0, 0, 300, 120), Plain);
    label(Rect(10, 10, 800, 40), "剪裁组 Clipping group cuts this long line", 26, White,
          TextAnchor::MiddleLeft);
    label(Rect(10, 60, 280, 50), "右对齐", 30, Orange, TextAnchor::MiddleRight);
    Gui::EndGroup();

    // to_string writes six decimals, so 1.25 becomes "1.250000" and is cut to "1.25".
    label(Rect(40, 840, 1520, 40), "GUI scale " + std::to_string(scale_).substr(0, 4), 18, Muted,
          TextAnchor::LowerRight);
}

// Gives one image per shot in order, or none at all. A render system that is already running is
// stopped and not started again, so the caller has to restart its own.
std::vector<ScreenCapture::Image> GuiDemo::RenderImages(const std::vector<Shot>& shots) {
    std::vector<ScreenCapture::Image> images;
    if (shots.empty()) return images;
    // One window serves all shots, so it takes the largest scale: 1 and 1.5 give 2400 x 1350.
    // Smaller shots fill only the upper left part, which is cropped out below.
    float largest = 0.0f;
    for (const Shot& shot : shots) largest = std::max(largest, shot.scale > 0.0f ? shot.scale : 1.0f);
    if (RenderSystem::Started()) RenderSystem::Stop();
    RenderSystem::Options options;
    options.title = "GUI demo";
    options.width = static_cast<int>(std::lround(CanvasWidth * largest));
    options.height = static_cast<int>(std::lround(CanvasHeight * largest));
    options.hidden = true;
    if (!RenderSystem::Start(options)) {
        Log::Error("GUI demo: no window with GL (no display?)");
        RenderSystem::Stop();
        return images;
    }
    GuiRenderer* previous = Gui::Renderer();
    Gui::SetRenderer(&SpriteBatchGuiRenderer::Shared());
    // Install does nothing when the hook exists, so this remembers whether the hook is ours to
    // remove at the end.
    bool installed = GuiPass::IsInstalled();
    GuiPass::Install();
    // The back buffer after the GUI is drawn and before it is presented.
    ScreenCapture::Image frame;
    // The lambda writes to the local frame by reference, so the hook must be removed before this
    // function returns.
    int readHook =
        FrameHooks::Add(FramePhase::Present, 50, [&](Scene&) { frame = ScreenCapture::ReadBackBuffer(); });
    {
        // The inner scope ends the scene, with the demo and its texture, before the render system
        // is stopped.
        Scene scene;
        GuiDemo* demo = scene.CreateObject("GUI demo")->AddComponent<GuiDemo>();
        for (const Shot& shot : shots) {
            demo->SetScale(shot.scale);
            demo->SetShowTitle(shot.showTitle);
            // Two frames: the first fills the glyph atlas, the second is kept.
            for (int i = 0; i < 2; ++i) {
                Gui::SetScreenSize(
                    Vector2(static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())));
                scene.Step(1.0f / 60.0f);
            }
            ScreenCapture::Image image;
            // Rounded like the window size, and limited to what was read back in case the window
            // came out smaller than requested.
            image.width = std::min(frame.width, static_cast<int>(std::lround(CanvasWidth * demo->Scale())));
            image.height =
                std::min(frame.height, static_cast<int>(std::lround(CanvasHeight * demo->Scale())));
            // Drops the earlier images too, so a caller never gets a list that no longer matches
            // its shots. The break still reaches the cleanup below.
            if (frame.Empty() || image.width <= 0 || image.height <= 0) {
                images.clear();
                break;
            }
            for (int y = 0; y < image.height; ++y) {
                // Rows are stepped by the frame's width but copied by the image's: for a 1600 wide
                // shot in a 2400 wide frame, 6400 of each 9600 bytes.
                auto row = frame.rgba.begin() + static_cast<std::ptrdiff_t>(y) * frame.width * 4;
                image.rgba.insert(image.rgba.end(), row, row + image.width * 4);
            }
            images.push_back(std::move(image));
        }
    }
    FrameHooks::Remove(readHook);
    if (!installed) GuiPass::Uninstall();
    Gui::SetRenderer(previous);
    RenderSystem::Stop();
    return images;
}

bool GuiDemo::RenderToFile(const std::filesystem::path& path, float scale) {
    std::vector<ScreenCapture::Image> images = RenderImages({{scale, true}});
    if (images.empty()) return false;
    if (!ScreenCapture::WritePng(path.string(), images.front())) {
        Log::Error("GUI demo: could not write " + path.string());
        return false;
    }
    return true;
}

}  // namespace engine
