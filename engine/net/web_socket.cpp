/*
 * Runs WebSocket clients, with or without TLS, on one background thread while the caller polls for
 * events. Connect checks the URL and headers, then starts a Session, whose completion handlers
 * each begin the next step: resolve, connect, TLS, handshake, then a read that renews itself.
 * Calls reach the session as tasks posted to its strand; results return through its event queue,
 * and the caller's state follows them when Poll drains it. The WebSocket object's own members have
 * no lock, so one thread at a time may use it. Finish ends a connection once, with Closed as its
 * last event.
 */
#include "engine/net/web_socket.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#if defined(__linux__) || defined(__APPLE__)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/core/log.h"
#include "engine/io/format.h"
#include "engine/net/tls_trust.h"
#include "engine/task/concurrent_queue.h"

namespace engine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace {

// The one background thread that runs every WebSocket's I/O.
class NetIo {
public:
    // The first session to ask creates the context and its thread; a function-local static is
    // initialised once even when threads race for it.
    static asio::io_context& Context() {
        static NetIo io;
        return io.context;
    }

private:
    // The guard counts as work, so run() does not return while no connection exists.
    NetIo() : guard(asio::make_work_guard(context)), thread([this] { Run(); }) {}
    ~NetIo() {
        guard.reset();
        // Without the stop, the join would wait for pending socket operations to end by
        // themselves.
        context.stop();
        thread.join();
    }
    // An exception thrown by a handler leaves run(), so it is logged and run() is entered again;
    // otherwise one throwing handler would end the I/O of every connection. A normal return means
    // the context was stopped.
    void Run() {
        for (;;) {
            try {
                context.run();
                return;
            } catch (const std::exception& e) {
                Log::Error(std::string("WebSocket I/O: ") + e.what());
            }
        }
    }

    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> guard;
    // Declared last, because the thread uses the context as soon as it starts.
    std::thread thread;
};

struct WebSocketUrl {
    bool tls = false;
    std::string host;  // without brackets
    std::string port;
    std::string target;      // path and query, at least "/"
    std::string hostHeader;  // host[:port] as sent in the Host header
    bool hostIsAddress = false;
};

std::optional<WebSocketUrl> ParseUrl(std::string_view url) {
    WebSocketUrl out;
    std::string lower(url.substr(0, 6));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower.starts_with("wss://")) {
        out.tls = true;
        url.remove_prefix(6);
    } else if (lower.starts_with("ws://")) {
        url.remove_prefix(5);
    } else {
        return std::nullopt;
    }
    // The target goes into the request line, where a space or control character would break the
    // syntax; a fragment is not part of a WebSocket address.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f || c == '#') return std::nullopt;
    size_t end = url.find_first_of("/?");
    std::string_view authority = url.substr(0, end);
    std::string_view rest = end == std::string_view::npos ? std::string_view() : url.substr(end);
    // A user name or password before the host is refused rather than silently dropped.
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view host;
    std::string_view port;
    if (authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else {
        size_t colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    if (!port.empty()) {
        if (port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        // With at most five digits the number cannot exceed 99999, so stoi cannot overflow.
        int number = std::stoi(std::string(port));
        if (number < 1 || number > 65535) return std::nullopt;
    }
    out.host = std::string(host);
    out.port = port.empty() ? (out.tls ? "443" : "80") : std::string(port);
    boost::system::error_code ec;
    asio::ip::make_address(out.host, ec);
    out.hostIsAddress = !ec;
    // The resolver takes an IPv6 address without brackets, but the Host header needs them to tell
    // the address's colons from the port's.
    std::string hostText = host.find(':') != std::string_view::npos ? "[" + out.host + "]" : out.host;
    bool defaultPort = port.empty() || (out.tls ? port == "443" : port == "80");
    out.hostHeader = defaultPort ? hostText : hostText + ":" + out.port;
    out.target = rest.empty() ? "/" : rest.front() == '?' ? "/" + std::string(rest) : std::string(rest);
    return out;
}

std::chrono::steady_clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

// Tells whether a status may appear in a close frame: 1000, 1001 and 3000 pass, while 1006, 2000
// and 5000 do not. Session::Close sends 1000 in place of a refused one.
bool IsSendableCloseStatus(int status) {
    if (status < 1000 || status > 4999) return false;
    return status != 1004 && status != 1005 && status != 1006 && status != 1015 &&
           !(status >= 1016 && status < 3000);
}

}  // namespace

namespace detail {

// The state of one connection, shared by the client and every pending I/O operation. All of
// its I/O runs on its strand; the client only posts to it and drains `events`.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
public:
    virtual ~WebSocketSession() = default;
    virtual void Start() = 0;
    virtual void Send(bool binary, std::vector<std::uint8_t> bytes) = 0;
    virtual void Close(int status, std::string reason) = 0;
    virtual void Abort() = 0;

    // Counts a message in; false when the queue is full.
    bool Reserve(std::size_t bytes, std::size_t limit) {
        std::lock_guard lock(queueMutex);
        // The caller may not have polled the Closed event yet, so a send in that gap still counts
        // as accepted.
        if (ended) return true;  // dropped by the strand
        // An empty queue takes a message of any size, or one above the limit could never be sent.
        // With a limit of 100, a first message of 250 bytes is accepted, then even 1 byte is
        // refused until those are written.
        if (queuedMessages > 0 && queuedBytes + bytes > limit) return false;
        ++queuedMessages;
        queuedBytes += bytes;
        return true;
    }
    void Written(std::size_t bytes) {
        std::lock_guard lock(queueMutex);
        // Ended has already zeroed the counters, and subtracting from them now would wrap the
        // unsigned values around.
        if (ended) return;
        --queuedMessages;
        queuedBytes -= bytes;
    }
    void Ended() {
        std::lock_guard lock(queueMutex);
        ended = true;
        queuedMessages = 0;
        queuedBytes = 0;
    }
    std::size_t Queued() const {
        std::lock_guard lock(queueMutex);
        return queuedMessages;
    }

    // Filled on the strand and drained by WebSocket::Poll on the caller's thread.
    ConcurrentQueue<WebSocketEvent> events;

private:
    mutable std::mutex queueMutex;
    std::size_t queuedMessages = 0;
    std::size_t queuedBytes = 0;
    bool ended = false;
};

namespace {

template <bool Tls>
class Session final : public WebSocketSession {
    using Layer = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

public:
    // Members are built in the order of their declaration, so the strand and TLS context exist
    // before the stream that uses them. The buffer limit reads this->options because the parameter
    // has been moved from by then. I/O waits for Start, since Self() needs an owning shared_ptr
    // and none exists during construction.
    Session(WebSocketUrl url, WebSocketOptions options, std::unique_ptr<ssl::context> sslContext)
        : url(std::move(url)),
          options(std::move(options)),
          strand(asio::make_strand(NetIo::Context())),
          sslContext(std::move(sslContext)),
          resolver(strand),
          ws(MakeStream()),
          deadline(strand),
          silenceTimer(strand),
          readBuffer(std::max<std::size_t>(this->options.maxMessageBytes, 1)) {}

    void Start() override {
        asio::post(strand, [self = Self()] { self->Begin(); });
    }

    // The caller has already counted these bytes with Reserve, so a message dropped here is
    // counted out again. Before the connection opens, a message only waits in the outbox until
    // OnHandshake starts the first write.
    void Send(bool binary, std::vector<std::uint8_t> bytes) override {
        asio::post(strand, [self = Self(), binary, bytes = std::move(bytes)]() mutable {
            if (self->finished || self->closeRequested) return self->Written(bytes.size());
            self->outbox.push_back({binary, std::move(bytes)});
            if (self->opened && !self->writing) self->DoWrite();
        });
    }

    // Closing before the connection has opened drops the attempt with its queued messages and
    // reports Closed without an error. If a write is under way, nothing is sent yet: OnWrite first
    // empties the outbox and then calls DoClose, so messages accepted earlier still go out.
    void Close(int status, std::string reason) override {
        asio::post(strand, [self = Self(), status, reason = std::move(reason)]() mutable {
            if (self->finished || self->closeRequested) return;
            self->closeRequested = true;
            // A control frame carries at most 125 bytes and the status takes 2, which leaves 123.
            if (reason.size() > 123) reason.resize(123);  // what fits in a close frame
            self->closeToSend.code =
                static_cast<std::uint16_t>(IsSendableCloseStatus(status) ? status : 1000);
            self->closeToSend.reason = reason;
            if (!self->opened) {
                self->Finish({});  // the attempt is dropped
            } else if (!self->writing) {
                self->DoClose();
            }
        });
    }

    void Abort() override {
        asio::post(strand, [self = Self()] {
            // Set directly rather than through Finish, so no Closed event is queued for a client
            // that has let go of the session. Handlers still to come see the flag and return.
            self->finished = true;
            self->Ended();
            self->Shutdown();
        });
    }

private:
    struct Outgoing {
        bool binary = false;
        std::vector<std::uint8_t> bytes;
    };

    // Every pending operation's handler holds this pointer, which keeps the session alive after
    // the client drops its own, until the last handler is gone.
    std::shared_ptr<Session> Self() { return std::static_pointer_cast<Session>(shared_from_this()); }

    // The stream takes the strand as its executor, so its completion handlers run one at a time
    // and the flags below need no lock.
    websocket::stream<Layer> MakeStream() {
        if constexpr (Tls) {
            return websocket::stream<Layer>(strand, *sslContext);
        } else {
            return websocket::stream<Layer>(strand);
        }
    }

    void Begin() {
        if (finished) return;
        // One deadline covers the whole way from resolving to the WebSocket handshake, not each
        // step anew.
        deadline.expires_after(Seconds(options.connectTimeoutSeconds));
        deadline.async_wait([self = Self()](boost::system::error_code ec) {
            if (!ec) self->OnDeadline();
        });
        resolver.async_resolve(
            url.host, url.port,
            [self = Self()](boost::system::error_code ec, tcp::resolver::results_type results) {
                self->OnResolve(ec, results);
            });
    }

    void OnDeadline() {
        // The timer may expire just before OnHandshake cancels it; its handler then still arrives
        // without an error, and this check keeps it from failing an open connection.
        if (opened || finished) return;
        timedOut = true;
        Fail("connect", asio::error::timed_out);
    }

    void OnResolve(boost::system::error_code ec, const tcp::resolver::results_type& results) {
        if (finished) return;
        if (ec) return Fail("resolve", ec);
        // Tries the resolved addresses in turn until one accepts.
        beast::get_lowest_layer(ws).async_connect(
            results,
            [self = Self()](boost::system::error_code ec, const tcp::endpoint&) { self->OnConnect(ec); });
    }

    void OnConnect(boost::system::error_code ec) {
        if (finished) return;
        if (ec) return Fail("connect", ec);
        TuneSocket();
        if constexpr (Tls) {
            SSL* ssl = ws.next_layer().native_handle();
            // Chain verification alone would accept a valid certificate issued for another host,
            // so the expected name or address is set before the handshake. A name is also sent to
            // the server (SNI) so that it can pick its certificate; SNI does not allow an IP
            // address, which is only matched against the certificate.
            bool ready = url.hostIsAddress
                             ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), url.host.c_str()) == 1
                             : SSL_set_tlsext_host_name(ssl, url.host.c_str()) == 1 &&
                                   SSL_set1_host(ssl, url.host.c_str()) == 1;
            if (!ready) return Finish("TLS: cannot set the host name to verify");
            ws.next_layer().async_handshake(
                ssl::stream_base::client,
                [self = Self()](boost::system::error_code ec) { self->OnTlsHandshake(ec); });
        } else {
            DoHandshake();
        }
    }

    // Each message leaves at once instead of waiting for the peer's acknowledgement of the last; and
    // with an unsent limit a write waits while the kernel holds that much unsent, so that a stalled
    // link does not gather a backlog there that would all go out at once when it recovers.
    void TuneSocket() {
        auto& socket = beast::get_lowest_layer(ws).socket();
        boost::system::error_code ignored;
        // A socket that refuses an option still works, only with different timing, so failures
        // here do not end the connection.
        socket.set_option(tcp::no_delay(true), ignored);
#ifdef TCP_NOTSENT_LOWAT
        if (options.unsentLimitBytes > 0) {
            // The option takes an int, so a larger size is capped at 1 << 30 before the cast.
            const int limit = static_cast<int>(std::min<std::size_t>(options.unsentLimitBytes, 1 << 30));
            ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &limit, sizeof limit);
        }
#endif
    }

