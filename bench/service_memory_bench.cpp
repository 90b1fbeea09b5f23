// The local service's resident memory through hostile clients, on 127.0.0.1: each attack's peak
// and what is still held two seconds after it. KAGIRO_SERVICE_BINARY picks another build.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/service_bench_client.h"

namespace {

using namespace ServiceBench;

// Reads one field of the process's status in /proc, so it works on Linux only. The field name
// needs its colon: for "VmRSS:   2048 kB" the rest of the line is parsed, stol skips the blanks
// and stops before the unit, giving 2048. The result is 0 when the process has gone or the field
// is absent.
long StatusKiB(const LocalService& service, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(service.Pid()) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    return 0;
}

// Runs `count` clients at once, each on a thread of its own.
void AtOnce(int count, const std::function<void(int)>& client) {
    // Each thread gets its own copy of the function, but whatever that captured by reference is
    // shared. This holds because all threads are joined before the return.
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back(client, i);
    for (std::thread& thread : threads) thread.join();
}

std::string Token(Client& client, const std::string& id) {
    return Register(client, id);
}

// A body of empty arrays, `bytes` long.
std::string EmptyArrays(std::size_t bytes) {
    // Each round adds three characters and the end adds three more, closing the list without a
    // trailing comma. A target of 10 gives "[[],[],[]]".
    std::string body = "[";
    while (body.size() + 4 < bytes) body += "[],";
    return body + "[]]";
}

std::string Request(const std::string& method, const std::string& path, const std::string& headers,
                    std::size_t length) {
    // Builds only the head. Extra headers must each end in \r\n because Content-Length follows
    // directly, and the announced length is independent of what the caller then sends.
    return method + " " + Api + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// One attack: the peak resident memory during it and what is held after, in MB, with the
// resident memory before.
void Measure(benchmark::State& state, const std::function<void(LocalService&)>& prepare,
             const std::function<void(LocalService&)>& attack) {
    // Every call gets a fresh service, so memory held after one attack can't raise the starting
    // figure of the next.
    LocalService service;
    if (!service.Start()) {
        state.SkipWithError("the service did not start");
        return;
    }
    // Accounts and stored data are made here, before the first reading, so they count in before_mb
    // and not as part of the attack.
    prepare(service);
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long before = StatusKiB(service, "VmRSS:");
        // The peak starts again from here.
        std::ofstream("/proc/" + std::to_string(service.Pid()) + "/clear_refs") << "5";
        std::atomic<bool> done{false};
        long peak = 0;
        // Only the sampler touches peak while it runs. The main thread reads it after the join, so
        // the plain long needs no lock.
        std::thread sampler([&] {
            while (!done) {
                peak = std::max(peak, StatusKiB(service, "VmRSS:"));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        attack(service);
        done = true;
        sampler.join();
        // The kernel's own mark catches spikes that fall between two samples 20 ms apart.
        peak = std::max(peak, StatusKiB(service, "VmHWM:"));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        state.counters["before_mb"] = before / 1024.0;
        state.counters["peak_mb"] = peak / 1024.0;
        // Read before the check client connects, so that connection's memory is not in the figure.
        state.counters["after_mb"] = StatusKiB(service, "VmRSS:") / 1024.0;
        Client check(service);
        // Becomes 1 when the service still answers a plain request after the attack, otherwise 0.
        state.counters["answering"] = check.Send(http::verb::get, "/online/version") == 200;
    }
}

void Nothing(LocalService&) {}

// 64 upgrades without a login, each announcing and sending a 32 MiB body.
void BM_UpgradeBodies(benchmark::State& state) {
    Measure(state, Nothing, [](LocalService& service) {
        AtOnce(64, [&](int) {
            // The requests go out with Write because Send would wait for a reply and sets its own
            // headers. In total the 64 clients offer 2 GiB.
            Client client(service);
            const std::string head = Request(
                "GET", "/online/ws", "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
                32u * 1024 * 1024);
            if (!client.Write(head)) return;
            const std::string chunk(1024 * 1024, 'x');
            // The condition does the sending, so the loop body is empty. It stops early once the
            // service closes the connection.
            for (int i = 0; i < 32 && client.Write(chunk); ++i) {
            }
        });
    });
}
BENCHMARK(BM_UpgradeBodies)->Iterations(1)->Unit(benchmark::kMillisecond);

// 32 bodies of 1 MiB of empty arrays to "/best-run" without a session, then 32 of 32 MiB with one.
void BM_EmptyArrayBodies(benchmark::State& state, bool session) {
    // Lives outside Measure because the first function fills it and the second reads it. Without a
    // session the entries stay empty, and Send then leaves the Authorization header out.
    std::vector<std::string> tokens(32);
    Measure(
        state,
        [&](LocalService& service) {
            if (!session) return;
            for (int i = 0; i < 32; ++i) {
                Client client(service, "127.0.6." + std::to_string(i + 1));
                tokens[i] = Token(client, "arrays_" + std::to_string(i));
            }
        },
        [&](LocalService& service) {
            // One body is built before the threads start and shared by them, 64 bytes below the
            // full 1 or 32 MiB.
            const std::string body = EmptyArrays(session ? 32u * 1024 * 1024 - 64 : 1024 * 1024 - 64);
            AtOnce(32, [&](int i) {
                Client client(service);
                client.Send(http::verb::post, "/best-run", body, tokens[i]);
            });
        });
}
BENCHMARK_CAPTURE(BM_EmptyArrayBodies, no_session, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EmptyArrayBodies, session, true)->Iterations(1)->Unit(benchmark::kMillisecond);

// 32 legal uploads of the largest ghost at once, from 32 accounts.
void BM_LargestGhostUploads(benchmark::State& state) {
    std::vector<std::string> tokens(32);
    // Bodies are made during preparation, so the uploads start close together and not staggered by
    // building about 13 MB of text each.
    std::vector<std::string> bodies(32);
    Measure(
        state,
        [&](LocalService& service) {
            for (int i = 0; i < 32; ++i) {
                Client client(service, "127.0.7." + std::to_string(i + 1));
                const std::string id = "uploader_" + std::to_string(i);
                tokens[i] = Token(client, id);
                bodies[i] = GhostBody(id, "kagiro", 180002);
            }
        },
        [&](LocalService& service) {
            std::atomic<int> taken{0};
            AtOnce(32, [&](int i) {
                Client client(service);
                taken += client.Send(http::verb::post, "/best-run", bodies[i], tokens[i]) == 200;
            });
            // The peak means something only if all 32 ghosts were accepted, so a single refusal
            // makes the result an error.
            if (taken != 32) state.SkipWithError("an upload was not taken");
        });
}
BENCHMARK(BM_LargestGhostUploads)->Iterations(1)->Unit(benchmark::kMillisecond);

// 64 requests of the largest ghost whose replies are never read, held 5 s.
void BM_UnreadGhostReplies(benchmark::State& state) {
    std::string token;
    Measure(
        state,
        [&](LocalService& service) {
            Client client(service);
            token = Token(client, "ghost_keeper");
            client.Send(http::verb::post, "/best-run", GhostBody("ghost_keeper", "kagiro", 180002), token);
        },
        [&](LocalService& service) {
            // Held by pointer because a Client can't be moved when the vector grows. They all stay
            // connected through the wait and close when the attack returns, before the after
            // figure is taken.
            std::vector<std::unique_ptr<Client>> clients;
            for (int i = 0; i < 64; ++i) {
                clients.push_back(std::make_unique<Client>(service));
                // Only Write is used, so the replies pile up on the service's side and in the
                // socket buffers.
                clients.back()->Write(std::string("GET ") + Api + "/ghost5?track=kagiro HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                      "Authorization: Bearer " + token + "\r\n\r\n");
            }
            std::this_thread::sleep_for(std::chrono::seconds(5));
        });
}
BENCHMARK(BM_UnreadGhostReplies)->Iterations(1)->Unit(benchmark::kMillisecond);

// 300 logins with ids of 1 MB from 10 addresses.
void BM_LongIdLogins(benchmark::State& state) {
    Measure(state, Nothing, [](LocalService& service) {
        const std::string id(1000 * 1000, 'a');
        AtOnce(10, [&](int a) {
            Client client(service, "127.0.8." + std::to_string(a + 1));
            // Each of the ten addresses sends the same 30 ids, a million letters followed by 0 to
            // 29, one after another on its connection.
            for (int n = 0; n < 30; ++n)
                client.Send(http::verb::post, "/login",
                            R"({"id":")" + id + std::to_string(n) + R"(","password":"x-pass","native":true})");
        });
    });
}
BENCHMARK(BM_LongIdLogins)->Iterations(1)->Unit(benchmark::kMillisecond);

// Seven two-pose ghosts with a 20 MB colour text, one account.
void BM_LongColourGhosts(benchmark::State& state) {
    std::string token;
    Measure(
        state,
        [&](LocalService& service) {
            Client client(service);
            token = Token(client, "colour_sender");
        },
        [&](LocalService& service) {
            // Seven uploads over six circuits: kagiro comes twice, so two requests of the same
            // account compete for one circuit.
            const char* tracks[] = {"kagiro", "silverstone", "monaco", "monza", "spa", "interlagos", "kagiro"};
            // Shared by all threads, but GhostBody copies it into each body, so about 140 MB of
            // colour text is sent in total. Two poses keep the rest of the body small.
            const std::string colour(20 * 1000 * 1000, 'E');
            AtOnce(7, [&](int i) {
                Client client(service);
                client.Send(http::verb::post, "/best-run", GhostBody("colour_sender", tracks[i], 2, colour), token);
            });
        });
}
BENCHMARK(BM_LongColourGhosts)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
