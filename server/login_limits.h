#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace KagiroRacing::Service {

// Attempts per key as a bucket: `burst` at once, then one more every `refill`. Keys whose bucket
// is full again are forgotten once `keys` are held; past that the fullest bucket makes room, so
// the table never holds more than `keys`. Thread-safe.
class AttemptLimit {
public:
    using Clock = std::chrono::steady_clock;

    AttemptLimit(double burst, std::chrono::duration<double> refill, std::size_t keys);

    // Takes one attempt; false when the key has none left.
    bool Take(std::string_view key, Clock::time_point now = Clock::now());
    // Gives back an attempt taken (one that should not have counted).
    void Give(std::string_view key, Clock::time_point now = Clock::now());
    std::size_t Keys();

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point updated;
    };

    double Refilled(const Bucket& bucket, Clock::time_point now) const;
    void MakeRoom(Clock::time_point now);

    double burst;
    std::chrono::duration<double> refill;
    std::size_t keys;
    std::mutex mutex;
    std::unordered_map<std::string, Bucket> buckets;
};

// Login attempts per client address, and per account id (in any case) from that address: a
// guesser runs out of attempts for an id on its own address only, never the owner on another.
// A right password gives its attempt of the id back. Sign-ups are limited per address.
class LoginLimits {
public:
    static constexpr double PerIdBurst = 10;
    static constexpr std::chrono::seconds PerIdRefill{6};
    static constexpr double PerAddressBurst = 30;
    static constexpr std::chrono::seconds PerAddressRefill{2};
    static constexpr double SignUpBurst = 30;
    static constexpr std::chrono::seconds SignUpRefill{2};
    static constexpr std::size_t MaxKeys = 100000;

    LoginLimits();
    // Takes an attempt of both; false when either has none left.
    bool Allow(std::string_view id, std::string_view address);
    // The attempt of Allow had the right password.
    void Succeeded(std::string_view id, std::string_view address);
    bool AllowSignUp(std::string_view address);

private:
    static std::string PairKey(std::string_view id, std::string_view address);

    AttemptLimit perId;
    AttemptLimit perAddress;
    AttemptLimit signUps;
};

}  // namespace KagiroRacing::Service
