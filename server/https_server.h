#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "server/service_router.h"
#include "server/web_socket_upgrade.h"

namespace boost::asio {
class io_context;
}

namespace KagiroRacing::Service {

// The service's HTTPS front: TLS on 127.0.0.1 only, HTTP/1.1 with keep-alive, requests read
// header first so each path (and login) gets its own body limit, answered by the router on worker
// threads. Asynchronous on a few I/O threads; every connection runs on its own strand.
class HttpsServer {
public:
    struct Settings {
        int port = 0;  // 0: a free port
        std::string certificatePem;
        std::string keyPem;
        int threads = 4;
        // Threads answering reads, changes, logins and sign-ups.
        int readThreads = 4;
        int changeThreads = 32;
        int loginThreads = 4;
        int signUpThreads = 2;
        // Bytes of ghost uploads and ghost replies held at once; more wait their turn unread.
        std::size_t ghostBytesInFlight = 256u * 1024 * 1024;
        // Connections one client address may hold at once; more are closed when they come.
        int connectionsPerAddress = 128;
    };

    HttpsServer(ServiceRouter& router, ServiceState& state, Settings settings);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Takes the upgrade requests on ServiceRouter::WebSocketPath; set before Listen.
    void SetWebSocketHandler(WebSocketHandler handler);

    // Binds 127.0.0.1:port; false with `error` when it cannot.
    bool Listen(std::string& error);
    int Port() const;

    // Serves until Stop (or SIGINT/SIGTERM); returns once every thread has ended.
    void Run();
    // Safe from any thread and from a signal's handler thread.
    void Stop();

    boost::asio::io_context& Context();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace KagiroRacing::Service
