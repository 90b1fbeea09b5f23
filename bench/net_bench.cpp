// Loopback costs of the net layer: what one Pump costs the main thread, and round trips.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "engine/net/http.h"
#include "engine/net/tls_trust.h"
#include "engine/net/web_socket.h"
#include "tests/engine/net/test_certificates.h"
#include "tests/engine/net/test_servers.h"

namespace {

using namespace engine;

void Trust() {
    TlsTrust::SetExtraCaFile(test::Certificates().caFile.string());
}

void WaitDone(const HttpRequestHandle& request) {
    while (!request->Done()) Http::Pump();
}

// One HTTPS GET of 1 KiB on a kept-alive connection, pumped until done.
void BM_HttpsRoundTrip(benchmark::State& state) {
    Trust();
    test::TestHttpServer server;
    std::string url = server.Url(false) + "/big?bytes=1024";
    WaitDone(Http::Send("GET", url, {}, {}, 10));  // opens the connection
    for (auto _ : state) {
        auto request = Http::Send("GET", url, {}, {}, 10);
        WaitDone(request);
        if (!request->Succeeded()) state.SkipWithError(request->Error().c_str());
    }
}
BENCHMARK(BM_HttpsRoundTrip)->Unit(benchmark::kMicrosecond);

// The main thread's cost of one Pump while 16 transfers wait for their replies.
void BM_PumpWithTransfersWaiting(benchmark::State& state) {
    Trust();
    test::TestHttpServer server;
    std::vector<HttpRequestHandle> requests;
    for (int i = 0; i < 16; ++i)
        requests.push_back(Http::Send("GET", server.Url(false) + "/slow", {}, {}, 30));
    auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < settle) Http::Pump();  // connected, requests sent
    for (auto _ : state) Http::Pump();
    for (auto& request : requests) request->Cancel();
}
BENCHMARK(BM_PumpWithTransfersWaiting)->Unit(benchmark::kMicrosecond);

// One 256-byte text message to a wss echo server and back, drained by Poll.
void BM_WebSocketEcho(benchmark::State& state) {
    Trust();
    test::TestWebSocketServer server;
    WebSocket socket;
    socket.Connect(server.Url(true) + "/ws");
    while (!socket.IsOpen() && socket.State() != WebSocketState::Closed) socket.Poll();
    std::string text(256, 'a');
    for (auto _ : state) {
        socket.SendText(text);
        bool received = false;
        while (!received && socket.State() == WebSocketState::Open)
            for (const WebSocketEvent& event : socket.Poll())
                received |= event.type == WebSocketEventType::Message;
        if (!received) state.SkipWithError("connection lost");
    }
}
BENCHMARK(BM_WebSocketEcho)->Unit(benchmark::kMicrosecond);

}  // namespace