    void OnTlsHandshake(boost::system::error_code ec) {
        if (finished) return;
        if (ec) {
            if constexpr (Tls) {
                // The handshake's own error is generic; the verify result says why the certificate
                // was refused, such as expired or issued for another name.
                long verify = SSL_get_verify_result(ws.next_layer().native_handle());
                if (verify != X509_V_OK && !timedOut)
                    return Finish(std::string("TLS: certificate refused: ") +
                                  X509_verify_cert_error_string(verify));
            }
            return Fail("TLS", ec);
        }
        DoHandshake();
    }

    void DoHandshake() {
        ws.set_option(
            websocket::stream_base::decorator([headers = options.headers](websocket::request_type& request) {
                // set replaces a field of the same name, so when a name is repeated the last value
                // is sent. The headers are captured by value because the stream keeps the
                // decorator.
                for (const HttpHeader& header : headers) request.set(header.name, header.value);
            }));
        // The reply is a member because it must outlive this asynchronous call, and OnHandshake
        // reads the HTTP status from it.
        ws.async_handshake(handshakeReply, url.hostHeader, url.target,
                           [self = Self()](boost::system::error_code ec) { self->OnHandshake(ec); });
    }

    void OnHandshake(boost::system::error_code ec) {
        if (finished) return;
        // A server that answers with an ordinary HTTP reply, say 401, is reported as "handshake
        // declined: HTTP 401".
        if (ec == websocket::error::upgrade_declined)
            return Finish("handshake declined: HTTP " + std::to_string(handshakeReply.result_int()));
        if (ec) return Fail("handshake", ec);
        opened = true;
        deadline.cancel();
        websocket::stream_base::timeout timeout;
        // The opening handshake is over, so from here this value limits the closing one. It is at
        // least a second: a connect timeout of 0.2 s gives 1 s here.
        timeout.handshake_timeout = Seconds(std::max(options.connectTimeoutSeconds, 1.0));
        // Pings and the silence limit run on a timer of our own: the stream's idle timeout would
        // tie the ping to half the limit, and a busy peer may take longer than a ping's interval.
        timeout.keep_alive_pings = false;
        timeout.idle_timeout = websocket::stream_base::none();
        ws.set_option(timeout);
        // Runs inside a read, which holds the session; a shared pointer here would keep it forever.
        ws.control_callback([this](websocket::frame_type, beast::string_view) { Heard(); });
        Heard();
        WatchSilence();
        ws.read_message_max(0);  // the read buffer's own limit applies (see OnRead)
        WebSocketEvent event;
        event.type = WebSocketEventType::Opened;
        // Pushed before the first read starts, so the caller sees Opened ahead of any Message.
        events.Push(std::move(event));
        DoRead();
        // Messages sent while connecting were only queued, so the first write has to be started
        // here; after that each OnWrite starts the next.
        if (!outbox.empty()) {
            DoWrite();
        } else if (closeRequested) {
            DoClose();
        }
    }

