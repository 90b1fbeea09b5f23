#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace engine {

// The system on-screen keyboard. On desktop it is served by the window's text input: typed text goes
// into Text(), Return finishes (Done), Escape cancels, losing the window focus ends with LostFocus.
class TouchScreenKeyboard {
public:
    enum class Status { Visible, Done, Canceled, LostFocus };

    struct Options {
        std::string placeholder;
        bool secure = false;  // password entry: never logged, shown masked by the GUI
        bool multiline = false;
        bool autocorrection = true;
        bool alert = false;
        int characterLimit = 0;  // 0 = none (counted in code points)
    };

    // Opens the keyboard with initial text. The previous keyboard, if any, is closed (Canceled).
    static TouchScreenKeyboard* Open(std::string text, const Options& options);
    static TouchScreenKeyboard* Open(std::string text) { return Open(std::move(text), Options{}); }
    // The open keyboard, or null.
    static TouchScreenKeyboard* Current();
    static bool Visible();
    static bool IsSupported();
    // Whether the platform hides the keyboard's own input line; the desktop has none to show.
    static bool HideInput();
    static void SetHideInput(bool hidden);

    const std::string& Text() const { return text_; }
    void SetText(std::string text);
    const std::string& Placeholder() const { return options_.placeholder; }
    bool Secure() const { return options_.secure; }
    int CharacterLimit() const { return options_.characterLimit; }
    void SetCharacterLimit(int limit);
    Status GetStatus() const { return status_; }
    bool Active() const { return status_ == Status::Visible; }
    // Hiding the keyboard with false ends it as Canceled.
    void SetActive(bool active);

    // The input layer feeds these.
    void Type(std::string_view utf8);
    void Backspace();
    void Finish(Status status);

private:
    void Clip();
    std::string text_;
    Options options_;
    Status status_ = Status::Visible;
};

}  // namespace engine
