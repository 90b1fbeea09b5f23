#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace KagiroRacing::Testing {

// What a TLS connection to 127.0.0.1:port brought back after `bytes` were sent on it as they
// stand: read until the server closes it or `seconds` pass. The server's certificate is checked
// against caFile. Empty when no TLS connection came up.
// `from`: the loopback address the connection comes from (127.0.0.1 when empty).
std::string RawTlsExchange(int port, const std::filesystem::path& caFile, std::string_view bytes,
                           double seconds = 5, std::string_view from = {});

// The same without TLS.
std::string RawTcpExchange(int port, std::string_view bytes, double seconds = 5);

// One request line, the headers given (CRLF-separated lines) and "Connection: close".
std::string RawRequest(std::string_view method, std::string_view target, std::string_view body = {},
                       std::string_view headers = {});

// The status code of the first reply, 0 when there is none; and that reply's body.
int RawStatus(const std::string& reply);
std::string RawBody(const std::string& reply);

}  // namespace KagiroRacing::Testing
