/*
 * Keeps the current input in one static record that the getters read. BeginFrame clears what lasts
 * a single frame, Apply then folds in each event, and game code reads afterwards; calling
 * BeginFrame between Apply and the reads would lose the presses. Held keys, held buttons and live
 * touches carry over between frames. Apply also passes typing to an active touch screen keyboard,
 * and focus, size and quit events to the app, screen and scene.
 */
#include "engine/input/input.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <map>

#include "engine/core/app.h"
#include "engine/core/scene.h"
#include "engine/input/touch_screen_keyboard.h"
#include "engine/platform/screen.h"

namespace engine {
namespace {
constexpr size_t KeyCount = static_cast<size_t>(KeyCode::Count);
struct State {
    std::array<bool, KeyCount> held{}, down{}, up{};
    std::array<bool, 3> mouseHeld{}, mouseDown{}, mouseUp{};
    Vector2 mouse;  // top-left origin
    bool mousePresent = false;
    Vector2 scroll;
    std::vector<Touch> touches;
    std::map<int64_t, int> fingerIds;  // backend finger -> small stable id
    std::string inputString;
    std::string composition;
    std::vector<InputEvent> events;
    // Set by mouse buttons as well as keys, so it cannot be derived from the down array alone.
    bool anyDown = false;
    bool touchSeen = false;
};
State& S() {
    static State s;
    return s;
}
// Clamps instead of failing: a value past the end, or a negative one turned huge by the cast,
// lands on the last slot.
size_t K(KeyCode k) {
    return std::min(static_cast<size_t>(k), KeyCount - 1);
}
// On a screen 900 pixels high, a y of 100 from the top becomes 800 from the bottom.
Vector2 BottomLeft(Vector2 topLeft) {
    return {topLeft.x, static_cast<float>(Screen::Height()) - topLeft.y};
}
// Gives a new finger the lowest id not in use: with 0, 1 and 2 down, lifting 1 makes the next
// landing 1 again. A finger already known keeps its id.
int SmallFingerId(State& s, int64_t finger) {
    if (auto it = s.fingerIds.find(finger); it != s.fingerIds.end()) return it->second;
    int id = 0;
    while (
        std::any_of(s.fingerIds.begin(), s.fingerIds.end(), [&](const auto& kv) { return kv.second == id; }))
        ++id;
    s.fingerIds[finger] = id;
    return id;
}
}  // namespace

bool Input::GetKey(KeyCode key) {
    return S().held[K(key)];
}
bool Input::GetKeyDown(KeyCode key) {
    return S().down[K(key)];
}
bool Input::GetKeyUp(KeyCode key) {
    return S().up[K(key)];
}
bool Input::AnyKey() {
    const State& s = S();
    // The search starts at the second slot, so slot 0 never counts as a held key.
    return std::any_of(s.held.begin() + 1, s.held.end(), [](bool b) { return b; }) ||
           std::any_of(s.mouseHeld.begin(), s.mouseHeld.end(), [](bool b) { return b; });
}
bool Input::AnyKeyDown() {
    return S().anyDown;
}

Vector2 Input::MousePosition() {
    // The mouse is stored from the top and flipped on each read, so it follows a change of screen
    // height. Touches are flipped once, when their event is applied.
    return BottomLeft(S().mouse);
}
bool Input::GetMouseButton(int b) {
    return b >= 0 && b < 3 && S().mouseHeld[b];
}
bool Input::GetMouseButtonDown(int b) {
    return b >= 0 && b < 3 && S().mouseDown[b];
}
bool Input::GetMouseButtonUp(int b) {
    return b >= 0 && b < 3 && S().mouseUp[b];
}
Vector2 Input::MouseScrollDelta() {
    return S().scroll;
}
bool Input::MousePresent() {
    return S().mousePresent;
}

int Input::TouchCount() {
    return static_cast<int>(S().touches.size());
}
Touch Input::GetTouch(int index) {
    const auto& t = S().touches;
    // A bad index gives a default Touch, not an error.
    return index >= 0 && index < static_cast<int>(t.size()) ? t[index] : Touch{};
}
const std::vector<Touch>& Input::Touches() {
    return S().touches;
}
bool Input::TouchSupported() {
    // One touch event is enough to turn this on for a platform that is not mobile, and it stays on
    // until Reset.
    return S().touchSeen || App::IsMobile();
}

const std::string& Input::InputString() {
    return S().inputString;
}
const std::vector<InputEvent>& Input::Events() {
    return S().events;
}
const std::string& Input::CompositionString() {
    return S().composition;
}
void Input::SetCompositionCursorPos(Vector2 p) {
    // The text input rectangle belongs to SDL's video subsystem, so a run without video leaves it
    // alone.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Rect r{static_cast<int>(p.x), static_cast<int>(p.y), 1, 20};
    SDL_SetTextInputRect(&r);
}

// The mouse position, composition text and held flags are left as they are, since they last until
// an event changes them.
void Input::BeginFrame() {
    State& s = S();
    s.down.fill(false);
    s.up.fill(false);
    s.mouseDown.fill(false);
    s.mouseUp.fill(false);
    s.scroll = {};
    s.inputString.clear();
    s.events.clear();
    s.anyDown = false;
    // Ended touches are reported for one frame; the rest become stationary until they move.
    std::erase_if(s.touches, [](const Touch& t) {
        return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    });
    for (Touch& t : s.touches) {
        t.phase = TouchPhase::Stationary;
        // Must be zeroed here, because Apply adds each move of the frame to it.
        t.deltaPosition = {};
    }
}

void Input::Apply(const InputEvent& e, Scene* scene) {
    State& s = S();
    TouchScreenKeyboard* keyboard = TouchScreenKeyboard::Current();
    bool typing = keyboard && keyboard->Active();
    switch (e.type) {
        case InputEvent::Type::KeyDown:
            // Repeats leave the flags alone but still reach the code below, so holding Backspace
            // keeps deleting.
            if (!e.repeat) {
                // A second press without a release in between gives no new down flag.
                if (!s.held[K(e.key)]) s.down[K(e.key)] = true;
                s.held[K(e.key)] = true;
                s.anyDown = true;
            }
            // Backspace and Enter are put into inputString as '\b' and '\n' here, in order with
            // the characters that Text events add.
            if (e.key == KeyCode::Backspace) {
                s.inputString += '\b';
                if (typing) keyboard->Backspace();
            } else if (e.key == KeyCode::Return || e.key == KeyCode::KeypadEnter) {
                s.inputString += '\n';
                if (typing) keyboard->Finish(TouchScreenKeyboard::Status::Done);
            } else if (e.key == KeyCode::Escape && typing) {
                keyboard->Finish(TouchScreenKeyboard::Status::Canceled);
            }
            break;
        case InputEvent::Type::KeyUp:
            // A release counts only if the key was held, so one that follows a focus loss gives no
            // second up flag. A press and release in the same frame leave both down and up set,
            // with held false.
            if (s.held[K(e.key)]) s.up[K(e.key)] = true;
            s.held[K(e.key)] = false;
            break;
        case InputEvent::Type::MouseDown:
            s.mouse = e.position;
            s.mousePresent = true;
            if (e.button >= 0 && e.button < 3) {
                s.mouseDown[e.button] = true;
                s.mouseHeld[e.button] = true;
            }
            s.anyDown = true;
            break;
        case InputEvent::Type::MouseUp:
            s.mouse = e.position;
            if (e.button >= 0 && e.button < 3) {
                if (s.mouseHeld[e.button]) s.mouseUp[e.button] = true;
                s.mouseHeld[e.button] = false;
            }
            break;
        case InputEvent::Type::MouseMove:
            s.mouse = e.position;
            s.mousePresent = true;
            break;
        case InputEvent::Type::ScrollWheel:
            // Summed, since several wheel events can arrive in one frame.
            s.scroll += e.delta;
            break;
        case InputEvent::Type::Composition:
            s.composition = e.text;
            break;
        case InputEvent::Type::Text:
            // Committed text replaces the composition, so the unfinished text is dropped.
            s.composition.clear();
            s.inputString += e.text;
            if (typing) keyboard->Type(e.text);
            break;
        case InputEvent::Type::TouchDown: {
            s.touchSeen = true;
            int id = SmallFingerId(s, e.fingerId);
            // A finger may lift and another land within one frame and get the same id. The ended
            // touch is removed so that an id appears once in the list.
            std::erase_if(s.touches, [&](const Touch& t) { return t.fingerId == id; });
            s.touches.push_back({id, BottomLeft(e.position), {}, TouchPhase::Began, e.pressure});
            break;
        }
        case InputEvent::Type::TouchMove:
        case InputEvent::Type::TouchUp:
        case InputEvent::Type::TouchCancel: {
            auto f = s.fingerIds.find(e.fingerId);
            // Events for a finger with no recorded landing are ignored, for example one that was
            // down when Reset ran.
            if (f == s.fingerIds.end()) break;
            for (Touch& t : s.touches) {
                if (t.fingerId != f->second) continue;
                Vector2 p = BottomLeft(e.position);
                // Adds up the moves of a frame: going from 10 to 14 and then to 19 gives 9.
                t.deltaPosition += p - t.position;
                t.position = p;
                t.pressure = e.pressure;
                if (e.type == InputEvent::Type::TouchMove) {
                    // A touch that lands and moves in one frame stays Began, so the landing is not
                    // hidden; its delta still holds the move.
                    if (t.phase != TouchPhase::Began) t.phase = TouchPhase::Moved;
                } else {
                    // Ending does replace Began, so a tap that fits in one frame is reported only
                    // as Ended or Canceled.
                    t.phase = e.type == InputEvent::Type::TouchUp ? TouchPhase::Ended : TouchPhase::Canceled;
                }
            }
            // The id is free at once, while the ended touch stays listed until the next
            // BeginFrame.
            if (e.type != InputEvent::Type::TouchMove) s.fingerIds.erase(f);
            break;
        }
        case InputEvent::Type::Focus:
            App::SetFocused(e.focused);
            if (!e.focused && typing) keyboard->Finish(TouchScreenKeyboard::Status::LostFocus);
            if (!e.focused) {  // keys released while away would otherwise stick
                // The up flags are set from held, so this loop must come before held is cleared.
                for (size_t k = 0; k < KeyCount; ++k)
                    if (s.held[k]) s.up[k] = true;
                s.held.fill(false);
                // Mouse buttons are let go without an up flag, and a later MouseUp finds the
                // button not held and sets none either.
                s.mouseHeld.fill(false);
            }
            if (scene) scene->BroadcastFocus(e.focused);
            break;
        case InputEvent::Type::Resize:
            Screen::SetSize(static_cast<int>(e.size.x), static_cast<int>(e.size.y));
            break;
        case InputEvent::Type::Quit:
            App::Quit(0);
            break;
    }
    // Each event is kept in arrival order after it has been handled, with its position still as
    // delivered and not flipped.
    s.events.push_back(e);
}

void Input::Reset() {
    // Also forgets the finger ids and touchSeen, so a finger still down is unknown until it lands
    // again.
    S() = State{};
}

}  // namespace engine
