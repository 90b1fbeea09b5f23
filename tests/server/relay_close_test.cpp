#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "tests/common/local_service.h"
#include "tests/server/service_client.h"

namespace KagiroRacing::Testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

// A relay connection of an account that, once open, reads nothing: a close it is sent goes
// unanswered.
class DeafPeer {
public:
    DeafPeer(const LocalService& service, const std::string& token)
        : tls(ssl::context::tls_client), socket(io, tls) {
        tls.load_verify_file(service.CertFile().string());
        socket.next_layer().set_verify_mode(ssl::verify_peer);
        beast::get_lowest_layer(socket).connect(
            tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(service.Port())));
        beast::get_lowest_layer(socket).expires_after(std::chrono::seconds(20));
        socket.next_layer().handshake(ssl::stream_base::client);
        socket.set_option(websocket::stream_base::decorator([token](websocket::request_type& request) {
            request.set(beast::http::field::authorization, "Bearer " + token);
        }));
        socket.handshake("127.0.0.1", "/games/kagiro-racing/api/online/ws?protocol=8&gzip=1");
    }

    // Seconds until the service ends the connection, reading bytes as they stand (no frame is
    // answered); at most `limit`.
    double SecondsUntilClosed(double limit) {
        const auto start = std::chrono::steady_clock::now();
        beast::get_lowest_layer(socket).expires_after(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(limit)));
        char bytes[4096];
        beast::error_code ec;
        while (!ec) socket.next_layer().read_some(asio::buffer(bytes), ec);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    asio::io_context io;
    ssl::context tls;
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> socket;
};

// A connection replaced by a newer one of its account is ended soon even when its peer never
// answers the close.
TEST(RelayCloseTest, AReplacedConnectionThatIgnoresTheCloseIsEnded) {
    LocalService service;
    ASSERT_TRUE(service.Start()) << service.Output();
    ServiceClient client(service);
    const std::string token = client.Register("deaf_peer");
    ASSERT_FALSE(token.empty());
    DeafPeer older(service, token);
    DeafPeer newer(service, token);
    EXPECT_LT(older.SecondsUntilClosed(25), 15);
}

}  // namespace
}  // namespace KagiroRacing::Testing
