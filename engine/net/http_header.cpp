/*
 * Checks header names and values before they are sent and looks headers up by name without regard
 * to case; the functions keep no state.
 */
#include "engine/net/http_header.h"

#include <cctype>

namespace engine {
namespace {

bool IsTokenChar(char c) {
    // The cast matters because isalnum is undefined for negative char values.
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// An empty value is allowed. A line break in a value would start another header line, and a zero
// byte would cut the text short once it is passed on as a C string.
bool IsValidHeader(std::string_view name, std::string_view value) {
    if (name.empty()) return false;
    for (char c : name)
        if (!IsTokenChar(c)) return false;
    for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

// The first match wins when a name repeats. An empty result means absent, which differs from a
// header present with an empty value.
std::optional<std::string> FindHeader(const HttpHeaders& headers, std::string_view name) {
    for (const HttpHeader& header : headers)
        if (EqualsNoCase(header.name, name)) return header.value;
    return std::nullopt;
}

}  // namespace engine
