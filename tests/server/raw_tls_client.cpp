#include "tests/server/raw_tls_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

namespace KagiroRacing::Testing {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

std::string RawTlsExchange(int port, const std::filesystem::path& caFile, std::string_view bytes, double seconds) {
    asio::io_context context;
    ssl::context tls(ssl::context::tls_client);
    tls.load_verify_file(caFile.string());
    tls.set_verify_mode(ssl::verify_peer);
    ssl::stream<tcp::socket> stream(context, tls);
    boost::system::error_code ec;
    stream.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
                                ec);
    if (ec) return {};
    timeval timeout{static_cast<time_t>(seconds), static_cast<suseconds_t>((seconds - static_cast<long>(seconds)) * 1e6)};
    ::setsockopt(stream.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(stream.next_layer().native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    stream.handshake(ssl::stream_base::client, ec);
    if (ec) return {};
    asio::write(stream, asio::buffer(bytes.data(), bytes.size()), ec);
    std::string reply;
    char chunk[4096];
    for (;;) {
        std::size_t n = stream.read_some(asio::buffer(chunk), ec);
        reply.append(chunk, n);
        if (ec) break;
    }
    return reply;
}

std::string RawRequest(std::string_view method, std::string_view target, std::string_view body,
                       std::string_view headers) {
    std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!headers.empty()) text += std::string(headers) + "\r\n";
    if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    text += body;
    return text;
}

int RawStatus(const std::string& reply) {
    if (reply.compare(0, 9, "HTTP/1.1 ") != 0 || reply.size() < 12) return 0;
    return std::atoi(reply.substr(9, 3).c_str());
}

std::string RawBody(const std::string& reply) {
    std::size_t start = reply.find("\r\n\r\n");
    return start == std::string::npos ? std::string() : reply.substr(start + 4);
}

}  // namespace KagiroRacing::Testing
