/*
 * Sends bytes exactly as given over one loopback connection and returns the raw text that came
 * back. The TLS and plain variants share Exchange and differ in the handshake step they pass in;
 * the TLS one can also choose its local address. Each call owns its io_context and runs it on the
 * calling thread, so it blocks until the exchange ends or the time is up. Failures are not
 * reported separately: the caller gets whatever had arrived, possibly nothing. RawRequest builds
 * text to send, and RawStatus and RawBody take a reply apart.
 */
#include "tests/server/raw_tls_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

namespace KagiroRacing::Testing {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

// True once `reply` holds a whole first response: its header and a Content-Length's worth of body.
bool Complete(const std::string& reply) {
    // For a 50-byte header block with "Content-Length: 5", the blank line starts at `end`, and the
    // reply is whole at end + 4 + 5 bytes.
    std::size_t end = reply.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::size_t field = reply.find("Content-Length: ");
    // Without a length in the header, reading goes on until the close or the deadline. A match
    // beyond `end` lies in the body and does not count.
    if (field == std::string::npos || field > end) return false;
    // 16 is the length of "Content-Length: ", so parsing starts at the first digit and stops at
    // the line's end.
    std::size_t length = std::strtoul(reply.c_str() + field + 16, nullptr, 10);
    return reply.size() >= end + 4 + length;
}

// Connects, runs `handshake` (nothing for plain TCP), writes, reads to a close, a whole response
// or the deadline.
template <class Stream>
std::string Exchange(asio::io_context& context, Stream& stream, tcp::socket& socket, int port,
                     std::string_view bytes, double seconds,
                     std::function<void(std::function<void(bool)>)> handshake, std::string_view from = {}) {
    std::string reply;
    if (!from.empty()) {
        boost::system::error_code ec;
        socket.open(tcp::v4(), ec);
        // Port 0 lets the system pick a free port; only the address is fixed. The socket must be
        // open before it can be bound, and async_connect then keeps that binding.
        if (!ec) socket.bind(tcp::endpoint(asio::ip::make_address(std::string(from)), 0), ec);
        if (ec) return reply;
    }
    bool tlsUp = false;
    auto chunk = std::make_shared<std::array<char, 4096>>();
    // The lambda starts itself again from its own completion handler, and an error, including the
    // peer's close, ends the chain. It and the handlers hold references to this function's locals,
    // which is valid because they run only inside run_for below.
    std::function<void()> read = [&] {
        stream.async_read_some(asio::buffer(*chunk), [&](boost::system::error_code ec, std::size_t n) {
            // Appended before the error is looked at, so bytes delivered together with an error
            // are kept.
            reply.append(chunk->data(), n);
            if (!ec && !Complete(reply)) read();
        });
    };
    socket.async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
        [&](boost::system::error_code ec) {
            if (ec) return;
            handshake([&](bool ok) {
                if (!ok) return;
                tlsUp = true;
                asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()),
                                  [](boost::system::error_code, std::size_t) {});
                // Reading starts without waiting for the write, so a reply sent before the whole
                // request has gone out is still collected.
                read();
            });
        });
    // Returns early once no work is left, otherwise at the deadline; a `seconds` of 0.5 gives 500
    // ms.
    context.run_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    (void)tlsUp;
    return reply;
}

}  // namespace

std::string RawTlsExchange(int port, const std::filesystem::path& caFile, std::string_view bytes,
                           double seconds, std::string_view from) {
    asio::io_context context;
    ssl::context tls(ssl::context::tls_client);
    tls.load_verify_file(caFile.string());
    tls.set_verify_mode(ssl::verify_peer);
    ssl::stream<tcp::socket> stream(context, tls);
    return Exchange(context, stream, stream.next_layer(), port, bytes, seconds,
                    [&](std::function<void(bool)> done) {
                        // `done` is captured by value because the parameter is gone before the
                        // handshake completes.
                        stream.async_handshake(ssl::stream_base::client,
                                               [done](boost::system::error_code ec) { done(!ec); });
                    },
                    from);
}

std::string RawTcpExchange(int port, std::string_view bytes, double seconds) {
    asio::io_context context;
    tcp::socket socket(context);
    return Exchange(context, socket, socket, port, bytes, seconds,
                    [](std::function<void(bool)> done) { done(true); });
}

std::string RawRequest(std::string_view method, std::string_view target, std::string_view body,
                       std::string_view headers) {
    std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!headers.empty()) text += std::string(headers) + "\r\n";
    // A POST without a body still states a length of 0, while other methods state one only when
    // they have a body.
    if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    text += body;
    return text;
}

int RawStatus(const std::string& reply) {
    // The code occupies characters 9 to 11, so "HTTP/1.1 404" is the shortest reply that gives a
    // status.
    if (reply.compare(0, 9, "HTTP/1.1 ") != 0 || reply.size() < 12) return 0;
    return std::atoi(reply.substr(9, 3).c_str());
}

std::string RawBody(const std::string& reply) {
    std::size_t start = reply.find("\r\n\r\n");
    return start == std::string::npos ? std::string() : reply.substr(start + 4);
}

}  // namespace KagiroRacing::Testing
