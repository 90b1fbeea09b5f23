/*
 * Puts the online relay behind WebSocket connections. The handler turns each upgrade into a
 * session that owns its stream, or answers it with an HTTP error and closes it. A session reads
 * one message on its connection's executor, hands it to the relay on a strand, and reads again
 * once the relay has returned. Outgoing texts go the other way: the relay's callbacks post them to
 * the connection's executor, where a queue feeds one write at a time. Sessions share one Impl,
 * whose maps have their own mutexes because the strands can run at the same time.
 */
#include "server/relay/relay_web_sockets.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "engine/core/log.h"
#include "online/online_compression.h"

namespace KagiroRacing::Service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

namespace {

// Messages waiting for a slow connection; past this it is closed.
constexpr std::size_t MaxQueued = 2048;
// Bytes waiting for a slow reader; past them it is closed.
constexpr std::size_t MaxQueuedBytes = 4 * 1024 * 1024;
// A replaced connection whose peer does not answer the close is ended after this.
constexpr auto ReplacedCloseTime = std::chrono::seconds(5);

class RelaySession;

}  // namespace

// Held by shared pointers in the handler and in the sessions, so it can outlive the
// RelayWebSockets that made it.
struct RelayWebSockets::Impl : std::enable_shared_from_this<RelayWebSockets::Impl> {
    using Strand = asio::strand<asio::io_context::executor_type>;

    Impl(asio::io_context& io, OnlineRelay::Settings settings, OnlineRelay::Accounts accounts, int perAddress)
        : context(io),
          perAddress(perAddress),
          strand(asio::make_strand(io)),
          relay(settings, {}, [this](const std::string& id) { return ProfileOf(id); }, std::move(accounts)),
          timer(std::make_unique<asio::steady_timer>(*strand)) {}

    // An account without a held profile gets its own id and 0. The lock is needed because the
    // relay runs on the lobby's and the rooms' strands at once.
    OnlineRelay::Profile ProfileOf(const std::string& id) {
        std::lock_guard lock(profilesMutex);
        auto it = profiles.find(id);
        if (it != profiles.end()) return it->second.profile;
        return {id, 0};
    }

    // An account's profile is held while it has a connection open.
    void HoldProfile(const std::string& id, OnlineRelay::Profile profile) {
        std::lock_guard lock(profilesMutex);
        // A second connection of the same account overwrites the profile and raises the count to
        // 2. When the first one ends the count drops to 1, so the newer profile stays.
        Held& held = profiles[id];
        held.profile = std::move(profile);
        ++held.connections;
    }
    void ReleaseProfile(const std::string& id) {
        std::lock_guard lock(profilesMutex);
        auto it = profiles.find(id);
        if (it != profiles.end() && --it->second.connections <= 0) profiles.erase(it);
    }

    bool TakeAddress(const std::string& address) {
        std::lock_guard lock(addressesMutex);
        // With a cap of 128, the 129th connection finds 128 here and is refused without being
        // counted. A successful take is paid back by exactly one GiveAddress, from the session's
        // destructor.
        int& count = addresses[address];
        if (count >= perAddress) return false;
        ++count;
        return true;
    }
    void GiveAddress(const std::string& address) {
        std::lock_guard lock(addressesMutex);
        auto it = addresses.find(address);
        if (it != addresses.end() && --it->second <= 0) addresses.erase(it);
    }

    // The strand of a room's messages; the lobby's outside a room.
    Strand StrandFor(const std::string& room) {
        // Messages of one room share a strand, so they run one after another while other rooms go
        // on. The returned copy refers to the same strand, so a handler already posted still runs
        // in order after Tick has erased the map's entry.
        if (room.empty()) return *strand;
        std::lock_guard lock(strandsMutex);
        auto it = roomStrands.find(room);
        if (it == roomStrands.end()) it = roomStrands.emplace(room, asio::make_strand(context)).first;
        return it->second;
    }

