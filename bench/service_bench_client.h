/*
 * A blocking test client that speaks HTTP over one TLS connection, with helpers that sign accounts
 * up, build large request bodies and summarise timings. The constructor connects and completes the
 * handshake, so a Client that exists is ready to use, and a failure there is thrown. After that,
 * failures come back as values: Send gives 0 and Write gives false. Send waits for its reply,
 * while Write puts raw bytes on the wire and reads nothing. Register is built on Send and returns
 * the token that later requests carry.
 */
#pragma once

// A keep-alive HTTPS client of the local service for the service benchmarks.
#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/json.h"
#include "tests/common/local_service.h"

namespace ServiceBench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using KagiroRacing::Testing::LocalService;

// Send puts this prefix before its path. Callers that write raw requests have to add it
// themselves.
inline constexpr const char* Api = "/games/kagiro-racing/api";

// One keep-alive HTTPS connection, requests one after another.
class Client {
public:
    // `from`: the loopback address to connect from (127.0.0.1 when empty).
    explicit Client(const LocalService& service, const std::string& from = {})
        : tls(ssl::context::tls_client), stream(io, tls) {
        // The service's own certificate file becomes the trust root. It has to be loaded before
        // the handshake, or verify_peer would refuse the connection.
        tls.load_verify_file(service.CertFile().string());
        stream.set_verify_mode(ssl::verify_peer);
        tcp::socket& socket = beast::get_lowest_layer(stream).socket();
        // Binding needs an open socket, so it is opened by hand here; without a source address
        // connect opens it itself. Port 0 lets the system choose a free port.
        if (!from.empty()) {
            socket.open(tcp::v4());
            socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
        }
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(service.Port())));
        stream.handshake(ssl::stream_base::client);
    }

    // The status (0 on a failed exchange) and the body.
    int Send(http::verb method, const std::string& path, const std::string& body = {},
             const std::string& token = {}, std::string* reply = nullptr) {
        http::request<http::string_body> request(method, std::string(Api) + path, 11);
        request.set(http::field::host, "127.0.0.1");
        request.keep_alive(true);
        if (!token.empty()) request.set(http::field::authorization, "Bearer " + token);
        if (method == http::verb::post) {
            request.set(http::field::content_type, "application/json");
            request.body() = body;
        }
        // Sets Content-Length from the body, so it must come after the body is filled. A body
        // passed with a method other than POST is not sent.
        request.prepare_payload();
        beast::error_code ec;
        http::write(stream, request, ec);
        if (ec) return 0;
        http::response_parser<http::string_body> parser;
        // Raised above the library's default, which would fail the read of a very large reply.
        parser.body_limit(256 * 1024 * 1024);
        // The buffer is a member because a read may take in bytes past the end of this message,
        // and the next Send has to start from them.
        http::read(stream, buffer, parser, ec);
        if (ec) return 0;
        if (reply) *reply = parser.get().body();
        return parser.get().result_int();
    }

    // Bytes as they stand; false once the connection failed.
    bool Write(const std::string& bytes) {
        beast::error_code ec;
        // Returns once all bytes are sent or an error occurs. A reply to these bytes stays unread,
        // so a later Send on the same client would take it for its own.
        asio::write(stream, asio::buffer(bytes), ec);
        return !ec;
    }

private:
    // The stream is built from io and tls, so both must be declared before it; they are then also
    // destroyed after it.
    asio::io_context io;
    ssl::context tls;
    beast::ssl_stream<beast::tcp_stream> stream;
    beast::flat_buffer buffer;
};

// Returns the session token, or an empty string when the reply is no JSON object or holds no
// token. The id goes into the JSON unescaped, so it must not contain quotes or backslashes. The
// profile answer is not checked.
inline std::string Register(Client& client, const std::string& id) {
    std::string reply;
    client.Send(http::verb::post, "/register", R"({"id":")" + id + R"(","password":"bench-pass","native":true})",
                {}, &reply);
    std::optional<engine::JsonValue> tree = engine::Json::Parse(reply);
    if (!tree || !tree->is_object()) return {};
    std::string token = tree->value("sessionToken", "");
    client.Send(http::verb::post, "/profile", R"({"team":"压测车队","skin":1})", token);
    return token;
}

inline double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // For 50 values, 0.5 picks index 25 and 0.99 picks 49. A fraction of 1.0 would give index 50,
    // which min brings back to the last value, the maximum.
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

// The JSON of a "/best-run" body with a ghost of `count` poses.
inline std::string GhostBody(const std::string& owner, const std::string& track, int count,
                             const std::string& colour = "#E1E1D4") {
    std::string poses;
    // With 180002 poses an entry takes at most 74 characters with its comma, so 80 each avoids
    // regrowing the string.
    poses.reserve(static_cast<std::size_t>(count) * 80);
    for (int i = 0; i < count; ++i) {
        if (i > 0) poses += ',';
        // Poses are 1/16 s apart. Pose 1000 gets t = 62.5, x = 23.5 and z = -387.75.
        const double t = i / 16.0;
        poses += R"({"t":)" + std::to_string(t) + R"(,"yaw":1.25,"position":{"x":)" + std::to_string(i % 977) +
                 R"(.5,"y":0.25,"z":-)" + std::to_string(i % 613) + ".75}}";
    }
    // The time of the last pose, one step less than the count: 180002 poses last 11250.0625 s and
    // two last 0.0625 s.
    const double duration = (count - 1) / 16.0;
    return R"({"track":")" + track + R"(","ghost":{"version":2,"team":1,"track":")" + track + R"(","owner":")" +
           owner + R"(","duration":)" + std::to_string(duration) + R"(,"recordSeconds":)" +
           std::to_string(duration) + R"(,"liveryName":"压测车队","bodyColor":")" + colour +
           R"(","accentColor":"#202020","poses":[)" + poses + "]}}";
}

}  // namespace ServiceBench
