#include "tests/engine/net/test_servers.h"

#include <sys/socket.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <sstream>

#include "tests/engine/net/test_certificates.h"

namespace engine::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace {

// Returns null for ServerTls::None; Url and the Serve methods take a null context to mean plain
// traffic.
std::unique_ptr<ssl::context> MakeServerContext(ServerTls tls) {
    if (tls == ServerTls::None) return nullptr;
    const TestCertificates& certificates = Certificates();
    const TestCertificate& certificate = tls == ServerTls::Trusted     ? certificates.localhost
                                         : tls == ServerTls::WrongHost ? certificates.wrongHost
                                                                       : certificates.untrusted;
    auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
    context->use_certificate_chain(asio::buffer(certificate.certificatePem));
    context->use_private_key(asio::buffer(certificate.keyPem), ssl::context::pem);
    return context;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// For "/big?bytes=1000&chunked=1" and the key "chunked" this gives "1". A missing key and a key
// without a value both give an empty string, and escapes are not decoded.
std::string QueryValue(const std::string& target, const std::string& key) {
    size_t query = target.find('?');
    if (query == std::string::npos) return {};
    std::istringstream in(target.substr(query + 1));
    std::string pair;
    while (std::getline(in, pair, '&')) {
        size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key) return eq == std::string::npos ? "" : pair.substr(eq + 1);
    }
    return {};
}

template <class Fields>
std::map<std::string, std::string> Headers(const Fields& fields) {
    std::map<std::string, std::string> out;
    for (const auto& field : fields)
        out[Lower(std::string(field.name_string()))] = std::string(field.value());
    return out;
}

}  // namespace

LoopbackServer::LoopbackServer(ServerTls tlsKind) : acceptor(context), tls(MakeServerContext(tlsKind)) {
    // Port 0 lets the system pick a free port, so servers can run side by side. The number is read
    // back once the socket is bound.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    // Clients can connect from here on; they wait in the queue until the accept thread takes them.
    acceptor.listen();
    port = acceptor.local_endpoint().port();
}

LoopbackServer::~LoopbackServer() {
    // Does nothing after the derived destructor has called Stop already.
    Stop();
}

// Called by the derived constructors and not by the base one, because the new thread may call the
// derived Serve at once.
void LoopbackServer::Start() {
    acceptThread = std::thread([this] { AcceptLoop(); });
}

std::string LoopbackServer::Url(bool webSocket) const {
    std::string scheme = webSocket ? (tls ? "wss" : "ws") : (tls ? "https" : "http");
    return scheme + "://127.0.0.1:" + std::to_string(port);
}

void LoopbackServer::AcceptLoop() {
    while (!stopping) {
        boost::system::error_code ec;
        tcp::socket socket(context);
        acceptor.accept(socket, ec);
        if (ec || stopping) return;
        // Held until the thread is stored, so a connection that ends at once cannot erase its
        // descriptor before it is in the list.
        std::lock_guard lock(mutex);
        int fd = socket.native_handle();
        liveSockets.push_back(fd);
        connections.emplace_back([this, fd, s = std::move(socket)]() mutable {
            // An exception that left the thread would end the whole process. Here it just drops
            // the connection, as with "/big" without a number.
            try {
                Serve(s);
            } catch (const std::exception&) {
            }
            std::lock_guard lock(mutex);
            std::erase(liveSockets, fd);  // before the socket closes, so Stop never touches a reused fd
        });
    }
}

void LoopbackServer::SetReceiveBuffer(int bytes) {
    // Accepted sockets take this size over from the listening socket, so it has to be set before
    // clients connect.
    acceptor.set_option(asio::socket_base::receive_buffer_size(bytes));
}

bool LoopbackServer::Sleep(int ms) {
    std::unique_lock lock(mutex);
    // True after the full wait, false as soon as the server is stopping, so a slow reply does not
    // hold up the end of a test.
    return !stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
}

