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

#include "bench/service_bench_client.h"
#include "engine/io/json.h"
#include "tests/common/local_service.h"

namespace {

using namespace ServiceBench;
using Clock = std::chrono::steady_clock;

// Sums the sizes of the files directly in the service's folder whose names start with the state
// file's name, so files that extend that name count as part of the store. Names containing
// ".imported" are left out, and subfolders are not entered.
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
    // Returning at once matters: with no service listening, the Client constructors below would
    // throw.
    if (!service.Start()) {
        state.SkipWithError("the service did not start");
        return;
    }
    constexpr int Writers = 50;
    constexpr int Readers = 8;
    std::vector<std::string> tokens;
    for (int i = 0; i < Writers; ++i) {
        // Each writer signs up from an address of its own (sign-ups are limited per address).
        Client setup(service, "127.0.2." + std::to_string(i + 1));
        tokens.push_back(Register(setup, "writer_" + std::to_string(i)));
    }
    // All eight readers share the first writer's session, so the session they read belongs to an
    // account that is being written to at the same time.
    const std::string readToken = tokens.front();

    for (auto _ : state) {
        // Everything from here on is made anew for each iteration and captured by reference in the
        // threads, so both groups must be joined before the iteration ends.
        std::atomic<bool> stop{false};
        std::atomic<long> writes{0};
        std::atomic<long> failures{0};
        // One list per thread, sized up front. Each thread appends only to its own list, so no
        // lock is needed, and the lists are merged after the joins.
        std::vector<std::vector<double>> readTimes(Readers);
        std::vector<std::vector<double>> writeTimes(Writers);
        std::vector<std::thread> threads;
        for (int w = 0; w < Writers; ++w)
            threads.emplace_back([&, w] {
                Client client(service);
                // The number in the layout name grows with each request, so a writer never sends
                // the same value twice in a row.
                for (long n = 0; !stop; ++n) {
                    const auto start = Clock::now();
                    const int status = client.Send(http::verb::post, "/controls",
                                                   R"({"controls":"layout-)" + std::to_string(n) + R"("})",
                                                   tokens[w]);
                    // Recorded whatever the status, so failed requests are part of the latencies
                    // too. The failures counter tells how many there were, over reads and writes
                    // together.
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
        // Writes made during the lead-in are subtracted later. With 400 counted here and 2800 at
        // the stop, 2400 writes fall in the window, or about 800 a second over 3 s.
        const long writesBefore = writes;
        std::this_thread::sleep_for(std::chrono::seconds(3));
        stop = true;
        // Taken right after the stop and before the joins, so waiting for the last requests in
        // flight does not lengthen the window.
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        const long writesDuring = writes - writesBefore;
        for (std::thread& thread : readers) thread.join();
        for (std::thread& thread : threads) thread.join();
        std::vector<double> reads;
        for (const auto& times : readTimes) reads.insert(reads.end(), times.begin(), times.end());
        // Unlike the write rate, the write latencies also cover the lead-in, because the lists
        // start with the first request of each writer.
        std::vector<double> changes;
        for (const auto& times : writeTimes) changes.insert(changes.end(), times.begin(), times.end());
        // The benchmark uses manual time, so the reported duration is this window, without the
        // lead-in and the joins.
        state.SetIterationTime(seconds);
        state.counters["reads_per_s"] = static_cast<double>(reads.size()) / seconds;
        state.counters["read_p99_ms"] = Percentile(reads, 0.99);
        state.counters["writes_per_s"] = static_cast<double>(writesDuring) / seconds;
        state.counters["write_p99_ms"] = Percentile(changes, 0.99);
        state.counters["failures"] = static_cast<double>(failures);
    }
}
// Each capture starts a service of its own. One iteration is the whole measurement, since the
// counters are plain values that a second pass would overwrite.
BENCHMARK_CAPTURE(BM_ReadsBesideFiftyWriters, version, std::string("/online/version"))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadsBesideFiftyWriters, session, std::string("/session"))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One write (a controls change) once the store holds 100 MB of ghosts and races.
void BM_WriteWithHundredMegabyteStore(benchmark::State& state) {
    LocalService service;
    if (!service.Start()) {
        state.SkipWithError("the service did not start");
        return;
    }
    const char* tracks[] = {"kagiro", "silverstone", "monaco", "monza", "spa", "interlagos"};
    {
        // The account number sets the id, the source address and the ghost length together:
        // account 0 sends 180002 poses, account 1 sends 180001, each account 1/16 s shorter than
        // the one before.
        int account = 0;
        // Longest ghosts first (fastest first, so each one is kept), over accounts and circuits.
        for (int upload = 0; StoreBytes(service) < 100u * 1024 * 1024 && upload < 120; ++account) {
            const std::string id = "filler_" + std::to_string(account);
            Client setup(service, "127.0.3." + std::to_string(account + 1));
            const std::string token = Register(setup, id);
            for (const char* track : tracks) {
                setup.Send(http::verb::post, "/best-run", GhostBody(id, track, 180002 - account), token);
                ++upload;
            }
        }
    }
    // This client and its account are made after the filling, so the timed requests run on a fresh
    // connection that is already open, without handshake cost.
    Client client(service);
    const std::string token = Register(client, "timed_writer");
    std::vector<double> times;
    long n = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const int status = client.Send(http::verb::post, "/controls",
                                       R"({"controls":"layout-)" + std::to_string(n++) + R"("})", token);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // A failed write marks the whole result as an error, so its time can't pass for a normal
        // one.
        if (status != 200) state.SkipWithError("a write failed");
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    // Measured again after the writes. It shows the size really reached, which the upload cap may
    // have kept below 100.
    state.counters["store_mb"] = static_cast<double>(StoreBytes(service)) / (1024.0 * 1024.0);
    // With the 50 iterations registered below, p50 is the 26th smallest time and p99 is index 49,
    // the slowest write.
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
    // Sign-ups and timed logins share this one connection, so no login includes a handshake.
    Client client(service);
    if (known)
        for (int i = 0; i < Ids; ++i) Register(client, "login_" + std::to_string(i));
    int n = 0;
    for (auto _ : state) {
        // The ids cycle through 0 to 9. The ten iterations registered below use each id once; more
        // would try ids again and bring the per-id limits into play.
        const std::string id = (known ? "login_" : "nobody_") + std::to_string(n++ % Ids);
        const auto start = Clock::now();
        const int status = client.Send(http::verb::post, "/login",
                                       R"({"id":")" + id + R"(","password":"wrong-pass","native":true})");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Anything other than 401, such as a limit's refusal or a broken connection, would be
        // timing a different path, so it turns the result into an error.
        if (status != 401) state.SkipWithError("a login was not refused as a wrong password");
    }
}
// The two captures are meant to be read side by side: a clear gap between them would show that the
// answer time depends on whether the id exists.
BENCHMARK_CAPTURE(BM_LoginAnswerTime, known_id, true)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoginAnswerTime, unknown_id, false)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// An owner's login answer time beside 120 connections signing up from addresses of their own.
void BM_OwnerLoginBesideSignUps(benchmark::State& state) {
    LocalService service;
    if (!service.Start()) {
        state.SkipWithError("the service did not start");
        return;
    }
    Client owner(service);
    Register(owner, "login_owner");
    constexpr int SignUps = 120;
    std::atomic<bool> stop{false};
    std::atomic<long> made{0};
    std::atomic<long> refused{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < SignUps; ++c)
        threads.emplace_back([&, c] {
            Client client(service, "127.0.5." + std::to_string(c + 1));
            // Sign-ups follow each other without a pause. Thread and request number make each id
            // unique, as in flood_7_3, so none is turned down as a duplicate.
            for (int n = 0; !stop; ++n) {
                const int status = client.Send(http::verb::post, "/register",
                                               R"({"id":"flood_)" + std::to_string(c) + "_" + std::to_string(n) +
                                                   R"(","password":"flood-pass","native":true})");
                // A limit's refusal does not end the thread, so the pressure continues. Only a
                // failed exchange does, because the connection is of no more use. Other statuses
                // go uncounted.
                if (status == 200) ++made;
                else if (status == 429) ++refused;
                else if (status == 0) return;
            }
        });
    // Gives the sign-up threads time to connect and build up load before the first login is timed.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> times;
    long failed = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const int status = owner.Send(http::verb::post, "/login",
                                      R"({"id":"login_owner","password":"bench-pass","native":true})");
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        // Adds one for each login that was not accepted. Its time still enters the list, so the
        // latencies should be read together with owner_refused.
        failed += status != 200;
        // Lies after SetIterationTime, so the pause spaces the logins out without adding to the
        // reported time.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Must come before the joins, as the threads leave their loops only on this flag or on a
    // failed exchange. The counters below are read once they have all ended.
    stop = true;
    for (std::thread& thread : threads) thread.join();
    state.counters["login_p50_ms"] = Percentile(times, 0.5);
    // Fraction 1.0 selects the last sorted value, the slowest login.
    state.counters["login_max_ms"] = Percentile(times, 1.0);
    state.counters["owner_refused"] = static_cast<double>(failed);
    state.counters["signups_made"] = static_cast<double>(made);
    state.counters["signups_refused"] = static_cast<double>(refused);
}
BENCHMARK(BM_OwnerLoginBesideSignUps)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The owner logs in with the right password while another address keeps guessing the id.
void BM_OwnerLoginWhileGuessed(benchmark::State& state) {
    LocalService service;
    if (!service.Start()) {
        state.SkipWithError("the service did not start");
        return;
    }
    Client owner(service);
    // The right password used in the loop is the one Register sets, so the two strings must stay
    // the same.
    Register(owner, "guessed_owner");
    std::atomic<bool> stop{false};
    std::atomic<long> guesses{0};
    std::thread guesser([&] {
        Client client(service, "127.0.0.2");
        while (!stop) {
            if (client.Send(http::verb::post, "/login",
                            R"({"id":"guessed_owner","password":"wrong-pass","native":true})") == 0)
                return;
            // Counts every answered guess, including those a limit refuses. The 50 ms pause holds
            // the rate to at most about 20 a second.
            ++guesses;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long refused = 0;
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        const int status = owner.Send(http::verb::post, "/login",
                                      R"({"id":"guessed_owner","password":"bench-pass","native":true})");
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        refused += status != 200;
        // Nine logins with this pause stretch over at least 4.5 s, and the guessing continues
        // between them.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    stop = true;
    guesser.join();
    state.counters["owner_refused"] = static_cast<double>(refused);
    state.counters["login_max_ms"] = Percentile(times, 1.0);
    state.counters["guesses"] = static_cast<double>(guesses);
}
BENCHMARK(BM_OwnerLoginWhileGuessed)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
