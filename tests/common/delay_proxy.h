/*
 * Simulates network latency between a local client and server. An accept thread opens one onward
 * connection per client and sets up two independent directions, each with a reader thread that
 * stamps chunks with a due time and a writer thread that sends them when due, joined by a queue.
 * The proxy's mutex guards the stop flag and the lists of sockets, links and threads while
 * connections are being added. Destruction first wakes blocked threads, then joins them, and only
 * then closes the sockets.
 */
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace KagiroRacing::Testing {

// A TCP proxy on 127.0.0.1 to another local port: whatever one side sends reaches the other `delay`
// later, in the chunks it was read in. It adds no batching of its own (TCP_NODELAY on both legs).
class DelayProxy {
public:
    DelayProxy(int targetPort, std::chrono::milliseconds delay) : target(targetPort), delay(delay) {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The address leaves the port at zero, so the system picks a free one, which is read back
        // below. If bind or listen fails, no thread starts and Port() stays 0.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        threads.emplace_back([this] { Accept(); });
    }
    ~DelayProxy() {
        {
            // Setting the flag under the lock splits connections cleanly: those already registered
            // are shut down here, and later ones see the flag and get no forwarding threads.
            std::lock_guard lock(mutex);
            stopping = true;
            for (int fd : sockets) ::shutdown(fd, SHUT_RDWR);
        }
        ::shutdown(listener, SHUT_RDWR);
        for (auto& link : links) link->ready.notify_all();
        for (std::thread& t : threads) t.join();
        // Closed only after the joins, so no thread can still use a descriptor number that the
        // system has handed out again.
        for (int fd : sockets) ::close(fd);
        ::close(listener);
    }
    int Port() const { return port; }

private:
    struct Chunk {
        std::chrono::steady_clock::time_point due;
        std::vector<char> bytes;  // empty: the sending side has ended
    };
    // One direction of one connection.
    struct Link {
        // Separate from the proxy's mutex, so traffic in one direction does not hold up the
        // others.
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Chunk> chunks;
    };

    static void NoDelay(int fd) {
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    void Accept() {
        for (;;) {
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0) return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(target));
            std::lock_guard lock(mutex);
            // Both sockets are listed before connecting, so the destructor closes them even when
            // the connection fails.
            sockets.push_back(client);
            sockets.push_back(server);
            if (stopping || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::shutdown(client, SHUT_RDWR);
                continue;
            }
            NoDelay(client);
            NoDelay(server);
            Forward(client, server);
            Forward(server, client);
        }
    }

    // Called under the lock.
    void Forward(int from, int to) {
        links.push_back(std::make_unique<Link>());
        // The Link lives on the heap, so this pointer stays valid when the vector of links grows.
        Link* link = links.back().get();
        threads.emplace_back([this, from, link] {
            std::vector<char> buffer(65536);
            for (;;) {
                const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
                // The due time counts from the read, so delays overlap instead of adding up: with
                // a 50 ms delay, chunks read at 0 and 10 ms fall due at 50 and 60 ms. At end of
                // stream or on an error the chunk stays empty and serves as the end mark.
                Chunk chunk{std::chrono::steady_clock::now() + delay, {}};
                if (n > 0) chunk.bytes.assign(buffer.begin(), buffer.begin() + n);
                {
                    std::lock_guard hold(link->mutex);
                    link->chunks.push_back(std::move(chunk));
                }
                link->ready.notify_one();
                if (n <= 0) return;
            }
        });
        threads.emplace_back([this, to, link] {
            for (;;) {
                Chunk chunk;
                {
                    std::unique_lock hold(link->mutex);
                    // The predicate takes the proxy's mutex while holding the link's. Code that
                    // locks both must keep this order, or it can deadlock.
                    link->ready.wait(hold, [&] { return !link->chunks.empty() || Stopping(); });
                    // Empty here means the proxy is stopping. Chunks still queued are handled
                    // first, so destruction may wait for their due times.
                    if (link->chunks.empty()) return;
                    chunk = std::move(link->chunks.front());
                    link->chunks.pop_front();
                }
                std::this_thread::sleep_until(chunk.due);
                // The end of the stream is delayed like data, and only the write side is closed,
                // so the opposite direction can still deliver.
                if (chunk.bytes.empty()) {
                    ::shutdown(to, SHUT_WR);
                    return;
                }
                for (std::size_t sent = 0; sent < chunk.bytes.size();) {
                    // send may take only part of the chunk, hence the loop. MSG_NOSIGNAL turns a
                    // closed peer into an error return instead of a SIGPIPE that would end the
                    // process.
                    const ssize_t n = ::send(to, chunk.bytes.data() + sent, chunk.bytes.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) return;
                    sent += static_cast<std::size_t>(n);
                }
            }
        });
    }

    bool Stopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    const int target;
    // Applied once per direction, so a request and its reply together take at least twice this.
    const std::chrono::milliseconds delay;
    int listener = -1;
    int port = 0;
    std::mutex mutex;
    bool stopping = false;
    std::vector<int> sockets;
    std::vector<std::unique_ptr<Link>> links;
    std::vector<std::thread> threads;
};

}  // namespace KagiroRacing::Testing
