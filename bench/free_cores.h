// How many of the machine's cores the benchmark could use just now, for reading its frame times: a fixed
// piece of arithmetic on as many threads as there are cores, against the same on one thread. A quiet machine
// shows about its core count; a shared host that lends its cores elsewhere (steal time) shows fewer, and a
// software renderer's frames slow down with it.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

inline double FreeCores() {
    const auto spin = [] {
        volatile double x = 1.0;
        for (int i = 0; i < 3'000'000; ++i) x = x * 1.0000001 + 1e-9;
    };
    const auto ms = [](auto&& work) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    };
    double one = ms(spin);
    one = std::min(one, ms(spin));
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    const double all = ms([&] {
        std::vector<std::thread> threads;
        for (unsigned k = 0; k < n; ++k) threads.emplace_back(spin);
        for (std::thread& t : threads) t.join();
    });
    return all > 0.0 ? static_cast<double>(n) * one / all : static_cast<double>(n);
}
