#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "engine/net/http_header.h"

namespace KagiroRacing {

// One web transfer in flight. Read on the main thread; it changes between frames.
class WebCall {
public:
    virtual ~WebCall() = default;
    // The transfer has ended, in success or failure.
    virtual bool Done() const = 0;
    // Ended with a 2xx status and no connection or processing error.
    virtual bool Succeeded() const = 0;
    // The reply's status; 0 when none arrived.
    virtual long Status() const = 0;
    // The reply body as received (possibly partial or empty after a failure).
    virtual std::string Text() const = 0;
    // What went wrong; empty on success.
    virtual std::string Error() const = 0;
    // Stops the transfer; it ends as a failure. Nothing once it has ended.
    virtual void Cancel() = 0;
};

// Starts web transfers. The game uses the engine's HTTP client; tests put their own in its place.
class WebTransport {
public:
    virtual ~WebTransport() = default;
    // Never null: a transfer that cannot start comes back ended, with its error. A reply longer than
    // maxReplyBytes fails the transfer ("reply larger than N bytes") without being read further.
    virtual std::shared_ptr<WebCall> Send(std::string_view method, std::string_view url,
                                          const engine::HttpHeaders& headers, std::string_view body,
                                          double timeoutSeconds, std::size_t maxReplyBytes) = 0;

    // The transport in use: the override when one is set, else the engine's HTTP client.
    static WebTransport& Shared();
    // Puts a transport in place of the HTTP client for every client that uses Shared(); null restores
    // it. The caller keeps the transport alive while it is set.
    static void SetOverride(WebTransport* transport);

    // Whether the network seemed reachable at the last HTTP transfer that ended: false when it got no
    // reply at all (refused, unresolved, timed out), true before any and after one that got a reply.
    // A cancelled transfer says nothing. Main thread.
    static bool Reachable();
};

}  // namespace KagiroRacing