    // A read must stay pending even when no message is expected, because Beast handles incoming
    // pings, pongs and close frames only inside a read. OnRead starts the next one.
    void DoRead() {
        ws.async_read(readBuffer,
                      [self = Self()](boost::system::error_code ec, std::size_t) { self->OnRead(ec); });
    }

    // Called for complete messages and for control frames, so a pong alone is enough to restart
    // the silence count and allow another ping.
    void Heard() {
        lastHeard = std::chrono::steady_clock::now();
        pingedSinceHeard = false;
    }

    // Wakes when the next ping is due or the silence limit would pass, whichever comes first.
    void WatchSilence() {
        using Clock = std::chrono::steady_clock;
        const double keepAlive = options.keepAliveSeconds;
        const double limit = options.silenceLimitSeconds;
        if (keepAlive <= 0 && limit <= 0) return;
        const Clock::time_point now = Clock::now();
        const double silent = std::chrono::duration<double>(now - lastHeard).count();
        // The limit is tested before the ping, so a connection that is already over it ends
        // without one more ping.
        if (limit > 0 && silent >= limit)
            return Finish("receive: nothing received for " + Format::Optional(limit, 3) + " s");
        // At most one ping goes out per silence. `pinging` also prevents a second while the first
        // is still being written, which Beast does not allow, and none is started after the close.
        if (keepAlive > 0 && silent >= keepAlive && !pingedSinceHeard && !pinging && !closeSent) {
            pingedSinceHeard = true;
            pinging = true;
            ws.async_ping({}, [self = Self()](boost::system::error_code ec) {
                self->pinging = false;
                // An aborted ping says nothing about the cause, so whichever operation ended the
                // connection is left to report it.
                if (self->finished || ec == asio::error::operation_aborted) return;
                if (ec) self->Fail("ping", ec);
            });
        }
        // With a keep-alive of 5 s and a limit of 20 s, the first wait is 5 s. If nothing is
        // heard, the ping goes out at 5 s and the timer wakes every 5 s until the limit ends the
        // connection at 20 s. If a pong came at 5.1 s, the wake at 10 s finds 4.9 s of silence and
        // waits 0.1 s more.
        double wait = limit > 0 ? limit - silent : keepAlive;
        if (keepAlive > 0) {
            const double toPing = keepAlive - silent;
            wait = std::min(wait, !pingedSinceHeard && toPing > 0 ? toPing : keepAlive);
        }
        // The floor of a millisecond keeps a wait rounded down to nothing from spinning the
        // strand.
        silenceTimer.expires_after(Seconds(std::max(wait, 0.001)));
        silenceTimer.async_wait([self = Self()](boost::system::error_code ec) {
            if (!ec && !self->finished) self->WatchSilence();
        });
    }