void LoopbackServer::Stop() {
    // The exchange lets just the first call do the work. Shutting down the listening socket then
    // makes the blocked accept return.
    if (stopping.exchange(true)) return;
    ::shutdown(acceptor.native_handle(), SHUT_RDWR);
    // Joined first, so that no connection can be added after the lists below are read.
    if (acceptThread.joinable()) acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex);
        for (int fd : liveSockets) ::shutdown(fd, SHUT_RDWR);
        // The threads are moved out and joined without the lock, because each one takes the same
        // mutex when it ends; joining under it would deadlock.
        threads = std::move(connections);
    }
    // The mutex was taken after stopping was set, so a thread in Sleep has either seen the flag or
    // is already waiting and gets this signal.
    stopped.notify_all();
    for (std::thread& thread : threads) thread.join();
    boost::system::error_code ignored;
    acceptor.close(ignored);
}

// --- HTTP ---

TestHttpServer::TestHttpServer(ServerTls tls) : LoopbackServer(tls) {
    Start();
}

TestHttpServer::~TestHttpServer() {
    Stop();
}

// Returns a copy made under the lock, since a connection thread may write the next record at any
// time.
RecordedRequest TestHttpServer::LastRequest() {
    std::lock_guard lock(recordMutex);
    return last;
}

int TestHttpServer::RequestCount() {
    std::lock_guard lock(recordMutex);
    return count;
}

void TestHttpServer::Serve(tcp::socket& socket) {
    if (ssl::context* context = TlsContext()) {
        beast::ssl_stream<tcp::socket&> stream(socket, *context);
        boost::system::error_code ec;
        stream.handshake(ssl::stream_base::server, ec);
        // A client that refuses the certificate ends here, before anything is recorded, so
        // RequestCount stays at 0.
        if (ec) return;
        ServeHttp(stream);
    } else {
        ServeHttp(socket);
    }
}

template <class Stream>
void TestHttpServer::ServeHttp(Stream& stream) {
    // Lives outside the loop because a read may take in the first bytes of the next request on the
    // same connection.
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        // Beast's default limit for request bodies is 1 MB, too small for the upload of 3 MB in
        // the tests.
        parser.body_limit(64 * 1024 * 1024);
        boost::system::error_code ec;
        http::read(stream, buffer, parser, ec);
        if (ec) return;
        const auto& request = parser.get();
        std::string requestTarget(request.target());
        {
            // Recorded before the reply is written, so a client that has its reply will find its
            // request here.
            std::lock_guard lock(recordMutex);
            last = {std::string(request.method_string()), requestTarget, Headers(request), request.body()};
            ++count;
        }
        http::response<http::string_body> reply{http::status::ok, request.version()};
        reply.keep_alive(request.keep_alive());
        std::string path = requestTarget.substr(0, requestTarget.find('?'));
        if (path == "/echo") {
            reply.set("X-Echo-Method", request.method_string());
            reply.set(http::field::content_type, "application/json");
            reply.body() = request.body();
        } else if (path == "/slow") {
            // Returns without a reply if the server stops during the wait.
            if (!Sleep(3000)) return;
            reply.body() = "late";
        } else if (path == "/big") {
            reply.body() = std::string(std::stoul(QueryValue(requestTarget, "bytes")), 'x');
            if (QueryValue(requestTarget, "chunked") == "1") reply.chunked(true);
        } else if (path == "/status") {
            reply.result(static_cast<unsigned>(std::stoi(QueryValue(requestTarget, "code"))));
            reply.body() = "{\"ok\":true}";
        } else if (path == "/redirect") {
            reply.result(http::status::found);
            reply.set(http::field::location, "/echo");
        } else {
            reply.result(http::status::not_found);
        }
        // Derives the length headers from the body, so it has to follow the branches that fill it.
        reply.prepare_payload();
        http::write(stream, reply, ec);
        if (ec || !request.keep_alive()) return;
    }
}

// --- WebSocket ---

TestWebSocketServer::TestWebSocketServer(ServerTls tls) : TestWebSocketServer(tls, Options{}) {}

TestWebSocketServer::TestWebSocketServer(ServerTls tls, Options options)
    : LoopbackServer(tls), options(options) {
    // Comes before Start, so that the first connection already has the small buffer.
    if (options.receiveBufferBytes > 0) SetReceiveBuffer(options.receiveBufferBytes);
    Start();
}

TestWebSocketServer::~TestWebSocketServer() {
    Stop();
}

std::map<std::string, std::string> TestWebSocketServer::HandshakeHeaders() {
    std::lock_guard lock(recordMutex);
    return handshake;
}

std::string TestWebSocketServer::HandshakeTarget() {
    std::lock_guard lock(recordMutex);
    return target;
}

