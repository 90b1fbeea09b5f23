/*
 * Serves HTTPS requests over asynchronous connections and hands the parsed ones to a router on
 * worker pools. An accepted socket becomes a connection on its own strand, which loops from header
 * to body to worker to reply and back to the next header. The pending handler holds the reference
 * that keeps a connection alive, so a path that starts nothing new ends it. Connections share a
 * cap per client address and a byte budget for ghost data, both behind locks since they run on
 * several threads. Listen has to succeed before Run, and Stop ends Run.
 */
#include "server/https_server.h"

#include <array>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <csignal>
#include <mutex>
#include <unordered_map>
#include <optional>
#include <thread>
#include <vector>

#include "engine/core/log.h"

namespace KagiroRacing::Service {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

// In bytes. A longer header ends the read with header_limit, which is answered with 431.
constexpr std::uint32_t HeaderLimit = 16 * 1024;
constexpr auto HandshakeTime = std::chrono::seconds(30);
// Used for three separate waits: reading a request, waiting for budget, and writing a reply.
constexpr auto RequestTime = std::chrono::seconds(60);
constexpr auto ShutdownTime = std::chrono::seconds(5);
// Covers the whole drain, not one read of it, so a client that keeps sending slowly cannot stretch
// it.
constexpr auto DrainTime = std::chrono::seconds(5);
constexpr std::size_t DrainLimit = 64 * 1024 * 1024;
// Waiting requests are not queued: each one asks again at this interval, and whichever asks first
// when there is room gets it.
constexpr auto BudgetRetry = std::chrono::milliseconds(10);

// Bytes of ghost bodies and replies held at once over all connections: a request that would
// pass the limit waits, unread, until others are answered.
class ByteBudget {
public:
    explicit ByteBudget(std::size_t limit) : limit(limit) {}

    // Takes `bytes` when they fit beside what is held (or nothing is held).
    bool TryTake(std::size_t bytes) {
        std::lock_guard lock(mutex);
        // With nothing held, a request passes whatever its size; otherwise one larger than the
        // whole limit would wait in vain. With a limit of 256 MiB and 250 held, 10 more must wait,
        // while 300 are taken when the total is 0.
        if (held > 0 && held + bytes > limit) return false;
        held += bytes;
        return true;
    }
    void Give(std::size_t bytes) { Resize(bytes, 0); }
    // Holds `to` bytes in place of `from`, past the limit too: they are already in memory.
    void Resize(std::size_t from, std::size_t to) {
        std::lock_guard lock(mutex);
        // The min keeps the unsigned total from wrapping below zero. With 100 held, going from 60
        // to 10 leaves 50.
        held = held - std::min(held, from) + to;
    }

private:
    std::size_t limit;
    std::size_t held = 0;
    std::mutex mutex;
};

// Connections held per client address.
class AddressCounts {
public:
    explicit AddressCounts(int limit) : limit(limit) {}

    // A successful Take must be matched by one Give, which the connection's destructor does. A
    // refused one changes no count and must not be given back.
    bool Take(const std::string& address) {
        std::lock_guard lock(mutex);
        // A new address starts at 0. With a limit of 128, a count of 127 lets one more in and 128
        // refuses.
        int& count = counts[address];
        if (count >= limit) return false;
        ++count;
        return true;
    }
    void Give(const std::string& address) {
        std::lock_guard lock(mutex);
        auto it = counts.find(address);
        // Dropping the entry at zero keeps the map from growing with each address that has ever
        // connected.
        if (it != counts.end() && --it->second <= 0) counts.erase(it);
    }

private:
    int limit;
    std::mutex mutex;
    std::unordered_map<std::string, int> counts;
};

// The request handlers run off the I/O threads: reads, changes, and logins (which hash passwords)
// each on threads of their own, so none of them holds up the connections or the others.
struct Shared {
    ServiceRouter& router;
    ServiceState& state;
    // Read by the I/O threads without a lock, so it has to be in place before Run starts them.
    // Empty means that upgrade requests are handled like ordinary ones.
    WebSocketHandler webSocket;
    AddressCounts& addresses;
    ByteBudget& ghostBytes;
    asio::thread_pool& reads;
    asio::thread_pool& changes;
    asio::thread_pool& logins;
    asio::thread_pool& signUps;
};

// Compares categories, not codes: bad_target merely stands for the category that Beast's HTTP
// errors share. Socket errors, TLS errors and timeouts belong to others. Codes such as
// end_of_stream and body_limit match too, so callers test for those first.
bool IsHttpParseError(const beast::error_code& ec) {
    return ec.category() == beast::error_code(http::error::bad_target).category();
}

// Folds ASCII letters only, independent of the locale; other bytes must be equal.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Bridges Beast's string view type to the standard one without copying, so the result lives no
// longer than the message it points into.
std::string_view View(beast::string_view text) {
    return {text.data(), text.size()};
}

// One client connection: TLS handshake, then requests one after another until either side closes.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket&& socket, std::string address, ssl::context& tls, const Shared& shared)
        : stream(std::move(socket), tls), shared(shared), address(std::move(address)) {}
    // Runs when the last handler lets go, on whichever thread that is. It returns budget still
    // held by a request that broke off before its reply was written; Reply sets reserved to 0 so
    // that nothing is given twice.
    ~Connection() {
        shared.ghostBytes.Give(reserved);
        shared.addresses.Give(address);
    }

