/*
 * Adapts an engine HTTP request to the PlainFetch interface, so that callers poll a shared handle,
 * and builds the service's API address from the endpoint.
 */
#include "services/plain_fetch.h"

#include "engine/net/http.h"
#include "engine/net/service_endpoint.h"

namespace KagiroRacing {

namespace {

class HttpFetch : public PlainFetch {
public:
    explicit HttpFetch(engine::HttpRequestHandle request) : request(std::move(request)) {}
    ~HttpFetch() override {
        // Releasing the last handle to an unfinished fetch cancels its transfer, so a caller
        // abandons a request simply by dropping the handle.
        if (!request->Done()) request->Cancel();
    }
    bool Done() const override { return request->Done(); }
    bool Succeeded() const override { return request->Succeeded(); }
    std::string Text() const override { return request->Text(); }

private:
    engine::HttpRequestHandle request;
};

}  // namespace

PlainFetchHandle SendPlainGet(const std::string& url, const engine::HttpHeaders& headers, double timeoutSeconds) {
    return std::make_shared<HttpFetch>(engine::Http::Send("GET", url, headers, "", timeoutSeconds));
}

std::string ServiceApiUrl() { return engine::ServiceEndpoint::Url() + "/games/kagiro-racing/api"; }

}  // namespace KagiroRacing