    void OnRead(boost::system::error_code ec) {
        if (finished) return;
        Heard();
        // The peer's close frame has been read, which is an orderly end, so the error stays empty
        // and Finish takes the status and reason from the stream.
        if (ec == websocket::error::closed) return Finish({});
        // The buffer filled before the message ended: the connection fails.
        if (ec == websocket::error::buffer_overflow)
            return Finish("message larger than " + std::to_string(options.maxMessageBytes) + " bytes");
        if (ec) return Fail("receive", ec);
        WebSocketEvent event;
        event.type = WebSocketEventType::Message;
        event.binary = !ws.got_text();
        // A flat buffer holds the whole message in one contiguous block, so a single range copies
        // it.
        auto data = readBuffer.cdata();
        auto* bytes = static_cast<const std::uint8_t*>(data.data());
        event.data.assign(bytes, bytes + data.size());
        // Without this the next message would be appended to this one and count against the same
        // limit.
        readBuffer.consume(readBuffer.size());
        events.Push(std::move(event));
        DoRead();
    }

    void DoWrite() {
        // Beast allows one write at a time, which this flag ensures. The message stays at the
        // front of the outbox until OnWrite because async_write only refers to its bytes; a later
        // push_back on the deque does not move it.
        writing = true;
        Outgoing& next = outbox.front();
        ws.binary(next.binary);
        ws.async_write(asio::buffer(next.bytes),
                       [self = Self()](boost::system::error_code ec, std::size_t) { self->OnWrite(ec); });
    }