    // Kept apart from the constructor because shared_from_this needs an owning shared_ptr to exist
    // already. The dispatch moves the first step onto the connection's strand, where the later
    // stream operations run too.
    void Start() {
        asio::dispatch(stream.get_executor(),
                       beast::bind_front_handler(&Connection::Handshake, shared_from_this()));
    }

private:
    void Handshake() {
        // One deadline for the whole handshake, so a client that connects and stays silent is
        // dropped after 30 seconds.
        beast::get_lowest_layer(stream).expires_after(HandshakeTime);
        stream.async_handshake(ssl::stream_base::server,
                               beast::bind_front_handler(&Connection::OnHandshake, shared_from_this()));
    }

    void OnHandshake(beast::error_code ec) {
        if (ec) return;  // not TLS, or gone: the connection just ends
        ReadHeader();
    }

    void ReadHeader() {
        // A Beast parser reads a single message, so each request gets a new one. The buffer is
        // kept, as it may already hold the start of the next request.
        parser.emplace();
        parser->header_limit(HeaderLimit);
        // The body's own limit is set once the header is read; this one only lets the header through.
        parser->body_limit(ServiceRouter::GhostBodyLimit);
        // The header and the body share this deadline, unless a wait for budget renews it in
        // between.
        beast::get_lowest_layer(stream).expires_after(RequestTime);
        http::async_read_header(stream, buffer, *parser,
                                beast::bind_front_handler(&Connection::OnHeader, shared_from_this()));
    }

