/*
 * Carries JSON text between the main thread and one WebSocket whose blocking work runs on pool
 * tasks. Connect submits Run, which opens the socket, starts SendLoop and feeds received text
 * through QueueIncoming; Deliver then hands that text to the callbacks on the main thread. In the
 * other direction Send only stores text, and SendTurn picks it up. Close and Connect each raise
 * the generation, so a task or queued item of an earlier connection is recognised by its older
 * number and ignored.
 */
#include "online/online_transport.h"

#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "online/online_compression.h"

namespace KagiroRacing {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// "snapshot", "crew" or "input" for a message written with its type first (no or one blank).
std::string_view CoalescedKey(std::string_view text) {
    // The returned view points at one of these literals, not into text, so QueueIncoming may still
    // use it after moving the text away. The closing quote is checked as well, so a type such as
    // "inputs" does not pass for "input".
    for (std::string_view key : {std::string_view("snapshot"), std::string_view("crew"), std::string_view("input")}) {
        for (std::string_view head : {std::string_view("{\"type\":\""), std::string_view("{\"type\": \"")}) {
            if (StartsWith(text, head) && StartsWith(text.substr(head.size()), key) &&
                text.size() > head.size() + key.size() && text[head.size() + key.size()] == '"')
                return key;
        }
    }
    return {};
}

// The sender of a relayed input: the text between the two quotes after the first "id": key.
bool SenderId(std::string_view text, std::string& id) {
    // For {"type":"input","id":"p7"} the search resumes 5 characters on, just past "id":, and the
    // next two quotes enclose p7.
    const size_t key = text.find("\"id\":");
    if (key == std::string_view::npos) return false;
    const size_t open = text.find('"', key + 5);
    if (open == std::string_view::npos) return false;
    const size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) return false;
    id = std::string(text.substr(open + 1, close - open - 1));
    return true;
}

}  // namespace

OnlineTransport::OnlineTransport(SocketFactory socketFactory, bool sendLoop)
    : factory(std::move(socketFactory)), runSendLoop(sendLoop) {
    if (!factory) factory = MakeOnlineWebSocket;
}

OnlineTransport::~OnlineTransport() {
    // Close comes first because cancelling the token and aborting the socket is what ends the
    // loops of Run and SendLoop, which use this object.
    Close();
    pool.Shutdown();
}

std::string OnlineTransport::LastFault() const {
    std::lock_guard lock(faultMutex);
    return lastFault;
}

void OnlineTransport::SetFault(std::string fault) {
    // Faults are set by the pool tasks as well as the main thread, hence the lock. Close leaves
    // the last fault in place, so it can still be read after the connection has gone.
    std::lock_guard lock(faultMutex);
    lastFault = std::move(fault);
}

void OnlineTransport::Connect(const std::string& url, const std::string& token) {
    Close();
    const int g = generation.fetch_add(1, std::memory_order_seq_cst) + 1;
    cancel.emplace();
    socket = factory();
    OnlineSocket::Headers headers;
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    // The task holds its own reference to the socket, so it stays valid when Close resets the
    // member. The url must already contain a query, since the gzip flag is appended with "&".
    pool.Submit([this, s = socket, token = cancel->Token(), address = url + "&gzip=1", headers,
                 g](engine::CancellationToken) mutable {
        Run(std::move(s), token, std::move(address), std::move(headers), g);
    });
}

void OnlineTransport::Close() {
    // Raised before the queues are cleared: a task that still pushes an item afterwards stamps it
    // with its old number, and Deliver skips it.
    generation.fetch_add(1, std::memory_order_seq_cst);
    connected = false;
    closedPending = false;
    if (cancel) cancel->Cancel();
    if (socket) socket->Abort();
    socket.reset();
    cancel.reset();
    outgoing.Clear();
    pendingInput.TakeLatest();
    pendingSnapshot.TakeLatest();
    pendingCrew.TakeLatest();
    incoming.Clear();
    incomingState.Clear();
}

void OnlineTransport::Send(const std::string& json) {
    if (!connected) return;
    // Only the ordered queue counts towards the limit, but every kind of message is checked
    // against it. With 100 queued one more is accepted; with 101 the next Send closes the
    // connection.
    if (outgoing.Size() > OutgoingLimit) {
        SetFault("outgoing queue limit");
        Close();
        // Closed runs at the next delivery, so that no caller of Send sees the session torn down.
        closedPending = true;
        return;
    }
    auto text = std::make_shared<std::string>(json);
    // These three kinds replace their unsent predecessor, because only the newest state matters;
    // all other messages keep their order and none is dropped.
    if (StartsWith(json, "{\"type\":\"input\"")) {
        pendingInput.Exchange(std::move(text));
    } else if (StartsWith(json, "{\"type\":\"snapshot\"")) {
        pendingSnapshot.Exchange(std::move(text));
    } else if (StartsWith(json, "{\"type\":\"crew\"")) {
        pendingCrew.Exchange(std::move(text));
    } else {
        outgoing.Push(json);
    }
}

void OnlineTransport::Deliver() {
    if (closedPending) {
        closedPending = false;
        connected = false;
        if (Closed) Closed();
    }
    // Read after the pending Closed callback, so if that callback reconnects, this pass already
    // works with the new connection's number.
    const int g = generation.load(std::memory_order_seq_cst);
    for (Item& item : incoming.Drain(DeliveryPerFrame)) {
        if (item.generation != g) continue;  // left behind by a connection that is gone
        if (item.text == "@open") {
            connected = true;
            if (Opened) Opened();
        } else if (item.text == "@closed") {
            connected = false;
            if (Closed) Closed();
        } else if (Receive) {
            Receive(item.text);
        }
        if (generation.load(std::memory_order_seq_cst) != g) return;  // a callback reconnected or closed
    }
    // Coalesced texts come after the ordered batch, so an "@open" in that batch has run Opened
    // before the first snapshot is received.
    for (const std::string& key : incomingState.Keys()) {
        std::optional<Item> item = incomingState.Take(key);  // the newest text, even one stored since Keys
        if (!item || item->generation != g) continue;
        if (Receive) Receive(item->text);
        if (generation.load(std::memory_order_seq_cst) != g) return;
    }
}

