#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "services/api_records.h"

namespace engine {
class KeyValueStore;
}

namespace KagiroRacing {

// The persistent outbox of race reports under "KagiroScoreOutbox", with the refusal count of the item
// being sent. Every change is stored and flushed at once, so a report survives a crash or a kill.
class ReportOutbox {
public:
    static constexpr std::string_view StoreKey = "KagiroScoreOutbox";
    // A report the service has refused this many times running is given up.
    static constexpr int MaxRefusals = 3;

    ScoreOutbox outbox;

    // The stored outbox; empty when absent or unreadable.
    static ScoreOutbox Read(const engine::KeyValueStore& store);
    void Restore(const engine::KeyValueStore& store) {
        outbox = Read(store);
        refusals = 0;
    }
    // Writes and flushes; false when the store could not be written (the items stay in memory).
    bool Store(engine::KeyValueStore& store) const;

    void Append(PendingScore item, engine::KeyValueStore& store);
    // The oldest item of an account, null when it has none.
    const PendingScore* Oldest(const std::string& account) const;
    bool HasItemsOf(const std::string& account) const { return Oldest(account) != nullptr; }
    // Removes the first item equal to `item`; false when none is left.
    bool Remove(const PendingScore& item, engine::KeyValueStore& store);

    // The item's send succeeded or failed without a refusal: its refusal count starts over.
    void ClearRefusals() { refusals = 0; }
    // The service refused the oldest item of its account; true when the item is now given up (removed).
    bool Refused(const PendingScore& item, engine::KeyValueStore& store);

    // A reply status by which the service refuses a report for good: a client error other than a
    // missing or stale login (401, 403), a time-out (408) or a throttle (429), which may pass later.
    static bool IsRefusal(long status);

private:
    int refusals = 0;
    PendingScore refused;
};

}  // namespace KagiroRacing
