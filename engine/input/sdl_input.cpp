/*
 * Collects SDL events between polls and converts them to engine events. The constructor registers
 * a listener with the event pump; for each SDL event it receives, Translate fills an InputEvent
 * and returns whether to keep it, and kept ones wait in pending_ until Poll moves them out. Key
 * symbols go through FromSdlKey on the way. Fingers are reported as touches, so the mouse events
 * SDL synthesises from them are dropped.
 */
#include "engine/input/sdl_input.h"

#include <SDL.h>

#include <iterator>

#include "engine/platform/event_pump.h"
#include "engine/platform/screen.h"

namespace engine {

// Maps an SDL key symbol to a KeyCode, with None for symbols that have no counterpart here. The
// range checks rely on both SDL and KeyCode numbering letters, digits, function keys and keypad 1
// to 9 consecutively: SDLK_c is SDLK_a + 2 and so becomes KeyCode::A + 2, which is C. Inserting an
// enumerator inside one of those runs would shift the keys after it.
KeyCode SdlInput::FromSdlKey(int k) {
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (k - SDLK_F1));
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Keypad1) + (k - SDLK_KP_1));
    switch (k) {
        case SDLK_RETURN:
            return KeyCode::Return;
        case SDLK_ESCAPE:
            return KeyCode::Escape;
        case SDLK_SPACE:
            return KeyCode::Space;
        case SDLK_BACKSPACE:
            return KeyCode::Backspace;
        case SDLK_TAB:
            return KeyCode::Tab;
        case SDLK_DELETE:
            return KeyCode::Delete;
        case SDLK_INSERT:
            return KeyCode::Insert;
        case SDLK_HOME:
            return KeyCode::Home;
        case SDLK_END:
            return KeyCode::End;
        case SDLK_PAGEUP:
            return KeyCode::PageUp;
        case SDLK_PAGEDOWN:
            return KeyCode::PageDown;
        case SDLK_UP:
            return KeyCode::UpArrow;
        case SDLK_DOWN:
            return KeyCode::DownArrow;
        case SDLK_LEFT:
            return KeyCode::LeftArrow;
        case SDLK_RIGHT:
            return KeyCode::RightArrow;
        case SDLK_LSHIFT:
            return KeyCode::LeftShift;
        case SDLK_RSHIFT:
            return KeyCode::RightShift;
        case SDLK_LCTRL:
            return KeyCode::LeftControl;
        case SDLK_RCTRL:
            return KeyCode::RightControl;
        case SDLK_LALT:
            return KeyCode::LeftAlt;
        case SDLK_RALT:
            return KeyCode::RightAlt;
        // Handled apart from the other keypad digits because SDL places keypad 0 after keypad 9,
        // not before keypad 1.
        case SDLK_KP_0:
            return KeyCode::Keypad0;
        case SDLK_KP_ENTER:
            return KeyCode::KeypadEnter;
        case SDLK_MINUS:
            return KeyCode::Minus;
        case SDLK_EQUALS:
            return KeyCode::Equals;
        case SDLK_COMMA:
            return KeyCode::Comma;
        case SDLK_PERIOD:
            return KeyCode::Period;
        case SDLK_SLASH:
            return KeyCode::Slash;
        default:
            return KeyCode::None;
    }
}

// Returns true when the event should be queued. On false, e may already be partly filled, so
// callers must discard it, as the listener does.
bool SdlInput::Translate(const SDL_Event& ev, InputEvent& e) {
    using T = InputEvent::Type;
    // SDL numbers the buttons left 1, middle 2, right 3, while the engine uses left 0, right 1,
    // middle 2. Extra buttons become 3, which the mouse button case below rejects.
    auto button = [](Uint8 b) {
        return b == SDL_BUTTON_LEFT ? 0 : b == SDL_BUTTON_RIGHT ? 1 : b == SDL_BUTTON_MIDDLE ? 2 : 3;
    };
    switch (ev.type) {
        case SDL_QUIT:
            e.type = T::Quit;
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            e.type = ev.type == SDL_KEYDOWN ? T::KeyDown : T::KeyUp;
            e.key = FromSdlKey(ev.key.keysym.sym);
            e.repeat = ev.key.repeat != 0;
            // Keys without a mapping are dropped here, so a key event with KeyCode::None does not
            // reach the queue.
            return e.key != KeyCode::None;
        case SDL_TEXTINPUT:
            e.type = T::Text;
            e.text = ev.text.text;
            return true;
        case SDL_TEXTEDITING:
            e.type = T::Composition;
            e.text = ev.edit.text;
            return true;
        case SDL_MOUSEMOTION:
            if (ev.motion.which == SDL_TOUCH_MOUSEID) return false;  // fingers come as touches
            e.type = T::MouseMove;
            e.position = {static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y)};
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (ev.button.which == SDL_TOUCH_MOUSEID) return false;
            e.type = ev.type == SDL_MOUSEBUTTONDOWN ? T::MouseDown : T::MouseUp;
            e.button = button(ev.button.button);
            e.position = {static_cast<float>(ev.button.x), static_cast<float>(ev.button.y)};
            return e.button < 3;
        case SDL_MOUSEWHEEL:
            e.type = T::ScrollWheel;
            e.delta = {static_cast<float>(ev.wheel.x), static_cast<float>(ev.wheel.y)};
            return true;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            e.type = ev.type == SDL_FINGERDOWN ? T::TouchDown
                     : ev.type == SDL_FINGERUP ? T::TouchUp
                                               : T::TouchMove;
            e.fingerId = static_cast<int64_t>(ev.tfinger.fingerId);
            // SDL gives finger positions as fractions of the window, so they are scaled to pixels:
            // x = 0.25 with a screen width of 1920 becomes 480.
            e.position = {ev.tfinger.x * static_cast<float>(Screen::Width()),
                          ev.tfinger.y * static_cast<float>(Screen::Height())};
            e.pressure = ev.tfinger.pressure;
            return true;
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    e.type = T::Focus;
                    e.focused = ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                    return true;
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    e.type = T::Resize;
                    // The event's own size is the fallback, kept when the window lookup returns
                    // null.
                    int w = ev.window.data1, h = ev.window.data2;
                    // The GL viewport needs the drawable size, which differs on high-density screens.
                    if (SDL_Window* window = SDL_GetWindowFromID(ev.window.windowID))
                        SDL_GL_GetDrawableSize(window, &w, &h);
                    e.size = {static_cast<float>(w), static_cast<float>(h)};
                    return true;
                }
                case SDL_WINDOWEVENT_CLOSE:
                    e.type = T::Quit;
                    return true;
                default:
                    return false;
            }
        default:
            return false;
    }
}

SdlInput::SdlInput() {
    // The callback captures this, so the object must stay at one address while registered; the
    // deleted copy operations help to keep that rule.
    listener_ = EventPump::AddListener([this](const SDL_Event& ev) {
        InputEvent e;
        if (Translate(ev, e)) pending_.push_back(std::move(e));
    });
}

SdlInput::~SdlInput() {
    // Has to happen before the members are destroyed, since the callback pushes into pending_.
    EventPump::RemoveListener(listener_);
}

void SdlInput::Poll(std::vector<InputEvent>& out) {
    // Moves the events out, which spares copying their strings; clear then drops the moved-from
    // elements.
    out.insert(out.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
    pending_.clear();
}

}  // namespace engine
