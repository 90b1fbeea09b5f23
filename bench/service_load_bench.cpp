// The local service under load, on 127.0.0.1: reads beside 50 writers, and one write with a
// 100 MB store. KAGIRO_SERVICE_BINARY picks another build of the service to compare with.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/json.h"
#include "tests/common/local_service.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using KagiroRacing::Testing::LocalService;

constexpr const char* Api = "/games/kagiro-racing/api";

// One keep-alive HTTPS connection, requests one after another.
class Client {
public:
    explicit Client(const LocalService& service) : tls(ssl::context::tls_client), stream(io, tls) {
        tls.load_verify_file(service.CertFile().string());
        stream.set_verify_mode(ssl::verify_peer);
        tcp::resolver resolver(io);
        beast::get_lowest_layer(stream).connect(resolver.resolve("127.0.0.1", std::to_string(service.Port())));
        stream.handshake(ssl::stream_base::client);
    }

    // The status (0 on a failed exchange) and the body.
    int Send(http::verb method, const std::string& path, const std::string& body = {},
             const std::string& token = {}, std::string* reply = nullptr) {
        http::request<http::string_body> request(method, std::string(Api) + path, 11);
        request.set(http::field::host, "127.0.0.1");
        request.keep_alive(true);
        if (!token.empty()) request.set(http::field::authorization, "Bearer " + token);
        if (method == http::verb::post) {
            request.set(http::field::content_type, "application/json");
            request.body() = body;
        }
        request.prepare_payload();
        beast::error_code ec;
        http::write(stream, request, ec);
        if (ec) return 0;
        http::response_parser<http::string_body> parser;
        parser.body_limit(256 * 1024 * 1024);
        http::read(stream, buffer, parser, ec);
        if (ec) return 0;
        if (reply) *reply = parser.get().body();
        return parser.get().result_int();
    }

private:
    asio::io_context io;
    ssl::context tls;
    beast::ssl_stream<beast::tcp_stream> stream;
    beast::flat_buffer buffer;
};

std::string Register(Client& client, const std::string& id) {
    std::string reply;
    client.Send(http::verb::post, "/register", R"({"id":")" + id + R"(","password":"bench-pass","native":true})",
                {}, &reply);
    std::optional<engine::JsonValue> tree = engine::Json::Parse(reply);
    if (!tree || !tree->is_object()) return {};
    std::string token = tree->value("sessionToken", "");
    client.Send(http::verb::post, "/profile", R"({"team":"压测车队","skin":1})", token);
    return token;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

std::uintmax_t StoreBytes(const LocalService& service) {
    std::uintmax_t total = 0;
    const std::string name = service.StateFile().filename().string();
    for (const auto& entry : std::filesystem::directory_iterator(service.Folder())) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(name, 0) == 0 && file.find(".imported") == std::string::npos && entry.is_regular_file())
            total += entry.file_size();
    }
    return total;
}