    void OnHeader(beast::error_code ec, std::size_t) {
        // The client closed between two requests, which is a normal end. This test and the next
        // two come before IsHttpParseError, which would turn them into 400.
        if (ec == http::error::end_of_stream) return Shutdown();
        if (ec == http::error::header_limit) return Refuse(431, "请求头过大");
        // A declared length above GhostBodyLimit, the largest limit set here, already fails in the
        // header read, before the path is looked at.
        if (ec == http::error::body_limit) return Refuse(413, "请求体过大");
        if (ec) {
            if (IsHttpParseError(ec)) Refuse(400, "请求格式错误");
            // A timeout or a lost connection gets no answer; returning drops the last reference
            // and closes the socket.
            return;
        }
        const auto& header = parser->get();
        const std::string_view target = View(header.target());
        // Without a handler, or on another path, an upgrade request falls through and is answered
        // as plain HTTP.
        if (shared.webSocket && beast::websocket::is_upgrade(header) &&
            ServiceRouter::IsWebSocketTarget(target)) {
            // An upgrade carries no body: one is refused before any of it is read.
            if ((parser->content_length() && *parser->content_length() > 0) || parser->chunked())
                return Refuse(413, "请求体过大");
            parser->body_limit(0);
            // The header is already in, so this completes the message and OnUpgrade can release it
            // whole from the parser.
            http::async_read(stream, buffer, *parser,
                             beast::bind_front_handler(&Connection::OnUpgrade, shared_from_this()));
            return;
        }
        // The large body of a ghost upload, and a ghost's large reply, only for a live session:
        // the login is checked first.
        const bool ghostBody = ServiceRouter::TakesGhostBody(target);
        const bool ghostReply = ServiceRouter::GivesGhostReply(target);
        bool loggedIn = false;
        if (ghostBody || ghostReply) {
            auto authorization = header.find(http::field::authorization);
            if (authorization != header.end()) {
                ServiceState::Token token =
                    ServiceRouter::BearerToken(std::string(View(authorization->value())));
                // A missing, malformed or expired token is not refused here. It just leaves
                // loggedIn false, which selects the limit for callers without a session, and the
                // router still gets to answer.
                loggedIn = token && shared.state.AccountForToken(*token).has_value();
            }
        }
        const std::size_t limit = ServiceRouter::BodyLimitFor(target, loggedIn);
        // Refuses a declared length before reading the body. A chunked body declares none, so its
        // excess shows up only while reading, in OnBody.
        if (parser->content_length() && *parser->content_length() > limit) return Refuse(413, "请求体过大");
        parser->body_limit(limit);
        if (loggedIn) {
            // Reserves room for the upload and its reply together, before either exists. A chunked
            // upload is counted at the full limit since its size is unknown, and a request that
            // only fetches a ghost counts 0 for its body.
            const std::size_t body = ghostBody ? static_cast<std::size_t>(parser->content_length().value_or(limit)) : 0;
            // Set once per request, so the repeated tries in TakeBudget count against the same
            // deadline.
            budgetUntil = std::chrono::steady_clock::now() + RequestTime;
            budgetWaited = false;
            return TakeBudget(body + ServiceRouter::GhostReplyLimit);
        }
        Continue();
    }

    // Waits for room in the ghost bytes' budget, up to RequestTime by the clock, then reads the body;
    // the wait is not taken from the body's own time.
    void TakeBudget(std::size_t bytes) {
        if (shared.ghostBytes.TryTake(bytes)) {
            reserved += bytes;
            // The time set in ReadHeader kept running during the wait and may have passed, which
            // would fail the body read at once. Without a wait it is left alone, so the body gets
            // what the header did not use.
            if (budgetWaited) beast::get_lowest_layer(stream).expires_after(RequestTime);
            return Continue();
        }
        if (std::chrono::steady_clock::now() >= budgetUntil) return Refuse(503, "服务繁忙，请稍后重试");
        budgetWaited = true;
        // Built on the stream's executor so that its callback runs on the connection's strand, and
        // only for connections that ever have to wait.
        if (!retry) retry.emplace(stream.get_executor());
        retry->expires_after(BudgetRetry);
        // The captured self keeps the connection alive, as no read or write is pending meanwhile.
        // Since nothing is read, the client's body stays in the network buffers and takes no
        // memory here.
        retry->async_wait([self = shared_from_this(), bytes](beast::error_code ec) {
            if (!ec) self->TakeBudget(bytes);
        });
    }

    void Continue() {
        const auto& header = parser->get();
        auto expect = header.find(http::field::expect);
        // Such a client holds its body back until told to go on. The interim answer is sent only
        // after the length check and the budget, so a refused client need not send the body at
        // all.
        if (expect != header.end() && EqualsNoCase(View(expect->value()), "100-continue")) {
            auto interim =
                std::make_shared<http::response<http::empty_body>>(http::status::continue_, header.version());
            // The lambda holds interim because async_write uses the message by reference until it
            // completes. The body is read after that, so this write cannot overlap with the later
            // reply.
            http::async_write(
                stream, *interim,
                [self = shared_from_this(), interim](beast::error_code writeError, std::size_t) {
                    if (!writeError) self->ReadBody();
                });
            return;
        }
        ReadBody();
    }

    void ReadBody() {
        http::async_read(stream, buffer, *parser,
                         beast::bind_front_handler(&Connection::OnBody, shared_from_this()));
    }

