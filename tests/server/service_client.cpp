/*
 * Drives a LocalService over HTTPS for the server tests and builds the JSON they upload. Get and
 * Post pass through Send, which chooses the headers, and Exchange, which blocks the caller until
 * the transfer ends and turns it into a ServiceReply. Register and RegisterWithTeam build on Post.
 * The service must outlive the client, which keeps a reference to it.
 */
#include "tests/server/service_client.h"

#include <chrono>
#include <thread>

#include "engine/net/http.h"
#include "engine/net/tls_trust.h"

namespace KagiroRacing::Testing {

ServiceClient::ServiceClient(const LocalService& serviceIn) : service(serviceIn) {
    // The extra CA file is set through a static call, not per client, so destroying one client
    // also clears it for another that is still alive.
    engine::TlsTrust::SetExtraCaFile(service.CertFile().string());
}

ServiceClient::~ServiceClient() {
    engine::TlsTrust::SetExtraCaFile({});
}

ServiceReply ServiceClient::Send(std::string_view method, std::string_view path, std::string_view body,
                                 std::string_view token) const {
    engine::HttpHeaders headers;
    if (method == "POST") {
        headers.push_back({"Content-Type", "application/json"});
        headers.push_back({"X-Kagiro-Client", "1"});
    }
    if (!token.empty()) headers.push_back({"Authorization", "Bearer " + std::string(token)});
    return Exchange(method, path, body, headers);
}

ServiceReply ServiceClient::Exchange(std::string_view method, std::string_view path, std::string_view body,
                                     const engine::HttpHeaders& headers) const {
    // Limits of a busy machine: a sanitized service parsing a full ghost beside other builds takes minutes.
    auto request = engine::Http::Send(method, service.ApiUrl() + std::string(path), headers, body, 240);
    // The wait is longer than the 240 given to the request, so the request's own limit can end it
    // first and report its error.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!request->Done() && std::chrono::steady_clock::now() < end) {
        // The transfer is driven from this loop; the short sleep below keeps the wait from
        // spinning.
        engine::Http::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ServiceReply reply;
    if (!request->Done()) {
        request->Cancel();
        reply.error = "no reply";
        return reply;
    }
    reply.status = request->Status();
    reply.error = request->Error();
    reply.text = request->Text();
    reply.contentType = request->ReplyHeader("content-type").value_or("");
    // Error replies are parsed too, so ErrorText can give the service's message. Text that does
    // not parse leaves json null, which makes Ok false.
    if (std::optional<engine::JsonValue> tree = engine::Json::Parse(reply.text))
        reply.json = std::move(*tree);
    return reply;
}

ServiceReply ServiceClient::Get(std::string_view path, std::string_view token) const {
    return Send("GET", path, {}, token);
}

ServiceReply ServiceClient::Post(std::string_view path, std::string_view body, std::string_view token) const {
    return Send("POST", path, body, token);
}

std::string ServiceClient::Register(std::string_view id, std::string_view password) const {
    engine::JsonValue body = engine::JsonValue::object();
    body["id"] = std::string(id);
    body["password"] = std::string(password);
    body["native"] = true;
    ServiceReply reply = Post("/register", engine::Json::Dump(body));
    if (!reply.Ok()) return {};
    return reply.json.value("sessionToken", std::string());
}

std::string ServiceClient::RegisterWithTeam(std::string_view id, std::string_view team, int skin) const {
    std::string token = Register(id);
    if (token.empty()) return {};
    engine::JsonValue body = engine::JsonValue::object();
    body["team"] = std::string(team);
    body["skin"] = skin;
    // A failed save gives an empty token even though the account has been registered by then.
    if (!Post("/profile", engine::Json::Dump(body), token).Ok()) return {};
    return token;
}

// With count 4801 the poses run from 0 to 4800 * 0.0625 = 300 s, which is also the duration. A
// recordSeconds of 0 or less falls back to that duration.
engine::JsonValue TestGhost(const std::string& owner, const std::string& track, int count,
                            double recordSeconds) {
    const double step = 0.0625;
    engine::JsonValue ghost = engine::JsonValue::object();
    ghost["version"] = 2;
    ghost["team"] = 4;
    ghost["track"] = track;
    ghost["owner"] = owner;
    ghost["duration"] = step * (count - 1);
    ghost["recordSeconds"] = recordSeconds > 0 ? recordSeconds : step * (count - 1);
    ghost["liveryName"] = "验证原名";
    ghost["bodyColor"] = "#E1E1D4";
    ghost["accentColor"] = "#1F2A44";
    engine::JsonValue poses = engine::JsonValue::array();
    for (int i = 0; i < count; ++i) {
        engine::JsonValue pose = engine::JsonValue::object();
        pose["t"] = step * i;
        // Yaw grows by 0.5 per pose and wraps: pose 719 has 359.5, pose 720 has 0 again.
        pose["yaw"] = (i % 720) * 0.5;
        pose["position"] = {{"x", i * 0.25}, {"y", 1.5}, {"z", -i * 0.125}};
        poses.push_back(std::move(pose));
    }
    ghost["poses"] = std::move(poses);
    return ghost;
}

std::string GhostUploadBody(const std::string& track, const engine::JsonValue& ghost) {
    engine::JsonValue body = engine::JsonValue::object();
    body["track"] = track;
    body["ghost"] = ghost;
    return engine::Json::Dump(body);
}

}  // namespace KagiroRacing::Testing
