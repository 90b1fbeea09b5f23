#include "server/login_limits.h"

#include <algorithm>

namespace KagiroRacing::Service {

AttemptLimit::AttemptLimit(double burstIn, std::chrono::duration<double> refillIn, std::size_t keysIn)
    : burst(burstIn), refill(refillIn), keys(keysIn) {}

double AttemptLimit::Refilled(const Bucket& bucket, Clock::time_point now) const {
    const double gained = std::chrono::duration<double>(now - bucket.updated) / refill;
    return std::min(burst, bucket.tokens + std::max(0.0, gained));
}

bool AttemptLimit::Take(std::string_view key, Clock::time_point now) {
    std::lock_guard lock(mutex);
    if (buckets.size() >= keys)
        std::erase_if(buckets, [&](const auto& entry) { return Refilled(entry.second, now) >= burst; });
    auto [it, added] = buckets.try_emplace(std::string(key), Bucket{burst, now});
    Bucket& bucket = it->second;
    bucket.tokens = Refilled(bucket, now);
    bucket.updated = now;
    if (bucket.tokens < 1) return false;
    bucket.tokens -= 1;
    return true;
}

LoginLimits::LoginLimits()
    : perId(PerIdBurst, PerIdRefill, 100000), perAddress(PerAddressBurst, PerAddressRefill, 100000) {}

bool LoginLimits::Allow(std::string_view id, std::string_view address) {
    std::string lower(id);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!perAddress.Take(address)) return false;
    return perId.Take(lower);
}

}  // namespace KagiroRacing::Service