    void OnBody(beast::error_code ec, std::size_t) {
        if (ec == http::error::body_limit) return Refuse(413, "请求体过大");
        if (ec) {
            if (IsHttpParseError(ec)) Refuse(400, "请求格式错误");
            return;
        }
        // All that is needed later is copied or moved out of the message before parser.reset()
        // destroys it.
        auto& message = parser->get();
        ServiceRequest request;
        request.method = std::string(View(message.method_string()));
        request.target = std::string(View(message.target()));
        auto authorization = message.find(http::field::authorization);
        if (authorization != message.end()) request.authorization = std::string(View(authorization->value()));
        request.body = std::move(message.body());
        request.address = address;
        const unsigned version = message.version();
        const bool keepAlive = message.keep_alive();
        parser.reset();

        std::optional<std::string_view> path = ServiceRouter::SafePath(request.target);
        // Tested in order. The login and sign-up paths go to their own pools whatever the method,
        // then GET goes to reads and other methods to changes. A path that SafePath refuses goes
        // to reads.
        asio::thread_pool& pool = !path ? shared.reads
                                  : *path == std::string(ServiceRouter::ApiPrefix) + "/login"    ? shared.logins
                                  : *path == std::string(ServiceRouter::ApiPrefix) + "/register" ? shared.signUps
                                  : request.method == "GET"                                      ? shared.reads
                                                                                                 : shared.changes;
        // The path view points into request.target and must not be used once the request has moved
        // into this task, so the task works it out again for the log.
        asio::post(pool, [self = shared_from_this(), request = std::move(request), version, keepAlive]() mutable {
            auto response = std::make_shared<ServiceResponse>();
            try {
                *response = self->shared.router.Handle(request);
            } catch (const std::exception& error) {
                // An exception leaving the task would end up in the pool's thread, so it is logged
                // and the client gets a plain 500 without the details.
                engine::Log::Error(std::string("request failed: ") + error.what());
                *response = ServiceRouter::JsonResponse(ServiceResult::Error(500, "服务内部错误"));
            }
            std::optional<std::string_view> safe = ServiceRouter::SafePath(request.target);
            engine::Log::Info(request.method + " " + std::string(safe ? *safe : "(refused path)") + " " +
                              std::to_string(response->status));
            // Back to the strand: the stream, reserved and the next read are touched only there,
            // never from the worker.
            asio::dispatch(self->stream.get_executor(), [self, response, version, keepAlive] {
                // What a ghost request holds of the budget is now its reply.
                if (self->reserved > 0) {
                    // The reservation was a worst case and is cut to the real size, so waiting
                    // requests can go ahead while this reply is being sent.
                    self->shared.ghostBytes.Resize(self->reserved, response->body.size());
                    self->reserved = response->body.size();
                }
                self->Reply(std::move(*response), version, keepAlive);
            });
        });
    }

    void OnUpgrade(beast::error_code ec, std::size_t) {
        if (ec) return;
        // The deadline of the header read would otherwise still be running on the stream after it
        // has been handed over.
        beast::get_lowest_layer(stream).expires_never();
        UpgradeRequest request = parser->release();
        std::optional<AccountUser> account;
        auto authorization = request.find(http::field::authorization);
        if (authorization != request.end()) {
            ServiceState::Token token = ServiceRouter::BearerToken(std::string(View(authorization->value())));
            // A missing or dead session does not stop the upgrade: the handler is called with an
            // empty account.
            if (token) account = shared.state.AccountForToken(*token);
        }
        engine::Log::Info("GET " + std::string(ServiceRouter::WebSocketPath) + " upgrade");
        // The stream is moved out, so this connection must not read, write or set a deadline
        // afterwards. It ends when this handler returns.
        shared.webSocket(WebSocketUpgrade{std::move(stream), std::move(request), std::move(account)});
    }

    // An answer to a request that cannot be read to its end. The connection closes after it, once
    // what the client still sends has been read away: closing with unread data would reset the
    // connection, and the client could lose the answer.
    void Refuse(int status, std::string_view text) {
        engine::Log::Info("refused request " + std::to_string(status));
        // Passes 11, meaning HTTP/1.1, as the version, because after a parse error the request's
        // own version may not be known. The last two arguments turn keep-alive off and Drain on.
        Reply(ServiceRouter::JsonResponse(ServiceResult::Error(status, text)), 11, false, true);
    }

