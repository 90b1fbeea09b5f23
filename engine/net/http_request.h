#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/http_header.h"

namespace engine {

namespace detail {
struct HttpAccess;
}

// One HTTP transfer started by Http::Send. Read it on the main thread; it changes only inside
// Http::Pump (or Cancel). A routine can wait on it with Done().
class HttpRequest {
public:
    HttpRequest(std::string method, std::string url);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    const std::string& Method() const { return method; }
    const std::string& Url() const { return url; }

    // True once the transfer has ended, in success or failure.
    bool Done() const { return done; }
    // Done with a 2xx status and no error.
    bool Succeeded() const { return done && error.empty(); }

    // The reply's status code; 0 while no reply status has arrived.
    long Status() const { return status; }
    // Empty on success; otherwise what went wrong ("HTTP status 404", a connection or
    // certificate failure, "timed out ...", "reply larger than ...", "cancelled").
    const std::string& Error() const { return error; }

    const HttpHeaders& ReplyHeaders() const { return replyHeaders; }
    std::optional<std::string> ReplyHeader(std::string_view name) const;

    const std::vector<std::uint8_t>& Body() const { return body; }
    std::string Text() const { return std::string(body.begin(), body.end()); }

    // Stops the transfer at once; Done() becomes true with the error "cancelled".
    // Does nothing once the transfer has ended.
    void Cancel();

private:
    friend class Http;
    friend struct detail::HttpAccess;
    struct Transfer;

    std::string method;
    std::string url;
    bool done = false;
    long status = 0;
    std::string error;
    HttpHeaders replyHeaders;
    std::vector<std::uint8_t> body;
    std::size_t maxReplyBytes = 0;
    bool replyTooLarge = false;
    std::unique_ptr<Transfer> transfer;
};

using HttpRequestHandle = std::shared_ptr<HttpRequest>;

}  // namespace engine