    void Tick() {
        // The destructor resets the timer once the context has stopped.
        if (!timer) return;
        timer->expires_after(std::chrono::milliseconds(100));
        // The weak pointer keeps the waiting timer from holding Impl alive. A cancelled wait
        // arrives with an error and ends the loop; otherwise the handler arms the timer again
        // after its work, so ticks are at least 100 ms apart.
        timer->async_wait([weak = weak_from_this()](beast::error_code ec) {
            auto self = weak.lock();
            if (ec || !self) return;
            self->relay.Tick();
            {
                std::lock_guard lock(self->strandsMutex);
                // Drops the strands of rooms the relay no longer has, or the map would grow with
                // each room code ever used. HasRoom is called with strandsMutex held.
                for (auto it = self->roomStrands.begin(); it != self->roomStrands.end();)
                    it = self->relay.HasRoom(it->first) ? std::next(it) : self->roomStrands.erase(it);
            }
            self->Tick();
        });
    }

    asio::io_context& context;
    const int perAddress;
    std::mutex addressesMutex;
    std::map<std::string, int> addresses;  // open connections by client address
    // The lobby's: opening and closing connections, messages from outside a room, the deadlines.
    std::optional<Strand> strand;
    struct Held {
        OnlineRelay::Profile profile;
        int connections = 0;
    };
    std::mutex profilesMutex;
    std::map<std::string, Held> profiles;
    std::mutex strandsMutex;
    std::map<std::string, Strand> roomStrands;
    OnlineRelay relay;
    // These go with the relay once the context has stopped, before the context's services do.
    std::unique_ptr<asio::steady_timer> timer;
};

namespace {

// Lives as long as one of its pending handlers holds it. Socket, outbox and closing are used on
// the connection's executor, while opening and closing towards the relay happen on the lobby's
// strand.
class RelaySession : public std::enable_shared_from_this<RelaySession> {
public:
    RelaySession(std::shared_ptr<RelayWebSockets::Impl> relay, TlsStream&& stream, AccountUser account,
                 std::string address)
        : relay(std::move(relay)), socket(std::move(stream)), account(std::move(account)), address(std::move(address)) {}
    // Covers every end of a session, including a failed handshake, so the address's count is given
    // back once.
    ~RelaySession() { relay->GiveAddress(address); }

    void Accept(std::shared_ptr<UpgradeRequest> request) {
        // Small messages go out at once rather than wait for the peer's delayed acknowledgement.
        beast::error_code ignored;
        beast::get_lowest_layer(socket).socket().set_option(asio::ip::tcp::no_delay(true), ignored);
        socket.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        // A message one byte over the limit still arrives whole; a longer one fails the read,
        // which ends the connection. For binary messages this counts the bytes before decoding.
        socket.read_message_max(OnlineRelay::MaxMessageBytes + 1);
        socket.async_accept(*request, [self = shared_from_this(), request](beast::error_code ec) {
            // Nothing has been opened with the relay yet, so dropping the last reference is all
            // the cleanup needed.
            if (ec) return;
            self->Opened();
        });
    }

private:
    void Opened() {
        // The relay keeps the callbacks and the session keeps the relay, so a strong pointer in
        // them would make a cycle that never frees either.
        std::weak_ptr<RelaySession> weak = shared_from_this();
        asio::post(*relay->strand, [self = shared_from_this(), weak] {
            // Held before Open, so that a profile lookup made from there on finds it. An empty
            // team falls back to the account id, and a skin of 12 becomes 7.
            self->relay->HoldProfile(self->account.id, {self->account.team.empty() ? self->account.id : self->account.team,
                                                         std::clamp(self->account.skin, 0, 7)});
            self->profileHeld = true;
            self->relayId = self->relay->relay.Open(
                self->account.id,
                [weak](const std::string& text) {
                    if (auto session = weak.lock()) session->Queue(text);
                },
                [weak] {
                    if (auto session = weak.lock()) session->Replaced();
                });
        });
        // Reading starts before the posted Open has run. A first message that finds relayId still
        // 0 goes to the same lobby strand behind Open, so the id is set by the time it is handled;
        // an early Ended queues behind it likewise.
        Read();
    }

