#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/service_records.h"

namespace KagiroRacing::Service {

// A failure of the store itself (disk, database): the request it served is answered 500.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the service reads from its store: accounts, sessions, races, boards and ghosts. Account ids
// are matched without regard to case; an account's StoredAccount comes without tokens and singles
// (sessions and totals are records of their own).
class StoreReads {
public:
    virtual ~StoreReads() = default;

    virtual std::optional<StoredAccount> Account(std::string_view id) = 0;
    virtual std::optional<StoredAccount> AccountOfSession(std::string_view tokenDigest) = 0;
    // With its lap reports.
    virtual std::optional<StoredRace> Race(std::string_view raceId) = 0;
    // The owner's finished, normal races on a circuit and lap count, fastest first (ties in the
    // order they were registered), at most `limit`.
    virtual std::vector<ScoreRow> Board(std::string_view owner, std::string_view track, int laps, int limit) = 0;
    // An account's five-lap totals on a circuit, fastest first.
    virtual std::vector<ScoreRow> Totals(std::string_view account, std::string_view track) = 0;
    virtual std::optional<GhostLap> Ghost(std::string_view account, std::string_view track) = 0;
    // The kept ghost's duration, without its poses.
    virtual std::optional<float> GhostDuration(std::string_view account, std::string_view track) = 0;
    // The best lap kept for a circuit; 0 without one.
    virtual double TrackBest(std::string_view track) = 0;
};

// One change: everything done through it is kept together or not at all. Its reads see what it
// wrote.
class StoreChange : public StoreReads {
public:
    virtual void AddAccount(const StoredAccount& account) = 0;
    virtual void SetProfile(std::string_view account, std::string_view team, int skin) = 0;
    virtual void SetControls(std::string_view account, std::string_view controls) = 0;
    // Keeps the newest `keep` sessions of the account.
    virtual void AddSession(std::string_view account, std::string_view tokenDigest, int keep) = 0;
    virtual void RemoveSession(std::string_view tokenDigest) = 0;

    // Keeps the owner's newest `keep` races (with their reports).
    virtual void AddRace(const StoredRace& race, int keep) = 0;
    virtual void AddLap(std::string_view raceId, const LapReport& report) = 0;
    // Saves state, rank, seconds, normal and finished of a kept race.
    virtual void EndRace(const StoredRace& race) = 0;
    // The circuit's best lap becomes `seconds` when it has none or a slower one.
    virtual void OfferTrackBest(std::string_view track, double seconds) = 0;

    // The account's totals on a circuit become these rows, in this order.
    virtual void SetTotals(std::string_view account, std::string_view track, const std::vector<ScoreRow>& rows) = 0;
    // Stores the account's ghost for its circuit in place of the one kept; then, while the account's
    // ghosts hold more than `posesKept` poses, drops its oldest other ghost.
    virtual void PutGhost(std::string_view account, const GhostLap& ghost, std::size_t posesKept) = 0;
};

// The service's store. Reads may run on any thread at once and see committed changes only; a
// change is committed (on disk, for a store that has one) before Change returns true, and a change
// never holds up reads. An embedded database is one implementation; a database server could be
// another.
class ServiceStore {
public:
    virtual ~ServiceStore() = default;

    // Runs `read` against the committed state.
    virtual void Read(const std::function<void(StoreReads&)>& read) = 0;
    // Runs `change` and commits what it did. False (with `error`) when the store failed: then
    // nothing of it was kept. A StoreError thrown by `change` drops that change only.
    virtual bool Change(const std::function<void(StoreChange&)>& change, std::string& error) = 0;
};

}  // namespace KagiroRacing::Service