std::string TestWebSocketServer::LastMessage() {
    std::lock_guard lock(recordMutex);
    return lastMessage;
}

std::vector<std::string> TestWebSocketServer::Messages() {
    std::lock_guard lock(recordMutex);
    return messages;
}

void TestWebSocketServer::Serve(tcp::socket& socket) {
    // Counts each TCP connection, including those that stall or fail their handshake.
    ++connectionCount;
    // Takes the connection but never answers. The bytes are read and dropped until the client
    // closes or Stop shuts the socket down.
    if (options.stallHandshake) {
        char byte;
        boost::system::error_code ec;
        while (!ec) socket.read_some(asio::buffer(&byte, 1), ec);  // until the client goes away
        return;
    }
    if (ssl::context* context = TlsContext()) {
        beast::ssl_stream<tcp::socket&> stream(socket, *context);
        boost::system::error_code ec;
        stream.handshake(ssl::stream_base::server, ec);
        if (ec) return;
        ServeWebSocket(stream);
    } else {
        ServeWebSocket(socket);
    }
}

template <class Stream>
void TestWebSocketServer::ServeWebSocket(Stream& stream) {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    boost::system::error_code ec;
    // The upgrade request is read here and not by the WebSocket stream, so it can be recorded and,
    // without a token, answered with 401.
    http::read(stream, buffer, request, ec);
    if (ec) return;
    {
        std::lock_guard lock(recordMutex);
        handshake = Headers(request);
        target = std::string(request.target());
    }
    if (options.requireAuthorization && request.find(http::field::authorization) == request.end()) {
        http::response<http::string_body> reply{http::status::unauthorized, request.version()};
        reply.body() = "no token";
        reply.prepare_payload();
        http::write(stream, reply, ec);
        return;
    }
    websocket::stream<Stream&> ws(stream);
    ws.read_message_max(16 * 1024 * 1024);
    // Beast calls this from inside a read, so pings are not counted while the loop below is
    // holding.
    ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping) ++pings;
    });
    ws.accept(request, ec);
    if (ec) return;
    ++openConnections;
    // While holding is set, or once holdAfter messages have been read, the loop stops reading and
    // the client's data piles up. With holdAfter at 2, two messages are read and the third waits;
    // a negative value turns this off.
    for (;;) {
        while ((holding || (holdAfter >= 0 && messagesRead >= holdAfter)) && !Stopping()) Sleep(1);
        beast::flat_buffer message;
        ws.read(message, ec);
        if (ec) {
            // The status is kept only when the client closed with a close frame, not when the
            // connection broke.
            if (ec == websocket::error::closed) clientCloseStatus = ws.reason().code;
            break;
        }
        ++messagesRead;
        std::string text = beast::buffers_to_string(message.data());
        {
            std::lock_guard lock(recordMutex);
            lastMessage = text;
            if (options.record) messages.push_back(text);
        }
        // In record mode messages are just collected: no echo, and "close" and "send" are not
        // treated as commands.
        if (options.record) continue;
        // "close 4001 bye" closes with code 4001 and the reason "bye"; without more text the
        // reason stays empty.
        if (ws.got_text() && text.starts_with("close ")) {
            std::istringstream in(text.substr(6));
            int code = 0;
            std::string reason;
            in >> code;
            std::getline(in >> std::ws, reason);
            websocket::close_reason close;
            close.code = static_cast<std::uint16_t>(code);
            close.reason = reason;
            ws.close(close, ec);
            break;
        }
        // "send 5" is answered with the text "yyyyy", so a client can ask for a large message with
        // a short one.
        if (ws.got_text() && text.starts_with("send ")) {
            ws.text(true);
            ws.write(asio::buffer(std::string(std::stoul(text.substr(5)), 'y')), ec);
        } else {
            // The echo goes back as the kind it came in, text or binary.
            ws.binary(!ws.got_text());
            ws.write(message.data(), ec);
        }
        if (ec) break;
    }
    // The loop above is left with break and not with return, so that the count goes down here.
    --openConnections;
}

// Binds to a free port, notes its number and closes it again, so a connection to that port finds
// no listener.
int ClosedPort() {
    asio::io_context context;
    tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    int port = acceptor.local_endpoint().port();
    acceptor.close();
    return port;
}

}  // namespace engine::test
