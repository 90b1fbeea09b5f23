#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/net/http_header.h"
#include "services/plain_fetch.h"

namespace KagiroRacing::Testing {

// A plain GET the test answers by hand.
class FakeFetch : public PlainFetch {
public:
    bool Done() const override { return done; }
    bool Succeeded() const override { return done && ok; }
    std::string Text() const override { return text; }

    void Answer(bool success, std::string body) {
        done = true;
        ok = success;
        text = std::move(body);
    }

    std::string url;
    engine::HttpHeaders headers;
    double timeout = 0.0;
    bool done = false;
    bool ok = false;
    std::string text;
};

// Records every GET; each stays open until the test answers it.
class FakePlainTransport {
public:
    PlainSend Sender() {
        return [this](const std::string& url, const engine::HttpHeaders& headers, double timeout) {
            auto fetch = std::make_shared<FakeFetch>();
            fetch->url = url;
            fetch->headers = headers;
            fetch->timeout = timeout;
            requests.push_back(fetch);
            return fetch;
        };
    }
    FakeFetch& Last() { return *requests.back(); }
    size_t Count() const { return requests.size(); }

    std::vector<std::shared_ptr<FakeFetch>> requests;
};

}  // namespace KagiroRacing::Testing
