/*
 * Stands in for a network connection, so that a test can drive client code from both ends. The
 * test queues arrivals with the Push methods, which wake a thread blocked in Receive, and what the
 * client sends is kept in a list the test can copy. One mutex guards the queue, the list and the
 * two state flags. Abort is final: nothing here clears it, so a later Connect is refused.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/online_socket.h"

namespace KagiroRacing::Testing {

// A scripted socket: the test pushes what arrives and reads what was sent.
class FakeSocket : public OnlineSocket {
public:
    struct Sent {
        bool binary = false;
        std::vector<std::uint8_t> bytes;
    };

    bool connectResult = true;
    std::string url;
    Headers headers;

    bool Connect(const std::string& address, const Headers& h, std::chrono::milliseconds,
                 const engine::CancellationToken&, std::string& error) override {
        std::lock_guard lock(mutex);
        url = address;
        headers = h;
        open = connectResult && !aborted;
        if (!open) error = "refused";
        return open;
    }

    Received Receive(std::chrono::milliseconds wait) override {
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping, so a message pushed earlier is returned at
        // once. Abort is then tested before the queue, so messages still queued at that point are
        // not delivered.
        changed.wait_for(lock, wait, [&] { return !inbound.empty() || aborted; });
        if (aborted) {
            Received failed;
            failed.event = Event::Failed;
            failed.error = "aborted";
            return failed;
        }
        // A default Received means the wait ran out with nothing to deliver; it is not a failure.
        if (inbound.empty()) return {};
        Received next = std::move(inbound.front());
        inbound.pop_front();
        // A close takes its turn in the queue: messages pushed before it arrive first, and Send
        // keeps working until the close is received.
        if (next.event == Event::Closed) open = false;
        return next;
    }

    bool Send(bool binary, std::vector<std::uint8_t> bytes, std::string& error) override {
        std::lock_guard lock(mutex);
        if (!open || aborted) {
            error = "not open";
            return false;
        }
        sent.push_back({binary, std::move(bytes)});
        return true;
    }

    bool IsOpen() const override {
        std::lock_guard lock(mutex);
        return open && !aborted;
    }

    void Abort() override {
        std::lock_guard lock(mutex);
        aborted = true;
        open = false;
        changed.notify_all();
    }

    void PushText(const std::string& text) {
        Received r;
        r.event = Event::Message;
        r.data.assign(text.begin(), text.end());
        Push(std::move(r));
    }
    void PushBinary(std::vector<std::uint8_t> bytes) {
        Received r;
        r.event = Event::Message;
        r.binary = true;
        r.data = std::move(bytes);
        Push(std::move(r));
    }
    void PushClose(int status) {
        Received r;
        r.event = Event::Closed;
        r.closeStatus = status;
        Push(std::move(r));
    }
    void Push(Received r) {
        std::lock_guard lock(mutex);
        inbound.push_back(std::move(r));
        changed.notify_all();
    }
    bool Drained() const {
        // True as soon as the last message has been taken out, which may be before the receiver
        // has finished acting on it.
        std::lock_guard lock(mutex);
        return inbound.empty();
    }
    std::vector<Sent> SentMessages() const {
        // Returns a copy, so the test can look through it while another thread goes on sending.
        std::lock_guard lock(mutex);
        return sent;
    }
    bool Aborted() const {
        std::lock_guard lock(mutex);
        return aborted;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Received> inbound;
    std::vector<Sent> sent;
    bool open = false;
    bool aborted = false;
};

// Waits (at most two seconds) until the condition holds.
inline bool Eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last check after the deadline catches a condition that came true during the final sleep.
    return condition();
}

}  // namespace KagiroRacing::Testing