    void OnWrite(boost::system::error_code ec) {
        writing = false;
        if (finished) return;
        if (ec) return Fail("send", ec);
        // Counted out only once written, so the limit in Reserve covers the message in progress as
        // well as those waiting.
        Written(outbox.front().bytes.size());
        outbox.pop_front();
        if (!outbox.empty()) {
            DoWrite();
        } else if (closeRequested) {
            DoClose();
        }
    }

    void DoClose() {
        if (closeSent) return;
        closeSent = true;
        // The pending read may also end with `closed`. Whichever handler runs first calls Finish,
        // and the other finds `finished` set and returns.
        ws.async_close(closeToSend, [self = Self()](boost::system::error_code ec) {
            if (self->finished) return;
            if (ec) return self->Fail("close", ec);
            self->Finish({});
        });
    }

    // Turns an error into the Closed event's text, as "stage: message". After a timeout the stage
    // is left out: a limit of 2.5 s gives "connect timed out after 2500 ms" wherever the attempt
    // had got to.
    void Fail(const char* stage, boost::system::error_code ec) {
        if (timedOut)
            return Finish("connect timed out after " +
                          std::to_string(std::lround(options.connectTimeoutSeconds * 1000)) + " ms");
        if (ec == websocket::error::message_too_big)
            return Finish("message larger than " + std::to_string(options.maxMessageBytes) + " bytes");
        Finish(std::string(stage) + ": " + ec.message());
    }

