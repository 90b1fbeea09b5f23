#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace KagiroRacing {

// Timing samples of the online loop, one list per area, and their report. Recording exists only in
// builds with ONLINE_PROFILE; elsewhere every recording call compiles to nothing.
class OnlineMetrics {
public:
    enum class Area : std::int32_t { Frame = 0, Receive = 1, Tick = 2, Publish = 3, Accept = 4, Contact = 5, Crew = 6 };
    static constexpr int AreaCount = 7;
    static const char* Name(Area area);

    struct Stat {
        std::string area;
        int count = 0;
        double mean = 0.0;
        double p50 = 0.0;
        double p95 = 0.0;
        double p99 = 0.0;
        double max = 0.0;
    };
    struct Report {
        std::vector<Stat> stats;
        std::string gpu;
        int width = 0;
        int height = 0;
    };

    static void Begin(Area area);
    static void End(Area area);
    static void Frame(float dt);
    static void Reset();
    // Adds one sample in milliseconds (what End records).
    static void Add(Area area, double milliseconds);

    // The sorted sample at index min(n - 1, trunc((n - 1) q)); 0 without samples.
    static double At(const std::vector<double>& sorted, double q);
    static Report Build(const std::string& gpu, int width, int height);
    // The report, pretty-printed.
    static std::string ReportJson(const std::string& gpu = "", int width = 0, int height = 0);
};

#ifdef ONLINE_PROFILE
class OnlineMetricScope {
public:
    explicit OnlineMetricScope(OnlineMetrics::Area a) : area(a) { OnlineMetrics::Begin(area); }
    ~OnlineMetricScope() { OnlineMetrics::End(area); }
    OnlineMetricScope(const OnlineMetricScope&) = delete;
    OnlineMetricScope& operator=(const OnlineMetricScope&) = delete;

private:
    OnlineMetrics::Area area;
};
#define ONLINE_METRIC_SCOPE(area) ::KagiroRacing::OnlineMetricScope onlineMetricScope_(area)
#define ONLINE_METRIC_FRAME(dt) ::KagiroRacing::OnlineMetrics::Frame(dt)
#else
#define ONLINE_METRIC_SCOPE(area) ((void)0)
#define ONLINE_METRIC_FRAME(dt) ((void)0)
#endif

}  // namespace KagiroRacing
