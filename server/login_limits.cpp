/*
 * Limits login and sign-up attempts with token buckets that refill over time. An attempt costs one
 * token, and a login needs one from its address and one from its pair of id and address. A
 * successful login gets back the pair's token only. Each limit has its own lock and a cap on its
 * keys.
 */
#include "server/login_limits.h"

#include <algorithm>

namespace KagiroRacing::Service {

AttemptLimit::AttemptLimit(double burstIn, std::chrono::duration<double> refillIn, std::size_t keysIn)
    : burst(burstIn), refill(refillIn), keys(keysIn) {}

double AttemptLimit::Refilled(const Bucket& bucket, Clock::time_point now) const {
    // With a refill of 60 seconds, 2 tokens become 3.5 after 90. A clock reading before the last
    // update adds nothing.
    const double gained = std::chrono::duration<double>(now - bucket.updated) / refill;
    return std::min(burst, bucket.tokens + std::max(0.0, gained));
}

void AttemptLimit::MakeRoom(Clock::time_point now) {
    // A full bucket equals a new one, so dropping it forgets nothing. If none is full, the fullest
    // goes, losing the least.
    std::erase_if(buckets, [&](const auto& entry) { return Refilled(entry.second, now) >= burst; });
    if (buckets.size() < keys) return;
    auto fullest = std::max_element(buckets.begin(), buckets.end(), [&](const auto& a, const auto& b) {
        return Refilled(a.second, now) < Refilled(b.second, now);
    });
    buckets.erase(fullest);
}

bool AttemptLimit::Take(std::string_view key, Clock::time_point now) {
    std::lock_guard lock(mutex);
    auto it = buckets.find(std::string(key));
    if (it == buckets.end()) {
        if (buckets.size() >= keys) MakeRoom(now);
        it = buckets.emplace(std::string(key), Bucket{burst, now}).first;
    }
    Bucket& bucket = it->second;
    bucket.tokens = Refilled(bucket, now);
    bucket.updated = now;
    // A refusal costs nothing, so retrying does not delay the refill.
    if (bucket.tokens < 1) return false;
    bucket.tokens -= 1;
    return true;
}

void AttemptLimit::Give(std::string_view key, Clock::time_point now) {
    std::lock_guard lock(mutex);
    auto it = buckets.find(std::string(key));
    // A key without a bucket already counts as full.
    if (it == buckets.end()) return;
    it->second.tokens = std::min(burst, Refilled(it->second, now) + 1);
    it->second.updated = now;
}

std::size_t AttemptLimit::Keys() {
    std::lock_guard lock(mutex);
    return buckets.size();
}

LoginLimits::LoginLimits()
    : perId(PerIdBurst, PerIdRefill, MaxKeys),
      perAddress(PerAddressBurst, PerAddressRefill, MaxKeys),
      signUps(SignUpBurst, SignUpRefill, MaxKeys) {}

std::string LoginLimits::PairKey(std::string_view id, std::string_view address) {
    std::string key(address);
    key += '\n';
    // Ids differing only in ASCII case share a bucket.
    for (char c : id) key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return key;
}

bool LoginLimits::Allow(std::string_view id, std::string_view address) {
    // Comes first, so a refused address leaves the pair's token unspent.
    if (!perAddress.Take(address)) return false;
    return perId.Take(PairKey(id, address));
}

void LoginLimits::Succeeded(std::string_view id, std::string_view address) {
    perId.Give(PairKey(id, address));
}

bool LoginLimits::AllowSignUp(std::string_view address) {
    return signUps.Take(address);
}

}  // namespace KagiroRacing::Service
