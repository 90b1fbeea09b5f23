#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/net/http_header.h"
#include "engine/net/http_request.h"

namespace engine {

// HTTP and HTTPS requests, many in flight, advanced without blocking by Pump() on the main
// thread (the scene's BeforeUpdate frame hook calls it once per frame; tests call it directly).
//
// HTTPS verifies the peer's certificate and host name against the system CA store plus the
// extra CA file of ServiceEndpoint::CaFile(). Redirects are not followed (a 3xx reply is a
// failure). Only http and https URLs are accepted. Main thread only.
class Http {
public:
    static constexpr std::size_t DefaultMaxReplyBytes = 64u * 1024u * 1024u;

    // Starts a transfer. A body is sent for every method but GET and HEAD. timeoutSeconds
    // bounds the whole transfer (connect included); 0 or less means no time limit. A reply body
    // longer than maxReplyBytes (0: MaxReplyBytes(); never more than it) fails the transfer.
    // Never returns null: a request that cannot start comes back done, with its error.
    static HttpRequestHandle Send(std::string_view method, std::string_view url, const HttpHeaders& headers,
                                  std::string_view body, double timeoutSeconds, std::size_t maxReplyBytes = 0);

    // Advances every transfer; finished ones are marked done. Never blocks.
    static void Pump();

    // Transfers started and not yet done.
    static std::size_t ActiveCount();

    // The bound on every reply body; a longer reply fails with "reply larger than N bytes".
    static std::size_t MaxReplyBytes();
    static void SetMaxReplyBytes(std::size_t bytes);

    // Registers Pump() as a BeforeUpdate frame hook (done by the first Send; idempotent).
    static void InstallFrameHook();

private:
    friend class HttpRequest;
    static void Cancel(HttpRequest& request);
};

}  // namespace engine