    void Read() {
        socket.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // An error, a normal close included, stops the reading for good and is the one way to
            // Ended.
            if (ec) return self->Ended();
            std::string text;
            if (self->socket.got_text()) {
                text = beast::buffers_to_string(self->buffer.data());
            } else {
                // A flat_buffer keeps its content in one piece, so a single span covers the whole
                // message.
                const auto data = self->buffer.data();
                std::vector<std::uint8_t> content;
                std::string error;
                if (!OnlineCompression::Decode(
                        std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data.data()), data.size()),
                        content, error)) {
                    self->buffer.consume(self->buffer.size());
                    return self->Read();  // dropped like any unreadable message
                }
                text.assign(content.begin(), content.end());
            }
            // async_read appends to the buffer, so the old message must go before the next read.
            self->buffer.consume(self->buffer.size());
            // Handled on its room's strand (the lobby's until the connection is open); the next
            // message is read once this one has been handled, so a flood waits in its own socket.
            const int id = self->relayId;
            auto strand = self->relay->StrandFor(id != 0 ? self->relay->relay.RoomCodeOf(id) : std::string());
            asio::post(strand, [self, text = std::move(text)] {
                // Reads relayId again instead of using the copy above, which may have been taken
                // before Open set it.
                if (self->relayId != 0) self->relay->relay.Receive(self->relayId, text);
                asio::dispatch(self->socket.get_executor(), [self] { self->Read(); });
            });
        });
    }

    // The relay ends this connection: a newer one of the same account took over, or it fell silent.
    void Replaced() {
        asio::post(socket.get_executor(), [self = shared_from_this()] {
            if (self->closing) return;
            self->closing = true;
            // Drops texts not yet sent. A write under way is unharmed, as it owns its bytes, and
            // its handler stops when it finds the outbox empty.
            self->outbox.clear();
            self->outboxBytes = 0;
            auto deadline = std::make_shared<asio::steady_timer>(self->socket.get_executor(), ReplacedCloseTime);
            // The handler holds the timer itself, which would otherwise be destroyed, and so
            // cancelled, when this function returns.
            deadline->async_wait([self, deadline](beast::error_code ec) {
                if (!ec) beast::get_lowest_layer(self->socket).close();
            });
            self->socket.async_close(websocket::close_reason(websocket::close_code::policy_error, "replaced"),
                                     [self, deadline](beast::error_code) {
                                         deadline->cancel();
                                         beast::get_lowest_layer(self->socket).close();
                                     });
        });
    }

    void Ended() {
        asio::post(*relay->strand, [self = shared_from_this()] {
            // Closed comes before the release, so the profile can still be looked up during it.
            // Clearing relayId and profileHeld keeps both steps from happening twice.
            if (self->relayId != 0) self->relay->relay.Closed(self->relayId);
            self->relayId = 0;
            if (self->profileHeld) self->relay->ReleaseProfile(self->account.id);
            self->profileHeld = false;
        });
    }

    // Called on the relay's strand; the write runs on the connection's own executor.
    void Queue(const std::string& text) {
        asio::post(socket.get_executor(), [self = shared_from_this(), text] {
            if (self->closing) return;
            // Sizes count the text before framing, including the one being written. With 4,194,000
            // bytes waiting, a text of 300 still fits under 4,194,304, while one of 400 closes the
            // connection.
            if (self->outbox.size() >= MaxQueued || self->outboxBytes + text.size() > MaxQueuedBytes) {
                beast::get_lowest_layer(self->socket).close();
                return;
            }
            self->outboxBytes += text.size();
            self->outbox.push_back(text);
            // The front text stays in the outbox until its write completes, so a size of 1 means
            // that no write is running. WebSocket streams allow only one at a time.
            if (self->outbox.size() == 1) self->Write();
        });
    }

    void Write() {
        bool binary = false;
        // Frame also sets whether the message is binary, which must reach the socket before the
        // write starts. The shared bytes live in the handler because async_write does not copy
        // them.
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(OnlineRelay::Frame(outbox.front(), binary));
        socket.binary(binary);
        socket.async_write(asio::buffer(*bytes), [self = shared_from_this(), bytes](beast::error_code ec, std::size_t) {
            // After a failed write the front text stays, so the size never returns to 1 through
            // Queue and no new write begins.
            if (ec || self->outbox.empty()) return;
            self->outboxBytes -= std::min(self->outboxBytes, self->outbox.front().size());
            self->outbox.pop_front();
            if (!self->outbox.empty()) self->Write();
        });
    }

    std::shared_ptr<RelayWebSockets::Impl> relay;
    websocket::stream<TlsStream> socket;
    AccountUser account;
    std::string address;
    beast::flat_buffer buffer;
    std::deque<std::string> outbox;
    std::size_t outboxBytes = 0;
    bool closing = false;  // on the connection's executor
    // Is 0 before Open returns and after Ended. Atomic because the connection's executor and the
    // room strands read it.
    std::atomic<int> relayId = 0;  // written on the lobby strand
    bool profileHeld = false;      // on the lobby strand
};