// Requests a second and p99 latency of reads from 8 clients while 50 accounts keep writing.
void BM_ReadsBesideFiftyWriters(benchmark::State& state, const std::string& readPath) {
    LocalService service;
    if (!service.Start()) {
        state.SkipWithError("the service did not start");
        return;
    }
    constexpr int Writers = 50;
    constexpr int Readers = 8;
    std::vector<std::string> tokens;
    {
        Client setup(service);
        for (int i = 0; i < Writers; ++i) tokens.push_back(Register(setup, "writer_" + std::to_string(i)));
    }
    const std::string readToken = tokens.front();

    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<long> writes{0};
        std::atomic<long> failures{0};
        std::vector<std::vector<double>> readTimes(Readers);
        std::vector<std::vector<double>> writeTimes(Writers);
        std::vector<std::thread> threads;
        for (int w = 0; w < Writers; ++w)
            threads.emplace_back([&, w] {
                Client client(service);
                for (long n = 0; !stop; ++n) {
                    const auto start = Clock::now();
                    const int status = client.Send(http::verb::post, "/controls",
                                                   R"({"controls":"layout-)" + std::to_string(n) + R"("})",
                                                   tokens[w]);
                    writeTimes[w].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                    if (status == 200) ++writes;
                    else ++failures;
                }
            });
        // The writers get going before the reads are timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto began = Clock::now();
        std::vector<std::thread> readers;
        for (int r = 0; r < Readers; ++r)
            readers.emplace_back([&, r] {
                Client client(service);
                while (!stop) {
                    const auto start = Clock::now();
                    if (client.Send(http::verb::get, readPath, {}, readToken) != 200) ++failures;
                    readTimes[r].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                }
            });
        const long writesBefore = writes;
        std::this_thread::sleep_for(std::chrono::seconds(3));
        stop = true;
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        const long writesDuring = writes - writesBefore;
        for (std::thread& thread : readers) thread.join();
        for (std::thread& thread : threads) thread.join();
        std::vector<double> reads;
        for (const auto& times : readTimes) reads.insert(reads.end(), times.begin(), times.end());
        std::vector<double> changes;
        for (const auto& times : writeTimes) changes.insert(changes.end(), times.begin(), times.end());
        state.SetIterationTime(seconds);
        state.counters["reads_per_s"] = static_cast<double>(reads.size()) / seconds;
        state.counters["read_p99_ms"] = Percentile(reads, 0.99);
        state.counters["writes_per_s"] = static_cast<double>(writesDuring) / seconds;
        state.counters["write_p99_ms"] = Percentile(changes, 0.99);
        state.counters["failures"] = static_cast<double>(failures);
    }
}
BENCHMARK_CAPTURE(BM_ReadsBesideFiftyWriters, version, std::string("/online/version"))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadsBesideFiftyWriters, session, std::string("/session"))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The JSON of a "/best-run" body with a ghost of `count` poses.
std::string GhostBody(const std::string& owner, const std::string& track, int count) {
    std::string poses;
    poses.reserve(static_cast<std::size_t>(count) * 80);
    for (int i = 0; i < count; ++i) {
        if (i > 0) poses += ',';
        const double t = i / 16.0;
        poses += R"({"t":)" + std::to_string(t) + R"(,"yaw":1.25,"position":{"x":)" + std::to_string(i % 977) +
                 R"(.5,"y":0.25,"z":-)" + std::to_string(i % 613) + ".75}}";
    }
    const double duration = (count - 1) / 16.0;
    return R"({"track":")" + track + R"(","ghost":{"version":2,"team":1,"track":")" + track + R"(","owner":")" +
           owner + R"(","duration":)" + std::to_string(duration) + R"(,"recordSeconds":)" +
           std::to_string(duration) + R"(,"liveryName":"压测车队","bodyColor":"#E1E1D4","accentColor":"#202020","poses":[)" +
           poses + "]}}";
}

// One write (a controls change) once the store holds 100 MB of ghosts and races.
void BM_WriteWithHundredMegabyteStore(benchmark::State& state) {
    LocalService service;
    if (!service.Start()) {
        state.SkipWithError("the service did not start");
        return;
    }
    const char* tracks[] = {"kagiro", "silverstone", "monaco", "monza", "spa", "interlagos"};
    {
        Client setup(service);
        int account = 0;
        // Longest ghosts first (fastest first, so each one is kept), over accounts and circuits.
        for (int upload = 0; StoreBytes(service) < 100u * 1024 * 1024 && upload < 120; ++account) {
            const std::string id = "filler_" + std::to_string(account);
            const std::string token = Register(setup, id);
            for (const char* track : tracks) {
                setup.Send(http::verb::post, "/best-run", GhostBody(id, track, 180002 - account), token);
                ++upload;
            }
        }
    }
    Client client(service);
    const std::string token = Register(client, "timed_writer");
    std::vector<double> times;
    long n = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const int status = client.Send(http::verb::post, "/controls",
                                       R"({"controls":"layout-)" + std::to_string(n++) + R"("})", token);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (status != 200) state.SkipWithError("a write failed");
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    state.counters["store_mb"] = static_cast<double>(StoreBytes(service)) / (1024.0 * 1024.0);
    state.counters["write_p50_ms"] = Percentile(times, 0.5);
    state.counters["write_p99_ms"] = Percentile(times, 0.99);
}
BENCHMARK(BM_WriteWithHundredMegabyteStore)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

// The answer time of a wrong login for a known id and for an unknown one (ten of each, one try
// per id so the limits stay out of it).
void BM_LoginAnswerTime(benchmark::State& state, bool known) {
    LocalService service;
    if (!service.Start()) {
        state.SkipWithError("the service did not start");
        return;
    }
    constexpr int Ids = 10;
    Client client(service);
    if (known)
        for (int i = 0; i < Ids; ++i) Register(client, "login_" + std::to_string(i));
    int n = 0;
    for (auto _ : state) {
        const std::string id = (known ? "login_" : "nobody_") + std::to_string(n++ % Ids);
        const auto start = Clock::now();
        const int status = client.Send(http::verb::post, "/login",
                                       R"({"id":")" + id + R"(","password":"wrong-pass","native":true})");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (status != 401) state.SkipWithError("a login was not refused as a wrong password");
    }
}
BENCHMARK_CAPTURE(BM_LoginAnswerTime, known_id, true)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoginAnswerTime, unknown_id, false)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