void OnlineTransport::QueueIncoming(std::string text, int g) {
    const std::string_view key = CoalescedKey(text);
    if (key.empty()) {
        incoming.Push({g, std::move(text)});
        return;
    }
    if (key == "input") {
        std::string id;
        if (!SenderId(text, id)) {
            incoming.Push({g, std::move(text)});
            return;
        }
        // Each sender gets its own entry, "input" plus the id, so one car's input never overwrites
        // another's.
        incomingState.Set("input" + id, {g, std::move(text)});
        return;
    }
    incomingState.Set(std::string(key), {g, std::move(text)});
}

void OnlineTransport::OnOnlineMessage(const std::string& text) {
    QueueIncoming(text, generation.load(std::memory_order_seq_cst));
}

void OnlineTransport::OnOnlineOpen(const std::string&) {
    incoming.Push({generation.load(std::memory_order_seq_cst), "@open"});
}

void OnlineTransport::OnOnlineClosed(const std::string&) {
    incoming.Push({generation.load(std::memory_order_seq_cst), "@closed"});
}

void OnlineTransport::Run(std::shared_ptr<OnlineSocket> s, engine::CancellationToken token, std::string address,
                          OnlineSocket::Headers headers, int g) {
    std::string error;
    const bool opened = s->Connect(address, headers, std::chrono::milliseconds(ConnectLimitMs), token, error);
    // The connection was replaced while it was being opened; it is dropped without an "@open", so
    // the main thread never hears of it.
    if (opened && !Current(g)) {
        s->Abort();
        return;
    }
    if (!opened) {
        if (Current(g)) SetFault("WebSocket " + error);
    } else {
        // Queued before anything is received. A failed connect skips this but still reaches
        // "@closed" below, so Closed can come without Opened.
        incoming.Push({g, "@open"});
        if (runSendLoop)
            pool.Submit([this, s, token, g](engine::CancellationToken) { SendLoop(s, token, g); });
        while (!token.IsCancelled() && s->IsOpen()) {
            // The short wait makes the loop look at the token again about every 50 ms even when
            // the peer is silent.
            OnlineSocket::Received received = s->Receive(std::chrono::milliseconds(50));
            if (received.event == OnlineSocket::Event::Nothing) continue;
            if (received.event == OnlineSocket::Event::Closed) {
                if (Current(g)) SetFault("remote close " + std::to_string(received.closeStatus));
                break;
            }
            if (received.event == OnlineSocket::Event::Failed) {
                if (Current(g)) SetFault("WebSocket " + received.error);
                break;
            }
            if (received.data.size() > MaxMessageBytes) {
                if (Current(g)) SetFault("InvalidOperation: message larger than 65536 bytes");
                break;
            }
            if (!Current(g)) continue;
            // A binary message is a compressed one, the same convention SendTurn uses when
            // sending.
            if (received.binary) {
                std::vector<std::uint8_t> content;
                if (!OnlineCompression::Decode(received.data, content, error)) {
                    if (Current(g)) SetFault("InvalidData: " + error);
                    break;
                }
                QueueIncoming(std::string(content.begin(), content.end()), g);
            } else {
                QueueIncoming(std::string(received.data.begin(), received.data.end()), g);
            }
        }
    }
    if (Current(g)) incoming.Push({g, "@closed"});
    s->Abort();
}

void OnlineTransport::SendLoop(std::shared_ptr<OnlineSocket> s, engine::CancellationToken token, int g) {
    while (Current(g) && s->IsOpen() && !token.IsCancelled()) {
        // False means either nothing to send or a failed send. The failed send has aborted the
        // socket, so IsOpen tells the two apart.
        if (!SendTurn(*s, g)) {
            if (!s->IsOpen()) return;
            if (token.WaitFor(std::chrono::milliseconds(IdleWaitMs))) return;
        }
    }
}

bool OnlineTransport::StepSendLoop() {
    if (!socket) return false;
    return SendTurn(*socket, generation.load(std::memory_order_seq_cst));
}

bool OnlineTransport::SendTurn(OnlineSocket& s, int g) {
    std::shared_ptr<std::string> text;
    // One message per turn in fixed priority: ordered messages, then input, snapshot and crew. A
    // slot is looked at only when everything before it is empty.
    if (std::optional<std::string> next = outgoing.TryPop()) text = std::make_shared<std::string>(std::move(*next));
    if (!text) text = pendingInput.TakeLatest();
    if (!text) text = pendingSnapshot.TakeLatest();
    if (!text) text = pendingCrew.TakeLatest();
    if (!text) return false;
    std::vector<std::uint8_t> bytes(text->begin(), text->end());
    // Decided on the uncompressed size: 256 bytes go out as text, 257 are compressed and stay
    // marked binary however small they become.
    const bool binary = bytes.size() > CompressAbove;
    if (binary) bytes = OnlineCompression::Encode(bytes);
    std::string error;
    if (!s.Send(binary, std::move(bytes), error)) {
        if (Current(g)) SetFault("send " + error);
        s.Abort();
        return false;
    }
    return true;
}

}  // namespace KagiroRacing
