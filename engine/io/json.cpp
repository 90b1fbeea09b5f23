#include "engine/io/json.h"

#include "engine/core/log.h"

namespace engine {
namespace {

// Deepest bracket nesting outside strings; stops counting once past the limit.
int NestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            if (deepest > Json::MaxDepth) return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

namespace json_detail {

void ReportUnreadable(std::string_view text) {
    // The text itself is not logged: it may hold anything, tokens included.
    Log::Warning("Unreadable JSON record (" + std::to_string(text.size()) + " bytes), using defaults");
}

}  // namespace json_detail

std::optional<JsonValue> Json::Parse(std::string_view text) {
    if (NestingDepth(text) > MaxDepth) return std::nullopt;
    JsonValue tree = JsonValue::parse(text.begin(), text.end(), nullptr, false);
    if (tree.is_discarded()) return std::nullopt;
    return tree;
}

std::string Json::Dump(const JsonValue& value) {
    return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

}  // namespace engine
