/*
 * Runs a real HttpsServer on its own thread and connects to it with the engine's WebSocket client
 * over TLS. The handler notes the account and target of the upgrade, then hands the connection to
 * an EchoSession, whose answer proves that the stream is usable after the handover. Server and
 * test share one ServiceState, so an account registered directly on it is known to the server.
 */
#include <gtest/gtest.h>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/net/http.h"
#include "engine/net/tls_trust.h"
#include "engine/net/web_socket.h"
#include "server/https_server.h"
#include "server/service_certificate.h"
#include "tests/common/temp_dir.h"

namespace KagiroRacing::Service {
namespace {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

// What a relay would do with a handed-over connection: accept it and answer each message.
class EchoSession : public std::enable_shared_from_this<EchoSession> {
public:
    explicit EchoSession(TlsStream&& stream) : socket(std::move(stream)) {}

    void Accept(UpgradeRequest request) {
        // The request must stay alive until the asynchronous accept completes, so the completion
        // handler holds a share of it.
        auto kept = std::make_shared<UpgradeRequest>(std::move(request));
        // Each pending operation holds self, which is what keeps the session alive. It must
        // therefore be owned by a shared_ptr before Accept is called.
        socket.async_accept(*kept, [self = shared_from_this(), kept](beast::error_code ec) {
            if (!ec) self->Read();
        });
    }

private:
    void Read() {
        socket.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // Any error, a normal close included, ends the chain: no new operation is started, so
            // the last reference goes and the session is destroyed.
            if (ec) return;
            auto reply = std::make_shared<std::string>("echo:" + beast::buffers_to_string(self->buffer.data()));
            // Without this the next message would be appended to the one just answered.
            self->buffer.consume(self->buffer.size());
            self->socket.text(true);
            // The asio buffer only points at the string, so the handler keeps reply alive until
            // the write ends. Reading resumes after that, so one write is outstanding at a time.
            self->socket.async_write(boost::asio::buffer(*reply), [self, reply](beast::error_code writeError, std::size_t) {
                if (!writeError) self->Read();
            });
        });
    }

    websocket::stream<TlsStream> socket;
    beast::flat_buffer buffer;
};

// The seam the online relay plugs into: an upgrade on the WebSocket path reaches the handler
// registered at start, with its connection, its request and the account of its token.
TEST(WebSocketUpgradeTest, AnUpgradeReachesTheRegisteredHandler) {
    engine::testing::TempDir folder("service-upgrade");
    ServiceState state({});
    ServiceRouter router(state, {"", "1.0.0"});
    const ServiceCertificate certificate = ServiceCertificate::MakeSelfSigned();
    // The temporary stream is closed at the end of this statement, so the certificate is on disk
    // before its path is given to TlsTrust.
    std::ofstream(folder.Path() / "cert.pem") << certificate.certificatePem;
    engine::TlsTrust::SetExtraCaFile((folder.Path() / "cert.pem").string());

    HttpsServer server(router, state, {0, certificate.certificatePem, certificate.keyPem, 2});
    std::mutex mutex;
    // Tells a handler that never ran, "(none)", from one that ran without an account, "".
    std::string seenAccount = "(none)";
    std::string seenTarget;
    server.SetWebSocketHandler([&](WebSocketUpgrade&& upgrade) {
        {
            std::lock_guard lock(mutex);
            seenAccount = upgrade.account ? upgrade.account->id : "";
            // Copied because the request is moved into the session below.
            seenTarget = std::string(upgrade.request.target());
        }
        std::make_shared<EchoSession>(std::move(upgrade.stream))->Accept(std::move(upgrade.request));
    });
    std::string error;
    ASSERT_TRUE(server.Listen(error)) << error;
    // Run blocks until the server is stopped, so it needs its own thread; the mutex guards what
    // the handler shares with the test.
    std::thread runner([&] { server.Run(); });

    const ServiceResult registered = state.Register({"relay_user", "secret-pass", true});
    const std::string token = registered.body.value("sessionToken", "");
    ASSERT_FALSE(token.empty());
    const std::string base = "127.0.0.1:" + std::to_string(server.Port()) + "/games/kagiro-racing/api";

    engine::WebSocket client;
    engine::WebSocketOptions options;
    options.headers.push_back({"Authorization", "Bearer " + token});
    ASSERT_TRUE(client.Connect("wss://" + base + "/online/ws?protocol=8&gzip=1", options));
    std::string received;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    bool sent = false;
    while (received.empty() && std::chrono::steady_clock::now() < end) {
        for (const engine::WebSocketEvent& event : client.Poll()) {
            if (event.type == engine::WebSocketEventType::Opened) sent = client.SendText("hello");
            if (event.type == engine::WebSocketEventType::Message) received = event.Text();
            if (event.type == engine::WebSocketEventType::Closed) FAIL() << "closed: " << event.error;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(sent);
    EXPECT_EQ(received, "echo:hello");
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seenAccount, "relay_user");
        EXPECT_EQ(seenTarget, "/games/kagiro-racing/api/online/ws?protocol=8&gzip=1");
    }

    // A plain request on the same path is refused; the other endpoints are still served.
    auto plain = engine::Http::Send("GET", "https://" + base + "/online/ws", {}, {}, 10);
    auto session = engine::Http::Send("GET", "https://" + base + "/session", {}, {}, 10);
    while (!plain->Done() || !session->Done()) engine::Http::Pump();
    EXPECT_EQ(plain->Status(), 400);
    EXPECT_TRUE(session->Succeeded()) << session->Error();

    client.Abort();
    // Stop has to come before join, which would otherwise wait for a Run that does not return.
    server.Stop();
    runner.join();
    engine::TlsTrust::SetExtraCaFile({});
}

}  // namespace
}  // namespace KagiroRacing::Service
