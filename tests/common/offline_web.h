#pragma once

#include <memory>
#include <string>

#include "services/web_transport.h"

namespace KagiroRacing::Testing {

// A web transport with no network: every transfer ends at once, unreached. Set it while a test's game
// runs so its clients never leave the process.
class OfflineWeb : public WebTransport {
public:
    OfflineWeb() { WebTransport::SetOverride(this); }
    ~OfflineWeb() override { WebTransport::SetOverride(nullptr); }
    OfflineWeb(const OfflineWeb&) = delete;
    OfflineWeb& operator=(const OfflineWeb&) = delete;

    std::shared_ptr<WebCall> Send(std::string_view, std::string_view, const engine::HttpHeaders&, std::string_view,
                                  double, std::size_t) override {
        return std::make_shared<Unreached>();
    }

private:
    struct Unreached : WebCall {
        bool Done() const override { return true; }
        bool Succeeded() const override { return false; }
        long Status() const override { return 0; }
        std::string Text() const override { return {}; }
        std::string Error() const override { return "offline"; }
        void Cancel() override {}
    };
};

}  // namespace KagiroRacing::Testing
