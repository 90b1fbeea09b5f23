#pragma once

#include <string>
#include <string_view>

#include "engine/io/json.h"
#include "engine/net/http_header.h"
#include "tests/common/local_service.h"

namespace KagiroRacing::Testing {

struct ServiceReply {
    long status = 0;      // 0 when no reply came
    std::string error;    // the transfer's error ("HTTP status 400" included)
    std::string text;
    engine::JsonValue json;  // null when the text is not JSON
    std::string contentType;

    bool Ok() const { return status == 200 && json.is_object() && json.value("ok", false); }
    std::string ErrorText() const { return json.is_object() ? json.value("error", std::string()) : std::string(); }
};

// Calls a LocalService over HTTPS with the engine's HTTP client, trusting its certificate, the
// way the game does: JSON bodies with their headers, the bearer token when one is given.
class ServiceClient {
public:
    explicit ServiceClient(const LocalService& service);
    ~ServiceClient();

    ServiceReply Get(std::string_view path, std::string_view token = {}) const;
    ServiceReply Post(std::string_view path, std::string_view body, std::string_view token = {}) const;
    ServiceReply Send(std::string_view method, std::string_view path, std::string_view body,
                      std::string_view token) const;
    // With exactly these headers.
    ServiceReply Exchange(std::string_view method, std::string_view path, std::string_view body,
                          const engine::HttpHeaders& headers) const;

    // Registers the account and gives its session token (empty on failure).
    std::string Register(std::string_view id, std::string_view password = "secret-pass") const;
    // Registers the account and saves its team; gives the token.
    std::string RegisterWithTeam(std::string_view id, std::string_view team, int skin = 2) const;

private:
    const LocalService& service;
};

// A ghost record of `count` poses 1/16 s apart (values a float holds exactly, so they print the
// same on both sides); its duration is the last pose's time.
engine::JsonValue TestGhost(const std::string& owner, const std::string& track, int count, double recordSeconds = 0);
// The body of "/best-run".
std::string GhostUploadBody(const std::string& track, const engine::JsonValue& ghost);

}  // namespace KagiroRacing::Testing