    // Queues the Closed event and drops the connection; nothing more is reported for it.
    void Finish(std::string error) {
        // The first ending wins, so its error is the one reported and no second Closed event is
        // queued.
        if (finished) return;
        finished = true;
        Ended();
        WebSocketEvent event;
        event.type = WebSocketEventType::Closed;
        // No close frame can have arrived before the connection opened, so the event then keeps
        // its default status and reason.
        if (opened) {
            event.closeStatus = ws.reason().code;
            event.closeReason = std::string(ws.reason().reason.c_str());
        }
        event.error = std::move(error);
        events.Push(std::move(event));
        Shutdown();
    }

    // Closing the socket and cancelling the timers makes pending operations complete with an
    // error. Their handlers then release the session.
    void Shutdown() {
        deadline.cancel();
        silenceTimer.cancel();
        resolver.cancel();
        boost::system::error_code ignored;
        beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws).close();
    }

    WebSocketUrl url;
    WebSocketOptions options;
    asio::strand<asio::io_context::executor_type> strand;
    std::unique_ptr<ssl::context> sslContext;
    tcp::resolver resolver;
    websocket::stream<Layer> ws;
    asio::steady_timer deadline;
    asio::steady_timer silenceTimer;
    std::chrono::steady_clock::time_point lastHeard;
    websocket::response_type handshakeReply;
    beast::flat_buffer readBuffer;
    std::deque<Outgoing> outbox;
    websocket::close_reason closeToSend;
    bool opened = false;
    bool finished = false;
    bool writing = false;
    bool closeRequested = false;
    bool closeSent = false;
    bool timedOut = false;
    bool pinging = false;
    bool pingedSinceHeard = false;
};

