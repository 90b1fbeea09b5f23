/*
 * Collects durations in milliseconds per area and condenses them into a JSON report. Begin stores
 * a start time and End turns it into a sample, while Frame and Add supply a known duration.
 * Everything sits in one mutex-guarded state, and Build sorts copies of the lists, so samples stay
 * until Reset.
 */
#include "online/online_metrics.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <numeric>

#include "engine/io/json.h"

namespace KagiroRacing {

KAGIRO_JSON_RECORD(OnlineMetrics::Stat, area, count, mean, p50, p95, p99, max)
KAGIRO_JSON_RECORD(OnlineMetrics::Report, stats, gpu, width, height)

namespace {

// There is one start slot per area, so a second Begin of an area before its End replaces the first
// start.
struct Samples {
    std::mutex mutex;
    std::array<std::chrono::steady_clock::time_point, OnlineMetrics::AreaCount> starts{};
    std::array<std::vector<double>, OnlineMetrics::AreaCount> lists;
};

Samples& State() {
    static Samples samples;
    return samples;
}

}  // namespace

const char* OnlineMetrics::Name(Area area) {
    // Must follow the order of Area, whose value is the index, and hold AreaCount entries.
    static const char* names[] = {"Frame", "Receive", "Tick", "Publish", "Accept", "Contact", "Crew"};
    const int i = static_cast<int>(area);
    return i >= 0 && i < AreaCount ? names[i] : "";
}

void OnlineMetrics::Begin(Area area) {
    Samples& s = State();
    std::lock_guard lock(s.mutex);
    s.starts[static_cast<int>(area)] = std::chrono::steady_clock::now();
}

void OnlineMetrics::End(Area area) {
    // Read before taking the lock, so waiting for it is not measured.
    const auto now = std::chrono::steady_clock::now();
    Samples& s = State();
    std::lock_guard lock(s.mutex);
    const int i = static_cast<int>(area);
    s.lists[i].push_back(std::chrono::duration<double, std::milli>(now - s.starts[i]).count());
}

void OnlineMetrics::Frame(float dt) {
    Add(Area::Frame, static_cast<double>(dt) * 1000.0);
}

void OnlineMetrics::Add(Area area, double milliseconds) {
    Samples& s = State();
    std::lock_guard lock(s.mutex);
    s.lists[static_cast<int>(area)].push_back(milliseconds);
}

void OnlineMetrics::Reset() {
    Samples& s = State();
    std::lock_guard lock(s.mutex);
    // Start times stay, so a scope open across the reset still records its full length.
    for (auto& list : s.lists) list.clear();
}

double OnlineMetrics::At(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0.0;
    const size_t n = sorted.size();
    // The index is cut off, not interpolated: 10 samples at 0.95 give 9 * 0.95 = 8.55, so index 8,
    // the second largest; q = 1 gives the largest.
    const size_t index = std::min(n - 1, static_cast<size_t>(static_cast<double>(n - 1) * q));
    return sorted[index];
}

OnlineMetrics::Report OnlineMetrics::Build(const std::string& gpu, int width, int height) {
    Report report;
    report.gpu = gpu;
    report.width = width;
    report.height = height;
    Samples& s = State();
    std::lock_guard lock(s.mutex);
    for (int i = 0; i < AreaCount; ++i) {
        std::vector<double> sorted = s.lists[i];
        std::sort(sorted.begin(), sorted.end());
        // An area without samples still gets its row, with zeros.
        Stat stat;
        stat.area = Name(static_cast<Area>(i));
        stat.count = static_cast<int>(sorted.size());
        stat.mean = sorted.empty() ? 0.0 : std::accumulate(sorted.begin(), sorted.end(), 0.0) / sorted.size();
        stat.p50 = At(sorted, 0.5);
        stat.p95 = At(sorted, 0.95);
        stat.p99 = At(sorted, 0.99);
        stat.max = At(sorted, 1.0);
        report.stats.push_back(stat);
    }
    return report;
}

std::string OnlineMetrics::ReportJson(const std::string& gpu, int width, int height) {
    engine::JsonValue tree;
    engine::json_detail::Write(tree, Build(gpu, width, height));
    return tree.dump(2);
}

}  // namespace KagiroRacing
