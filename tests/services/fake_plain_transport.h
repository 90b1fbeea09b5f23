/*
 * Stands in for the web so that a test decides when and how a request ends. Send() gives the
 * caller a transfer and keeps a second reference in requests; the test fills in the outcome there,
 * and the caller finds it the next time it asks Done(). Timeout and size limit are recorded for
 * checking but not enforced.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/net/http_header.h"
#include "services/web_transport.h"

namespace KagiroRacing::Testing {

// A transfer the test answers by hand.
class FakeFetch : public WebCall {
public:
    bool Done() const override { return done; }
    bool Succeeded() const override { return done && status >= 200 && status < 300; }
    long Status() const override { return status; }
    std::string Text() const override { return text; }
    // An open transfer also reports "failed" here, so Done() has to be asked first.
    std::string Error() const override { return Succeeded() ? std::string() : std::string("failed"); }
    // Cancelling ends an open transfer with status 0; one already answered keeps its result.
    void Cancel() override {
        if (!done) Answer(false, "");
    }

    // Failure here means no HTTP status at all; Reply() is for a real code such as 500 with a
    // body.
    void Answer(bool success, std::string body) { Reply(success ? 200 : 0, std::move(body)); }
    void Reply(long code, std::string body) {
        done = true;
        status = code;
        text = std::move(body);
    }

    std::string method;
    std::string url;
    engine::HttpHeaders headers;
    std::string body;
    double timeout = 0.0;
    std::size_t maxReplyBytes = 0;
    bool done = false;
    long status = 0;
    std::string text;
};

// Records every transfer; each stays open until the test answers it.
class FakePlainTransport : public WebTransport {
public:
    std::shared_ptr<WebCall> Send(std::string_view method, std::string_view url, const engine::HttpHeaders& headers,
                                  std::string_view body, double timeoutSeconds, std::size_t maxReplyBytes) override {
        auto fetch = std::make_shared<FakeFetch>();
        fetch->maxReplyBytes = maxReplyBytes;
        fetch->method = std::string(method);
        fetch->url = std::string(url);
        fetch->headers = headers;
        fetch->body = std::string(body);
        fetch->timeout = timeoutSeconds;
        requests.push_back(fetch);
        return fetch;
    }
    // Needs at least one recorded request, as back() on an empty vector is undefined.
    FakeFetch& Last() { return *requests.back(); }
    size_t Count() const { return requests.size(); }

    std::vector<std::shared_ptr<FakeFetch>> requests;
};

}  // namespace KagiroRacing::Testing
