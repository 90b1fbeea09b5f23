/*
 * Carries web transfers over the engine's HTTP client and remembers whether the last one got a
 * reply. HttpTransport wraps each request in an HttpCall, whose Done updates the shared reachable
 * flag. TrackRecordsClient asks that flag before fetching; TuningClient sends without asking, so
 * its transfers can turn it true again.
 */
#include "services/web_transport.h"

#include "engine/net/http.h"
#include "engine/net/http_request.h"

namespace KagiroRacing {

namespace {

bool reachable = true;

class HttpCall final : public WebCall {
public:
    explicit HttpCall(engine::HttpRequestHandle request) : request(std::move(request)) {}
    ~HttpCall() override {
        // An abandoned transfer does not run on unread.
        if (!request->Done()) request->Cancel();
    }
    // The first time the end is seen, its outcome becomes the reachability.
    bool Done() const override {
        const bool done = request->Done();
        if (done && !noted) {
            noted = true;
            // Any status counts as reachable, so a 404 gives true and only 0 gives false. The flag
            // changes only when Done is asked, hence the mutable marker in a const method.
            if (!cancelled) reachable = request->Status() != 0;
        }
        return done;
    }
    bool Succeeded() const override { return request->Succeeded(); }
    long Status() const override { return request->Status(); }
    std::string Text() const override { return request->Text(); }
    std::string Error() const override { return request->Error(); }
    void Cancel() override {
        // Marked only while still running: cancelling an ended transfer leaves its real outcome to
        // count.
        if (!request->Done()) cancelled = true;
        request->Cancel();
    }

private:
    engine::HttpRequestHandle request;
    mutable bool noted = false;
    bool cancelled = false;
};

class HttpTransport final : public WebTransport {
public:
    std::shared_ptr<WebCall> Send(std::string_view method, std::string_view url, const engine::HttpHeaders& headers,
                                  std::string_view body, double timeoutSeconds, std::size_t maxReplyBytes) override {
        return std::make_shared<HttpCall>(engine::Http::Send(method, url, headers, body, timeoutSeconds, maxReplyBytes));
    }
};

// Not owned; null means the HTTP client is used.
WebTransport* overrideTransport = nullptr;

}  // namespace

WebTransport& WebTransport::Shared() {
    static HttpTransport http;
    return overrideTransport != nullptr ? *overrideTransport : http;
}

void WebTransport::SetOverride(WebTransport* transport) { overrideTransport = transport; }

bool WebTransport::Reachable() { return reachable; }

}  // namespace KagiroRacing