    void Drain() {
        // True only on the first call, as a successful read adds to drained, so the deadline is
        // not renewed by later reads.
        if (drained == 0) beast::get_lowest_layer(stream).expires_after(DrainTime);
        if (!scratch) scratch = std::make_unique<std::array<char, 16 * 1024>>();
        stream.async_read_some(asio::buffer(*scratch), [self = shared_from_this()](beast::error_code ec,
                                                                                   std::size_t n) {
            self->drained += n;
            // Stops at the client's close, an error, the deadline or the byte cap. The socket is
            // then closed without a TLS shutdown, which could wait on the client again.
            if (ec || self->drained > DrainLimit) {
                beast::error_code ignored;
                beast::get_lowest_layer(self->stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
                beast::get_lowest_layer(self->stream).close();
                return;
            }
            self->Drain();
        });
    }

    void Reply(ServiceResponse&& response, unsigned version, bool keepAlive, bool drain = false) {
        // Shared with the completion handler, because the write reads from the message until it is
        // done.
        auto message = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(response.status), version);
        message->set(http::field::content_type, response.contentType);
        message->set(http::field::cache_control, "no-store");
        // Set after the two defaults, so a header of the same name in the response replaces them.
        for (const auto& [name, value] : response.headers) message->set(name, value);
        message->keep_alive(keepAlive);
        message->body() = std::move(response.body);
        // Sets Content-Length from the body, so it has to come after the body is in place. A
        // client on a kept connection needs it to find the end of the reply.
        message->prepare_payload();
        beast::get_lowest_layer(stream).expires_after(RequestTime);
        http::async_write(
            stream, *message,
            [self = shared_from_this(), message, keepAlive, drain](beast::error_code ec, std::size_t) {
                // Given back before the error check, so a failed write frees its bytes at once
                // too.
                self->shared.ghostBytes.Give(self->reserved);
                self->reserved = 0;
                if (ec) return;
                if (drain)
                    self->Drain();
                else if (keepAlive)
                    self->ReadHeader();
                else
                    self->Shutdown();
            });
    }

    void Shutdown() {
        beast::get_lowest_layer(stream).expires_after(ShutdownTime);
        // Sends the TLS close notice and waits for the client's within the deadline. The result
        // does not matter: releasing self closes the socket either way.
        stream.async_shutdown([self = shared_from_this()](beast::error_code) {});
    }

    TlsStream stream;
    const Shared& shared;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    std::unique_ptr<std::array<char, 16 * 1024>> scratch;
    std::size_t drained = 0;
    std::string address;
    std::size_t reserved = 0;  // of the ghost bytes' budget
    std::chrono::steady_clock::time_point budgetUntil;
    bool budgetWaited = false;
    std::optional<asio::steady_timer> retry;
};

}  // namespace

struct HttpsServer::Impl {
    // The initialisers run in the order of the member declarations, so settings is filled first
    // and the others read it, not the moved-from settingsIn.
    Impl(ServiceRouter& router, ServiceState& state, Settings settingsIn)
        : settings(std::move(settingsIn)),
          addresses(settings.connectionsPerAddress),
          ghostBytes(settings.ghostBytesInFlight),
          reads(settings.readThreads),
          changes(settings.changeThreads),
          logins(settings.loginThreads),
          signUps(settings.signUpThreads),
          shared{router, state, {}, addresses, ghostBytes, reads, changes, logins, signUps},
          tls(ssl::context::tls_server),
          context(settings.threads),
          acceptor(context),
          signals(context, SIGINT, SIGTERM),
          retry(context) {}

    // Waits for running handlers while the context still exists. Members are destroyed in reverse
    // order, so the context would otherwise go before the pools, and a worker could dispatch its
    // reply to a dead executor.
    ~Impl() {
        reads.join();
        changes.join();
        logins.join();
        signUps.join();
    }