std::unique_ptr<ssl::context> MakeTlsContext(std::string& error) {
    auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3);
    // An OpenSSL client does not insist on a valid certificate by default; without this the
    // handshake would succeed with any.
    context->set_verify_mode(ssl::verify_peer);
    // A CA file that cannot be used stops the connection here, and Connect reports this text;
    // there is no attempt with the system store alone.
    if (!TlsTrust::Apply(context->native_handle())) {
        error = "cannot read the CA file " + TlsTrust::ExtraCaFile();
        return nullptr;
    }
    return context;
}

}  // namespace
}  // namespace detail

WebSocket::WebSocket() = default;

WebSocket::~WebSocket() {
    Abort();
}

bool WebSocket::Connect(std::string_view url, WebSocketOptions options) {
    // An earlier connection goes first, along with its events not yet polled. A failure below
    // therefore leaves the socket Closed, with the cause in lastError.
    Abort();
    auto parsed = ParseUrl(url);
    if (!parsed) {
        lastError = "not a ws or wss URL: " + std::string(url);
        return false;
    }
    // These become lines of the handshake request, so they are checked before any connection is
    // made.
    for (const HttpHeader& header : options.headers) {
        if (!IsValidHeader(header.name, header.value)) {
            lastError = "invalid header " + header.name;
            return false;
        }
    }
    if (parsed->tls) {
        std::string error;
        auto context = detail::MakeTlsContext(error);
        if (!context) {
            lastError = error;
            return false;
        }
        session = std::make_shared<detail::Session<true>>(std::move(*parsed), std::move(options),
                                                          std::move(context));
    } else {
        session = std::make_shared<detail::Session<false>>(std::move(*parsed), std::move(options), nullptr);
    }
    lastError.clear();
    closing = false;
    maxQueuedBytes = options.maxQueuedBytes;
    state = WebSocketState::Connecting;
    session->Start();
    return true;
}

bool WebSocket::SendText(std::string_view text) {
    return Send(false, std::vector<std::uint8_t>(text.begin(), text.end()));
}

bool WebSocket::SendBinary(std::span<const std::uint8_t> bytes) {
    return Send(true, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

bool WebSocket::Send(bool binary, std::vector<std::uint8_t> bytes) {
    // Sending is allowed while still connecting. `closing` is set as soon as Close is called, so
    // later messages are refused before the strand has even seen the close.
    if (!session || state == WebSocketState::Closed || closing) return false;
    // Counting on the caller's thread gives an immediate answer; a refused message leaves the
    // connection open, and the caller may try again after the queue drains.
    if (!session->Reserve(bytes.size(), maxQueuedBytes)) {
        lastError = "send queue full";
        return false;
    }
    session->Send(binary, std::move(bytes));
    return true;
}

std::size_t WebSocket::QueuedMessages() const {
    return session ? session->Queued() : 0;
}

void WebSocket::Close(int status, std::string reason) {
    if (!session || state == WebSocketState::Closed || closing) return;
    closing = true;
    session->Close(status, std::move(reason));
}

void WebSocket::Abort() {
    if (session) {
        // This only posts the shutdown. The posted task holds the session, so resetting our
        // pointer here does not destroy it too early.
        session->Abort();
        session.reset();
    }
    state = WebSocketState::Closed;
    closing = false;
}

std::vector<WebSocketEvent> WebSocket::Poll(std::size_t maxCount) {
    if (!session) return {};
    // The state follows the drained events, so it stays Connecting until the Opened event is
    // polled, even if the network is already further on.
    std::vector<WebSocketEvent> events = session->events.Drain(maxCount);
    for (const WebSocketEvent& event : events) {
        if (event.type == WebSocketEventType::Opened) {
            state = WebSocketState::Open;
        } else if (event.type == WebSocketEventType::Closed) {
            state = WebSocketState::Closed;
            closing = false;
            lastError = event.error;
        }
    }
    // Closed events still waiting beyond maxCount leave the state unchanged, so the session is
    // kept until a later call drains them.
    if (state == WebSocketState::Closed) session.reset();  // nothing follows a Closed event
    return events;
}

}  // namespace engine
