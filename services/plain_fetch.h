#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/net/http_header.h"

namespace KagiroRacing {

// One plain GET of the web service (no authorisation), polled from the main thread.
class PlainFetch {
public:
    virtual ~PlainFetch() = default;
    virtual bool Done() const = 0;
    // Done with a 2xx status and no transfer error.
    virtual bool Succeeded() const = 0;
    virtual std::string Text() const = 0;
};

using PlainFetchHandle = std::shared_ptr<PlainFetch>;
// Starts a GET of a URL with extra headers and a time limit in seconds.
using PlainSend = std::function<PlainFetchHandle(const std::string& url, const engine::HttpHeaders& headers,
                                                 double timeoutSeconds)>;

// The real transfer, through the engine's HTTP client.
PlainFetchHandle SendPlainGet(const std::string& url, const engine::HttpHeaders& headers, double timeoutSeconds);

// The service's API address: the endpoint + "/games/kagiro-racing/api".
std::string ServiceApiUrl();

}  // namespace KagiroRacing
