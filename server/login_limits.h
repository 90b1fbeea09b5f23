#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace KagiroRacing::Service {

// Attempts per key as a bucket: `burst` at once, then one more every `refill`. Keys whose bucket
// is full again are forgotten once more than `keys` are held. Thread-safe.
class AttemptLimit {
public:
    using Clock = std::chrono::steady_clock;

    AttemptLimit(double burst, std::chrono::duration<double> refill, std::size_t keys);

    // Takes one attempt; false when the key has none left.
    bool Take(std::string_view key, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point updated;
    };

    double Refilled(const Bucket& bucket, Clock::time_point now) const;

    double burst;
    std::chrono::duration<double> refill;
    std::size_t keys;
    std::mutex mutex;
    std::unordered_map<std::string, Bucket> buckets;
};

// Login attempts: per account id (in any case) and per client address.
class LoginLimits {
public:
    static constexpr double PerIdBurst = 10;
    static constexpr std::chrono::seconds PerIdRefill{6};
    static constexpr double PerAddressBurst = 30;
    static constexpr std::chrono::seconds PerAddressRefill{2};

    LoginLimits();
    // Takes an attempt of both; false when either has none left.
    bool Allow(std::string_view id, std::string_view address);

private:
    AttemptLimit perId;
    AttemptLimit perAddress;
};

}  // namespace KagiroRacing::Service