// Refuses an upgrade: without a valid login, on another protocol version, or over the address's cap.
void Refuse(WebSocketUpgrade&& upgrade, http::status status) {
    auto stream = std::make_shared<TlsStream>(std::move(upgrade.stream));
    auto response = std::make_shared<http::response<http::string_body>>(status, upgrade.request.version());
    response->set(http::field::content_type, "application/json");
    response->body() = status == http::status::unauthorized        ? "{\"error\":\"unauthorized\"}"
                       : status == http::status::too_many_requests ? "{\"error\":\"too many connections\"}"
                                                                   : "{\"error\":\"bad request\"}";
    response->keep_alive(false);
    response->prepare_payload();
    http::async_write(*stream, *response, [stream, response](beast::error_code, std::size_t) {
        beast::get_lowest_layer(*stream).close();
    });
}

}  // namespace

RelayWebSockets::RelayWebSockets(asio::io_context& context, OnlineRelay::Settings settings,
                                 OnlineRelay::Accounts accounts, int connectionsPerAddress)
    : impl(std::make_shared<Impl>(context, std::move(settings), std::move(accounts), connectionsPerAddress)) {
    // Posted because the timer belongs to the strand. Impl's own constructor could not start it:
    // weak_from_this is empty until the shared pointer exists.
    asio::post(*impl->strand, [impl = impl] { impl->Tick(); });
}

RelayWebSockets::~RelayWebSockets() {
    if (impl->context.stopped()) {
        // Connections the context still holds keep the rest alive past the context's services.
        impl->timer.reset();
        impl->strand.reset();
        std::lock_guard lock(impl->strandsMutex);
        impl->roomStrands.clear();
        return;
    }
    // The context may still be running handlers, so the timer is cancelled on its own strand.
    asio::post(*impl->strand, [weak = std::weak_ptr<Impl>(impl)] {
        if (auto self = weak.lock(); self && self->timer) self->timer->cancel();
    });
}

std::map<std::string, int> RelayWebSockets::HeldProfiles() const {
    std::lock_guard lock(impl->profilesMutex);
    std::map<std::string, int> held;
    for (const auto& [id, entry] : impl->profiles) held[id] = entry.connections;
    return held;
}

WebSocketHandler RelayWebSockets::Handler() {
    return [impl = impl](WebSocketUpgrade&& upgrade) {
        // The cap is checked last, so an upgrade refused for its login or target takes no place in
        // the address's count.
        if (!upgrade.account) return Refuse(std::move(upgrade), http::status::unauthorized);
        if (!OnlineRelay::AcceptsTarget(std::string_view(upgrade.request.target().data(), upgrade.request.target().size())))
            return Refuse(std::move(upgrade), http::status::bad_request);
        beast::error_code ec;
        const auto peer = beast::get_lowest_layer(upgrade.stream).socket().remote_endpoint(ec);
        // A peer that is already gone has no endpoint; such connections share one count under the
        // empty address.
        std::string address = ec ? std::string() : peer.address().to_string();
        if (!impl->TakeAddress(address)) return Refuse(std::move(upgrade), http::status::too_many_requests);
        auto request = std::make_shared<UpgradeRequest>(std::move(upgrade.request));
        auto session =
            std::make_shared<RelaySession>(impl, std::move(upgrade.stream), *upgrade.account, std::move(address));
        // From here the pending accept holds the session, as the local pointer ends with this
        // call.
        session->Accept(request);
    };
}

}  // namespace KagiroRacing::Service
