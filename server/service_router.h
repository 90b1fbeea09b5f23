#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/service_state.h"

namespace KagiroRacing::Service {

// One HTTP request as the router sees it.
struct ServiceRequest {
    std::string method;                        // "GET", "POST", ...
    std::string target;                        // path and query, as received
    std::optional<std::string> authorization;  // the Authorization header, when present
    std::string body;
    std::string address;  // the client's address, for the login limits
};

struct ServiceResponse {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // beside Content-Type
};

// Maps the requests under the API prefix to the service's endpoints: method, path, query, bearer
// token and JSON body checked here, the rules in ServiceState. Thread-safe.
class ServiceRouter {
public:
    static constexpr std::string_view ApiPrefix = "/games/kagiro-racing/api";
    static constexpr std::string_view WebSocketPath = "/games/kagiro-racing/api/online/ws";
    static constexpr std::size_t BodyLimit = 1024 * 1024;
    static constexpr std::size_t GhostBodyLimit = 32 * 1024 * 1024;  // "/best-run": up to 180,002 poses
    // A body's JSON may nest this deep and hold this many values (objects, arrays and scalars).
    static constexpr int BodyDepth = 8;
    static constexpr std::size_t BodyValues = 4096;
    static constexpr std::size_t GhostBodyValues = 7 * 180002 + 64;  // seven a pose

    struct Settings {
        std::string tuningFile;  // empty: the all-defaults document {}
        std::string version;
    };

    ServiceRouter(ServiceState& state, Settings settings);

    ServiceResponse Handle(const ServiceRequest& request) const;

    // The largest body accepted for a target; the large one of "/best-run" only with a live session.
    static std::size_t BodyLimitFor(std::string_view target, bool loggedIn);
    // Whether a target takes the large body limit from a logged-in account.
    static bool TakesGhostBody(std::string_view target);
    // Whether a target's reply may hold a ghost (up to GhostReplyLimit bytes).
    static bool GivesGhostReply(std::string_view target);
    static constexpr std::size_t GhostReplyLimit = 24 * 1024 * 1024;
    static bool HasByteOrderMark(std::string_view body);
    // The JSON of a body, or nullopt when it is no JSON or nests or holds more than allowed.
    static std::optional<engine::JsonValue> ParseBody(std::string_view body, int depth, std::size_t values);
    // The path of a target (before "?"), or nullopt when it is not a plain absolute path: empty
    // segments, "." or "..", percent escapes, backslashes, spaces, control or non-ASCII bytes.
    static std::optional<std::string_view> SafePath(std::string_view target);
    static bool IsWebSocketTarget(std::string_view target);
    // The token of "Bearer <token>"; nullopt without a header, "" for a header of another form.
    static ServiceState::Token BearerToken(const std::optional<std::string>& authorization);

    // Whether a WebSocket handler takes upgrades on WebSocketPath (set before serving).
    void SetWebSocketAvailable(bool available) { webSocketAvailable = available; }

    static ServiceResponse JsonResponse(ServiceResult&& result);

private:
    ServiceResponse Tuning() const;
    ServiceResponse Version() const;
    ServiceResponse DesignerPage() const;

    ServiceState& state;
    Settings settings;
    bool webSocketAvailable = false;
};

}  // namespace KagiroRacing::Service