    void Accept() {
        // The strand becomes the new socket's executor, so one connection's handlers do not
        // overlap though several threads run the context. One accept is pending at a time, and the
        // handler starts the next.
        acceptor.async_accept(asio::make_strand(context), [this](beast::error_code ec, tcp::socket socket) {
            // Ends the loop after Stop has closed the acceptor.
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
            if (ec) {
                // Out of descriptors, for instance: try again shortly rather than spin.
                retry.expires_after(std::chrono::milliseconds(100));
                retry.async_wait([this](beast::error_code waitError) {
                    if (!waitError) Accept();
                });
                return;
            }
            beast::error_code peerError;
            // Handshakes, replies and the relay's messages leave without waiting for acknowledgements.
            socket.set_option(tcp::no_delay(true), peerError);
            const tcp::endpoint peer = socket.remote_endpoint(peerError);
            // Peers whose address cannot be read share the empty key and are counted together.
            std::string address = peerError ? std::string() : peer.address().to_string();
            if (!addresses.Take(address)) {
                // Over the address's connection cap: closed at once.
                socket.close(peerError);
            } else {
                std::make_shared<Connection>(std::move(socket), std::move(address), tls, shared)->Start();
            }
            Accept();
        });
    }

    // The connections (ended with the context) use what is declared before it.
    Settings settings;
    AddressCounts addresses;
    ByteBudget ghostBytes;
    asio::thread_pool reads;
    asio::thread_pool changes;
    asio::thread_pool logins;
    asio::thread_pool signUps;
    Shared shared;
    ssl::context tls;
    asio::io_context context;
    tcp::acceptor acceptor;
    asio::signal_set signals;
    asio::steady_timer retry;
};

HttpsServer::HttpsServer(ServiceRouter& router, ServiceState& state, Settings settings)
    : impl(std::make_unique<Impl>(router, state, std::move(settings))) {}

HttpsServer::~HttpsServer() = default;

void HttpsServer::SetWebSocketHandler(WebSocketHandler handler) {
    // Tests the handler before the next line moves it away. The router is told so that both agree
    // on whether upgrades are served.
    impl->shared.router.SetWebSocketAvailable(static_cast<bool>(handler));
    impl->shared.webSocket = std::move(handler);
}

bool HttpsServer::Listen(std::string& error) {
    try {
        // Leaves TLS 1.2 and later. Loading the certificate or key throws on bad PEM text, which
        // the catch turns into the error text.
        impl->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                              ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                              ssl::context::single_dh_use);
        impl->tls.use_certificate_chain(asio::buffer(impl->settings.certificatePem));
        impl->tls.use_private_key(asio::buffer(impl->settings.keyPem), ssl::context::pem);
    } catch (const std::exception& failure) {
        error = std::string("the certificate or key cannot be used: ") + failure.what();
        return false;
    }
    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"),
                           static_cast<unsigned short>(impl->settings.port));
    impl->acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if those before it succeeded, so ec keeps the first failure. The address
    // can be reused so that a restart is not blocked by old connections still in TIME_WAIT.
    if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(impl->settings.port) + ": " + ec.message();
        return false;
    }
    return true;
}

int HttpsServer::Port() const {
    beast::error_code ec;
    // Asks the socket rather than the settings, since port 0 lets the system choose. Gives 0 when
    // the acceptor is not open.
    auto endpoint = impl->acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

void HttpsServer::Run() {
    // Gives the context work before any thread runs it; run() returns at once when there is none.
    impl->Accept();
    impl->signals.async_wait([this](beast::error_code ec, int) {
        if (!ec) Stop();
    });
    auto run = [this] {
        for (;;) {
            try {
                impl->context.run();
                return;
            } catch (const std::exception& failure) {
                // An exception from one handler leaves run() but does not stop the context, so the
                // thread logs it and goes on serving the other connections.
                engine::Log::Error(std::string("connection failed: ") + failure.what());
            }
        }
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread serves as well: 4 threads means 3 started here plus
    // the caller.
    for (int i = 1; i < impl->settings.threads; ++i) threads.emplace_back(run);
    run();
    for (std::thread& thread : threads) thread.join();
}

void HttpsServer::Stop() {
    // Posted, so the closing happens on an I/O thread and the caller does not wait for it. Called
    // before Run, it takes effect once Run starts.
    asio::post(impl->context, [this] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        impl->signals.cancel(ignored);
        impl->retry.cancel();
        // Drops what is still pending: open connections are cut without a reply and are freed
        // along with the context.
        impl->context.stop();
    });
}

asio::io_context& HttpsServer::Context() {
    // Work placed here runs on the I/O threads, so a handler that blocks holds up connections.
    return impl->context;
}

}  // namespace KagiroRacing::Service
