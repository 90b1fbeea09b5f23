/*
 * Turns a key code into its name by indexing a compile-time table with the code's numeric value.
 */
#include "engine/input/key_code.h"

#include <array>

namespace engine {

std::string_view KeyName(KeyCode key) {
    // Entry n names the enumerator with value n, so the order must follow KeyCode. One name too
    // many fails to compile, but a missing one compiles: every later name shifts down a slot and
    // the last slot holds an empty view.
    static constexpr std::array<std::string_view, static_cast<size_t>(KeyCode::Count)> names = {
        "None",       "Return",    "Escape",     "Space",       "Backspace",
        "Tab",        "Delete",    "Insert",     "Home",        "End",
        "PageUp",     "PageDown",  "UpArrow",    "DownArrow",   "LeftArrow",
        "RightArrow", "LeftShift", "RightShift", "LeftControl", "RightControl",
        "LeftAlt",    "RightAlt",  "A",          "B",           "C",
        "D",          "E",         "F",          "G",           "H",
        "I",          "J",         "K",          "L",           "M",
        "N",          "O",         "P",          "Q",           "R",
        "S",          "T",         "U",          "V",           "W",
        "X",          "Y",         "Z",          "Alpha0",      "Alpha1",
        "Alpha2",     "Alpha3",    "Alpha4",     "Alpha5",      "Alpha6",
        "Alpha7",     "Alpha8",    "Alpha9",     "Keypad0",     "Keypad1",
        "Keypad2",    "Keypad3",   "Keypad4",    "Keypad5",     "Keypad6",
        "Keypad7",    "Keypad8",   "Keypad9",    "KeypadEnter", "F1",
        "F2",         "F3",        "F4",         "F5",          "F6",
        "F7",         "F8",        "F9",         "F10",         "F11",
        "F12",        "Minus",     "Equals",     "Comma",       "Period",
        "Slash"};
    // A value past the table, such as KeyCode::Count itself, gets "None" instead of reading beyond
    // the array.
    auto i = static_cast<size_t>(key);
    return i < names.size() ? names[i] : "None";
}

}  // namespace engine
