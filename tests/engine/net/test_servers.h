#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine::test {

enum class ServerTls { None, Trusted, WrongHost, Untrusted };

// A blocking server on 127.0.0.1 at a free port: one thread accepts, one thread per connection.
// Stop() wakes and joins them all.
class LoopbackServer {
public:
    explicit LoopbackServer(ServerTls tls);
    virtual ~LoopbackServer();

    int Port() const { return port; }
    // "https://127.0.0.1:port" (or http, wss, ws).
    std::string Url(bool webSocket) const;
    void Stop();

protected:
    virtual void Serve(boost::asio::ip::tcp::socket& socket) = 0;
    boost::asio::ssl::context* TlsContext() { return tls.get(); }
    // Waits up to `ms` or until Stop(); false when stopped.
    bool Sleep(int ms);
    bool Stopping() const { return stopping; }
    void Start();
    // The receive buffer of every connection accepted from now on (before any is made).
    void SetReceiveBuffer(int bytes);

private:
    void AcceptLoop();

    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor acceptor;
    std::unique_ptr<boost::asio::ssl::context> tls;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptThread;
    std::mutex mutex;
    std::condition_variable stopped;
    std::vector<std::thread> connections;
    std::vector<int> liveSockets;
};

struct RecordedRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

// Routes: /echo (the body back, X-Echo-Method header), /slow (replies after 3 s),
// /big?bytes=N[&chunked=1], /status?code=N (body {"ok":true}), /redirect (302 to /echo).
class TestHttpServer : public LoopbackServer {
public:
    explicit TestHttpServer(ServerTls tls = ServerTls::Trusted);
    ~TestHttpServer() override;
    RecordedRequest LastRequest();
    int RequestCount();

protected:
    void Serve(boost::asio::ip::tcp::socket& socket) override;

private:
    template <class Stream>
    void ServeHttp(Stream& stream);

    std::mutex recordMutex;
    RecordedRequest last;
    int count = 0;
};

// Echoes every message with its kind. Text commands: "close CODE REASON" closes with that status;
// "send N" answers with one text message of N bytes. Records the handshake headers, pings seen
// and the close status the client sent.
class TestWebSocketServer : public LoopbackServer {
public:
    struct Options {
        bool stallHandshake = false;        // accept TCP, then never answer
        bool requireAuthorization = false;  // decline the upgrade with 401 without one
        bool record = false;                // keep every received message, answer none
        int receiveBufferBytes = 0;         // a small TCP receive buffer, so a stalled reader stalls the sender
    };
    explicit TestWebSocketServer(ServerTls tls = ServerTls::Trusted);
    TestWebSocketServer(ServerTls tls, Options options);
    ~TestWebSocketServer() override;

    std::map<std::string, std::string> HandshakeHeaders();
    std::string HandshakeTarget();
    std::string LastMessage();
    int PingCount() const { return pings; }
    int ClientCloseStatus() const { return clientCloseStatus; }
    int Connections() const { return connectionCount; }
    int OpenConnections() const { return openConnections; }
    // While held, the server reads nothing more (with Options::record).
    void HoldReads(bool hold) { holding = hold; }
    // The server reads until it has read `messages` in all, then nothing more (with Options::record):
    // a message sent after this call is read before the hold whichever thread runs first.
    void HoldReadsAfter(int messages) { holdAfter = messages; }
    std::vector<std::string> Messages();

protected:
    void Serve(boost::asio::ip::tcp::socket& socket) override;

private:
    template <class Stream>
    void ServeWebSocket(Stream& stream);

    Options options;
    std::mutex recordMutex;
    std::map<std::string, std::string> handshake;
    std::string target;
    std::string lastMessage;
    std::vector<std::string> messages;
    std::atomic<bool> holding{false};
    std::atomic<int> holdAfter{-1};
    std::atomic<int> messagesRead{0};
    std::atomic<int> pings{0};
    std::atomic<int> clientCloseStatus{0};
    std::atomic<int> connectionCount{0};
    std::atomic<int> openConnections{0};
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

}  // namespace engine::test
