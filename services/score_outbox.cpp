/*
 * Queues race reports per account and writes the queue through to the key-value store on each
 * change. A sender takes Oldest, then calls Remove once it is delivered, or Refused when IsRefusal
 * holds for the reply status. The refusal count lives in memory only and belongs to one item at a
 * time.
 */
#include "services/score_outbox.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/store/key_value_store.h"

namespace KagiroRacing {

namespace {

bool Same(const PendingScore& a, const PendingScore& b) {
    return a.account == b.account && a.path == b.path && a.json == b.json;
}

}  // namespace

ScoreOutbox ReportOutbox::Read(const engine::KeyValueStore& store) {
    const std::string text = store.Get(StoreKey, "{}");
    ScoreOutbox read;
    if (!engine::Json::TryFromJson(text, read)) {
        engine::Log::Warning("The stored report outbox cannot be read; starting with an empty one");
        return {};
    }
    return read;
}

bool ReportOutbox::Store(engine::KeyValueStore& store) const {
    store.Set(StoreKey, engine::Json::ToJson(outbox));
    return store.Save();
}

void ReportOutbox::Append(PendingScore item, engine::KeyValueStore& store) {
    outbox.items.push_back(std::move(item));
    Store(store);
}

// The pointer refers into the item list, so an Append or Remove may invalidate it.
const PendingScore* ReportOutbox::Oldest(const std::string& account) const {
    for (const PendingScore& item : outbox.items)
        if (item.account == account) return &item;
    return nullptr;
}

bool ReportOutbox::Remove(const PendingScore& item, engine::KeyValueStore& store) {
    auto it = std::find_if(outbox.items.begin(), outbox.items.end(),
                           [&](const PendingScore& other) { return Same(other, item); });
    if (it == outbox.items.end()) return false;
    outbox.items.erase(it);
    Store(store);
    return true;
}

bool ReportOutbox::Refused(const PendingScore& item, engine::KeyValueStore& store) {
    // Only refusals of the same item in a row add up: A, A, B leaves the count at 1, for B.
    if (refusals > 0 && Same(refused, item)) {
        refusals += 1;
    } else {
        refused = item;
        refusals = 1;
    }
    if (refusals < MaxRefusals) return false;
    // Logged before Remove, because item may refer to the very element that Remove erases.
    engine::Log::Warning("Race report " + item.path + " refused by the service " + std::to_string(refusals) +
                         " times; given up");
    refusals = 0;
    Remove(item, store);
    return true;
}

bool ReportOutbox::IsRefusal(long status) {
    return status >= 400 && status < 500 && status != 401 && status != 403 && status != 408 && status != 429;
}

}  // namespace KagiroRacing
