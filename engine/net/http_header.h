#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// One header line of an HTTP request or reply, or of a WebSocket handshake.
struct HttpHeader {
    std::string name;
    std::string value;
};

using HttpHeaders = std::vector<HttpHeader>;

// A name of token characters and a value without CR, LF or NUL, so a header can never
// smuggle further header lines into a request.
bool IsValidHeader(std::string_view name, std::string_view value);

// The value of the first header called `name` (compared without case), if any.
std::optional<std::string> FindHeader(const HttpHeaders& headers, std::string_view name);

}  // namespace engine
