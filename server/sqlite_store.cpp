/*
 * Keeps the service's accounts, sessions, races, totals and ghosts in one SQLite database in
 * write-ahead-log mode. A caller of Change queues its function and sleeps; one writer thread takes
 * the queued changes in batches, runs them in one transaction with a savepoint around each,
 * commits, and then wakes the callers with their own results. Reads run on the calling thread, on
 * read-only connections taken from a pool, so they go on while a batch commits. Both sides reach
 * the tables through the same access class, which binds and steps statements cached per
 * connection. A second thread copies the log into the database file in the background, and closing
 * stops both threads before the connections go.
 */
#include "server/sqlite_store.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <unordered_map>

#include "engine/core/log.h"

namespace KagiroRacing::Service {

static_assert(std::endian::native == std::endian::little, "ghost poses are kept as little-endian floats");

namespace {

// How long a statement waits for another connection's lock before it fails as busy.
constexpr int BusyMilliseconds = 5000;
// The most changes one transaction takes. With 300 waiting, the first commit carries 256 and the
// next one the other 44, plus what has arrived meanwhile.
constexpr std::size_t MaxBatch = 256;
// Part of the stored format: with another number here, Ghost would refuse the blobs already kept,
// since their size is checked against it.
constexpr int FloatsPerPose = 5;  // t, yaw, x, y, z

// Run at each opening, so it must stay harmless on a database that already has its tables; IF NOT
// EXISTS also means that a column added here does not reach an existing table. The seq columns are
// row ids that SQLite hands out as one more than the largest in the table, which is why ordering
// by seq gives the order of insertion. No foreign keys are declared: whoever deletes a race must
// delete its laps too.
constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
    key TEXT PRIMARY KEY,
    id TEXT NOT NULL,
    team TEXT NOT NULL,
    controls TEXT NOT NULL,
    skin INTEGER NOT NULL,
    has_team INTEGER NOT NULL,
    salt TEXT NOT NULL,
    hash TEXT NOT NULL,
    iterations INTEGER NOT NULL,
    created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
    seq INTEGER PRIMARY KEY,
    digest TEXT NOT NULL UNIQUE,
    account TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_of_account ON sessions(account, seq);
CREATE TABLE IF NOT EXISTS races(
    seq INTEGER PRIMARY KEY,
    race_id TEXT NOT NULL UNIQUE,
    owner TEXT NOT NULL,
    mode TEXT NOT NULL,
    track TEXT NOT NULL,
    laps INTEGER NOT NULL,
    team TEXT NOT NULL,
    state TEXT NOT NULL,
    created TEXT NOT NULL,
    rank INTEGER NOT NULL,
    seconds REAL NOT NULL,
    normal INTEGER NOT NULL,
    finished TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS races_of_owner ON races(owner, track, laps, seconds);
CREATE INDEX IF NOT EXISTS races_by_age ON races(owner, seq);
CREATE TABLE IF NOT EXISTS laps(
    race INTEGER NOT NULL,
    lap INTEGER NOT NULL,
    seconds REAL NOT NULL,
    elapsed REAL NOT NULL,
    valid INTEGER NOT NULL,
    PRIMARY KEY(race, lap)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS track_bests(
    track TEXT PRIMARY KEY,
    seconds REAL NOT NULL);
CREATE TABLE IF NOT EXISTS totals(
    seq INTEGER PRIMARY KEY,
    account TEXT NOT NULL,
    track TEXT NOT NULL,
    team TEXT NOT NULL,
    date TEXT NOT NULL,
    rank INTEGER NOT NULL,
    laps INTEGER NOT NULL,
    lap INTEGER NOT NULL,
    seconds REAL NOT NULL);
CREATE INDEX IF NOT EXISTS totals_of_account ON totals(account, track);
CREATE TABLE IF NOT EXISTS ghosts(
    seq INTEGER PRIMARY KEY,
    account TEXT NOT NULL,
    track TEXT NOT NULL,
    version INTEGER NOT NULL,
    team INTEGER NOT NULL,
    owner TEXT NOT NULL,
    duration REAL NOT NULL,
    record_seconds REAL NOT NULL,
    livery_name TEXT NOT NULL,
    body_color TEXT NOT NULL,
    accent_color TEXT NOT NULL,
    pose_count INTEGER NOT NULL,
    poses BLOB NOT NULL,
    UNIQUE(account, track));
)sql";

// Makes the key under which accounts, and the sessions, totals and ghosts that belong to them, are
// filed: "Ana_7" and "ANA_7" both give "ana_7". Only A to Z change, whatever the locale. Writing
// and looking up must use the same rule, or rows already stored would no longer be found.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Must be called before anything else runs on the connection, because sqlite3_errmsg describes the
// latest call only. The handle is null when SQLite could not allocate it.
[[noreturn]] void Fail(sqlite3* db, std::string_view what) {
    throw StoreError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

// One database connection and its prepared statements.
struct SqliteStore::Connection {
    sqlite3* db = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> statements;  // by the text's address

    ~Connection() {
        // Statements go first: sqlite3_close refuses to close a connection that still has
        // unfinalized ones. Both calls accept null, so a connection that failed to open can be
        // destroyed as well.
        for (auto& [sql, statement] : statements) sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    // For statements without parameters or wanted rows; the text may hold several, as the schema
    // does.
    void Execute(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            // Copied before the message is freed, as SQLite allocated it and the exception
            // outlives it.
            std::string text = message ? message : sqlite3_errmsg(db);
            sqlite3_free(message);
            throw StoreError(text);
        }
    }

    // Returns the connection's one statement for this text, compiled at first use. The lookup
    // compares pointers and not characters, so the text must stay at one address for as long as
    // the connection lives: a literal or a static string. A temporary's address could be used
    // again by other SQL, which would then get the wrong statement.
    sqlite3_stmt* Prepare(const char* sql) {
        auto it = statements.find(sql);
        if (it != statements.end()) return it->second;
        sqlite3_stmt* statement = nullptr;
        // The persistent flag tells SQLite that the statement will be kept for long, so that it
        // does not take its memory from the small pool meant for short-lived ones.
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
            Fail(db, "prepare");
        // Stored only after it compiled, so a failed text is tried afresh next time.
        statements.emplace(sql, statement);
        return statement;
    }
};

namespace {

// A prepared statement with its parameters bound in order; reset when it goes.
class Query {
public:
    // Borrows the cached statement, so two live queries on one connection must not share the same
    // SQL text: the second would bind and step the first one's statement. Loops below therefore
    // declare their queries inside the body, where each is reset before the next round.
    Query(SqliteStore::Connection& connection, const char* sql)
        : db(connection.db), statement(connection.Prepare(sql)) {}
    ~Query() {
        // An unreset statement would keep its read open and hold up the end of the transaction,
        // and SQLite refuses to bind to one that is still running. An error from the last step
        // comes back here again and has already been thrown by then.
        sqlite3_reset(statement);
        // Besides clearing old values, this drops the pointer that Blob left in the statement.
        sqlite3_clear_bindings(statement);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& Text(std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as the result
        // of Lower may be passed.
        Check(sqlite3_bind_text(statement, ++bound, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Query& Int(long long value) {
        Check(sqlite3_bind_int64(statement, ++bound, value));
        return *this;
    }
    Query& Real(double value) {
        Check(sqlite3_bind_double(statement, ++bound, value));
        return *this;
    }
    Query& Blob(const void* data, std::size_t size) {
        // Not copied, unlike Text: the bytes must stay alive and unchanged until the statement has
        // run and its bindings are cleared. The literal stands in for a null pointer, which SQLite
        // would bind as NULL, and the poses column does not allow that.
        Check(sqlite3_bind_blob64(statement, ++bound, size ? data : "", size, SQLITE_STATIC));
        return *this;
    }

    // True while there is a row.
    bool Next() {
        const int result = sqlite3_step(statement);
        if (result == SQLITE_ROW) return true;
        if (result == SQLITE_DONE) return false;
        // Fail does not return, so no value is needed after it.
        Fail(db, "step");
    }
    // Steps to the end, for statements that are run for their effect.
    void Run() {
        while (Next()) {
        }
    }

    std::string TextAt(int column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        // The length is asked for after the text, since fetching the text may convert the value
        // and change its size. Building from the length keeps any zero bytes inside; NULL becomes
        // an empty string.
        return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                    : std::string();
    }
    long long IntAt(int column) { return sqlite3_column_int64(statement, column); }
    double RealAt(int column) { return sqlite3_column_double(statement, column); }
    // The view points into SQLite's own memory and ends with the next step or reset of this query,
    // so it has to be used or copied while the row is current.
    std::string_view BlobAt(int column) {
        const void* data = sqlite3_column_blob(statement, column);
        const int size = sqlite3_column_bytes(statement, column);
        return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
                    : std::string_view();
    }

private:
    void Check(int result) {
        if (result != SQLITE_OK) Fail(db, "bind");
    }

    sqlite3* db;
    sqlite3_stmt* statement;
    // Parameters count from 1, so it is raised before each bind; the calls must follow the order
    // of the question marks. A numbered parameter used twice, such as ?1, is bound once.
    int bound = 0;
};

// AccountAt reads these by position, so the two must change together. The names stand without a
// table in the join with sessions as well, so that table must not gain a column of the same name.
constexpr const char* AccountColumns = "id, team, controls, skin, has_team, salt, hash, iterations, created";

StoredAccount AccountAt(Query& query) {
    StoredAccount account;
    account.id = query.TextAt(0);
    account.team = query.TextAt(1);
    account.controls = query.TextAt(2);
    account.skin = static_cast<int>(query.IntAt(3));
    account.has_team = query.IntAt(4) != 0;
    account.password.salt = query.TextAt(5);
    account.password.hash = query.TextAt(6);
    account.password.iterations = static_cast<int>(query.IntAt(7));
    account.created = query.TextAt(8);
    return account;
}

// Everything the service reads and writes, on one connection; a reading connection is opened
// read-only, so only the writer's access can change anything.
class Access final : public StoreChange {
public:
    explicit Access(SqliteStore::Connection& connection) : connection(connection) {}

    std::optional<StoredAccount> Account(std::string_view id) override {
        // Static because Prepare keys its cache on the address: a string built anew for each call
        // would break that lookup.
        static const std::string sql = std::string("SELECT ") + AccountColumns + " FROM accounts WHERE key = ?";
        Query query(connection, sql.c_str());
        query.Text(Lower(id));
        if (!query.Next()) return std::nullopt;
        return AccountAt(query);
    }

    // The digest is matched exactly as given, without folding case. A session whose account row is
    // missing yields nothing, because the join drops it.
    std::optional<StoredAccount> AccountOfSession(std::string_view digest) override {
        static const std::string sql = std::string("SELECT ") + AccountColumns +
                                       " FROM sessions JOIN accounts ON accounts.key = sessions.account"
                                       " WHERE sessions.digest = ?";
        Query query(connection, sql.c_str());
        query.Text(digest);
        if (!query.Next()) return std::nullopt;
        return AccountAt(query);
    }

    std::optional<StoredRace> Race(std::string_view raceId) override {
        Query query(connection,
                    "SELECT seq, race_id, owner, mode, track, laps, team, state, created, rank, seconds, normal,"
                    " finished FROM races WHERE race_id = ?");
        query.Text(raceId);
        if (!query.Next()) return std::nullopt;
        StoredRace race;
        // The laps table refers to races by this row number and not by race_id.
        const long long seq = query.IntAt(0);
        race.race_id = query.TextAt(1);
        race.owner = query.TextAt(2);
        race.mode = query.TextAt(3);
        race.track = query.TextAt(4);
        race.laps = static_cast<int>(query.IntAt(5));
        race.team = query.TextAt(6);
        race.state = query.TextAt(7);
        race.created = query.TextAt(8);
        race.rank = static_cast<int>(query.IntAt(9));
        race.seconds = query.RealAt(10);
        race.normal = query.IntAt(11) != 0;
        race.finished = query.TextAt(12);
        // A second statement on the same connection, inside the same transaction, so the reports
        // belong to the same state as the race row above.
        Query laps(connection, "SELECT lap, seconds, elapsed, valid FROM laps WHERE race = ? ORDER BY lap");
        laps.Int(seq);
        while (laps.Next())
            race.reports.push_back(LapReport{static_cast<int>(laps.IntAt(0)), laps.RealAt(1), laps.RealAt(2),
                                             laps.IntAt(3) != 0});
        return race;
    }

    // The owner is compared as written in the race row, not through Lower, so it has to be passed
    // in the spelling the race was added with. The finishing time serves as the row's date, and
    // the lap field is 0 because a whole race has no single lap to name.
    std::vector<ScoreRow> Board(std::string_view owner, std::string_view track, int laps, int limit) override {
        Query query(connection,
                    "SELECT team, track, finished, rank, laps, seconds FROM races"
                    " WHERE owner = ? AND track = ? AND laps = ? AND state = 'finished' AND normal = 1"
                    " ORDER BY seconds, seq LIMIT ?");
        query.Text(owner).Text(track).Int(laps).Int(limit);
        std::vector<ScoreRow> rows;
        while (query.Next())
            rows.push_back(ScoreRow{query.TextAt(0), query.TextAt(1), query.TextAt(2),
                                    static_cast<int>(query.IntAt(3)), static_cast<int>(query.IntAt(4)), 0,
                                    query.RealAt(5)});
        return rows;
    }

    // Equal times come out in the order SetTotals inserted them, through seq.
    std::vector<ScoreRow> Totals(std::string_view account, std::string_view track) override {
        Query query(connection,
                    "SELECT team, track, date, rank, laps, lap, seconds FROM totals"
                    " WHERE account = ? AND track = ? ORDER BY seconds, seq");
        query.Text(Lower(account)).Text(track);
        std::vector<ScoreRow> rows;
        while (query.Next())
            rows.push_back(ScoreRow{query.TextAt(0), query.TextAt(1), query.TextAt(2),
                                    static_cast<int>(query.IntAt(3)), static_cast<int>(query.IntAt(4)),
                                    static_cast<int>(query.IntAt(5)), query.RealAt(6)});
        return rows;
    }

    std::optional<GhostLap> Ghost(std::string_view account, std::string_view track) override {
        Query query(connection,
                    "SELECT version, team, track, owner, duration, record_seconds, livery_name, body_color,"
                    " accent_color, pose_count, poses FROM ghosts WHERE account = ? AND track = ?");
        query.Text(Lower(account)).Text(track);
        if (!query.Next()) return std::nullopt;
        GhostLap ghost;
        ghost.version = static_cast<int>(query.IntAt(0));
        ghost.team = static_cast<int>(query.IntAt(1));
        ghost.track = query.TextAt(2);
        ghost.owner = query.TextAt(3);
        ghost.duration = static_cast<float>(query.RealAt(4));
        ghost.recordSeconds = query.RealAt(5);
        ghost.liveryName = query.TextAt(6);
        ghost.bodyColor = query.TextAt(7);
        ghost.accentColor = query.TextAt(8);
        const auto count = static_cast<std::size_t>(query.IntAt(9));
        const std::string_view bytes = query.BlobAt(10);
        // Checked before memory is set aside or copied from: each pose takes 5 floats of 4 bytes,
        // so 3 poses must be exactly 60 bytes. A mismatch fails the request instead of reading
        // past the blob.
        if (bytes.size() != count * FloatsPerPose * sizeof(float)) throw StoreError("a kept ghost is damaged");
        ghost.poses.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            float values[FloatsPerPose];
            // Copied because the blob's bytes need not be aligned for floats. The order t, yaw, x,
            // y, z must match the one PutGhost writes.
            std::memcpy(values, bytes.data() + i * sizeof values, sizeof values);
            ghost.poses[i] = GhostPose{values[0], values[1], GhostPosition{values[2], values[3], values[4]}};
        }
        return ghost;
    }

    // Spares the caller the pose blob, which at 20 bytes a pose can run to megabytes. The value
    // was a float when stored and a double holds any float exactly, so it comes back unchanged.
    std::optional<float> GhostDuration(std::string_view account, std::string_view track) override {
        Query query(connection, "SELECT duration FROM ghosts WHERE account = ? AND track = ?");
        query.Text(Lower(account)).Text(track);
        if (!query.Next()) return std::nullopt;
        return static_cast<float>(query.RealAt(0));
    }

    double TrackBest(std::string_view track) override {
        Query query(connection, "SELECT seconds FROM track_bests WHERE track = ?");
        query.Text(track);
        return query.Next() ? query.RealAt(0) : 0.0;
    }

    // The lower-case key is the primary key, so an id that differs from a stored one only in case
    // breaks the constraint and throws, which drops the whole change. The id itself keeps its
    // spelling for display.
    void AddAccount(const StoredAccount& account) override {
        Query query(connection,
                    "INSERT INTO accounts(key, id, team, controls, skin, has_team, salt, hash, iterations, created)"
                    " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        query.Text(Lower(account.id))
            .Text(account.id)
            .Text(account.team)
            .Text(account.controls)
            .Int(account.skin)
            .Int(account.has_team)
            .Text(account.password.salt)
            .Text(account.password.hash)
            .Int(account.password.iterations)
            .Text(account.created)
            .Run();
    }

    // Also marks the account as having chosen a team. As with SetControls, an unknown account
    // matches no row and raises no error, so the caller must have looked it up.
    void SetProfile(std::string_view account, std::string_view team, int skin) override {
        Query query(connection, "UPDATE accounts SET team = ?, skin = ?, has_team = 1 WHERE key = ?");
        query.Text(team).Int(skin).Text(Lower(account)).Run();
    }

    void SetControls(std::string_view account, std::string_view controls) override {
        Query query(connection, "UPDATE accounts SET controls = ? WHERE key = ?");
        query.Text(controls).Text(Lower(account)).Run();
    }

    void AddSession(std::string_view account, std::string_view digest, int keep) override {
        const std::string key = Lower(account);
        // A digest that is already there is replaced: the old row goes and the new one gets a
        // fresh seq, making it the newest session.
        Query add(connection, "INSERT OR REPLACE INTO sessions(digest, account) VALUES(?, ?)");
        add.Text(digest).Text(key).Run();
        // The inner query picks the newest sessions to keep, and rows older than the smallest of
        // them go. With seqs 4, 7 and 9 and a limit of 2, it picks 9 and 7, the smallest is 7, and
        // 4 is deleted. With fewer sessions than the limit, the smallest is the oldest one and
        // nothing goes.
        Query trim(connection,
                   "DELETE FROM sessions WHERE account = ?1 AND seq <"
                   " (SELECT MIN(seq) FROM (SELECT seq FROM sessions WHERE account = ?1 ORDER BY seq DESC LIMIT ?2))");
        trim.Text(key).Int(keep).Run();
    }

    void RemoveSession(std::string_view digest) override {
        Query query(connection, "DELETE FROM sessions WHERE digest = ?");
        query.Text(digest).Run();
    }

    // The owner is stored as given, and Board and the trimming below compare it in that same form.
    // A race_id already in use breaks the UNIQUE rule and throws.
    void AddRace(const StoredRace& race, int keep) override {
        Query query(connection,
                    "INSERT INTO races(race_id, owner, mode, track, laps, team, state, created, rank, seconds,"
                    " normal, finished) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        query.Text(race.race_id)
            .Text(race.owner)
            .Text(race.mode)
            .Text(race.track)
            .Int(race.laps)
            .Text(race.team)
            .Text(race.state)
            .Text(race.created)
            .Int(race.rank)
            .Real(race.seconds)
            .Int(race.normal)
            .Text(race.finished)
            .Run();
        // Has to follow the insert, because AddLap finds the race row by its id.
        for (const LapReport& report : race.reports) AddLap(race.race_id, report);
        if (keep == std::numeric_limits<int>::max()) return;  // no cap: nothing to look for
        // The oldest races past the cap go, with their reports.
        Query oldest(connection,
                     "SELECT seq FROM races WHERE owner = ?1 ORDER BY seq DESC LIMIT -1 OFFSET ?2");
        // The offset skips the newest races and lists the rest: with a cap of 1000 and 1001 races
        // kept, it returns just the oldest one.
        oldest.Text(race.owner).Int(keep);
        // Gathered before anything is deleted, since deleting from a table that a SELECT is still
        // walking leaves open which rows it will yet return.
        std::vector<long long> gone;
        while (oldest.Next()) gone.push_back(oldest.IntAt(0));
        for (long long seq : gone) {
            // The reports have to go with the race: nothing else removes them, and a later race
            // given the same row number would take them for its own.
            Query laps(connection, "DELETE FROM laps WHERE race = ?");
            laps.Int(seq).Run();
            Query drop(connection, "DELETE FROM races WHERE seq = ?");
            drop.Int(seq).Run();
        }
    }

    // The race's row number comes from the SELECT, so an unknown race id adds no row and raises no
    // error. A second report of the same lap replaces the first, as race and lap form the primary
    // key.
    void AddLap(std::string_view raceId, const LapReport& report) override {
        Query query(connection,
                    "INSERT OR REPLACE INTO laps(race, lap, seconds, elapsed, valid)"
                    " SELECT seq, ?, ?, ?, ? FROM races WHERE race_id = ?");
        query.Int(report.lap).Real(report.seconds).Real(report.elapsed).Int(report.valid).Text(raceId).Run();
    }

    // What was fixed when the race was registered, such as its track, laps and team, is left alone
    // even if it differs in the argument.
    void EndRace(const StoredRace& race) override {
        Query query(connection,
                    "UPDATE races SET state = ?, rank = ?, seconds = ?, normal = ?, finished = ? WHERE race_id = ?");
        query.Text(race.state)
            .Int(race.rank)
            .Real(race.seconds)
            .Int(race.normal)
            .Text(race.finished)
            .Text(race.race_id)
            .Run();
    }

    // Insert and comparison are one statement, so no separate read is needed. With 92.5 kept, an
    // offer of 93.1 or of 92.5 changes nothing, while 91.8 replaces it.
    void OfferTrackBest(std::string_view track, double seconds) override {
        Query query(connection,
                    "INSERT INTO track_bests(track, seconds) VALUES(?, ?) ON CONFLICT(track) DO UPDATE"
                    " SET seconds = excluded.seconds WHERE excluded.seconds < track_bests.seconds");
        query.Text(track).Real(seconds).Run();
    }

    // Replaces the whole list, so rows left out of the argument are lost. Readers see the old list
    // until the batch commits, never the empty state between the delete and the inserts. The track
    // column takes the argument, not the rows' own track.
    void SetTotals(std::string_view account, std::string_view track, const std::vector<ScoreRow>& rows) override {
        const std::string key = Lower(account);
        Query clear(connection, "DELETE FROM totals WHERE account = ? AND track = ?");
        clear.Text(key).Text(track).Run();
        for (const ScoreRow& row : rows) {
            Query add(connection,
                      "INSERT INTO totals(account, track, team, date, rank, laps, lap, seconds)"
                      " VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
            add.Text(key).Text(track).Text(row.team).Text(row.date).Int(row.rank).Int(row.laps).Int(row.lap)
                .Real(row.seconds)
                .Run();
        }
    }

    void PutGhost(std::string_view account, const GhostLap& ghost, std::size_t posesKept) override {
        const std::string key = Lower(account);
        // Built before the query and so destroyed after it, as Blob binds these bytes without
        // copying them.
        std::string bytes(ghost.poses.size() * FloatsPerPose * sizeof(float), '\0');
        for (std::size_t i = 0; i < ghost.poses.size(); ++i) {
            const GhostPose& pose = ghost.poses[i];
            const float values[FloatsPerPose] = {pose.t, pose.yaw, pose.position.x, pose.position.y,
                                                 pose.position.z};
            std::memcpy(bytes.data() + i * sizeof values, values, sizeof values);
        }
        // The UNIQUE pair of account and track makes this drop the previous ghost of the circuit.
        // The new row gets a new seq, so a circuit driven again counts as the newest.
        Query put(connection,
                  "INSERT OR REPLACE INTO ghosts(account, track, version, team, owner, duration, record_seconds,"
                  " livery_name, body_color, accent_color, pose_count, poses)"
                  " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        put.Text(key)
            .Text(ghost.track)
            .Int(ghost.version)
            .Int(ghost.team)
            .Text(ghost.owner)
            .Real(ghost.duration)
            .Real(ghost.recordSeconds)
            .Text(ghost.liveryName)
            .Text(ghost.bodyColor)
            .Text(ghost.accentColor)
            .Int(static_cast<long long>(ghost.poses.size()))
            .Blob(bytes.data(), bytes.size())
            .Run();
        // The oldest other ghosts go while the account's ghosts hold too many poses.
        for (;;) {
            Query total(connection, "SELECT COALESCE(SUM(pose_count), 0), MIN(seq) FROM ghosts WHERE account = ?");
            total.Text(key);
            // With a limit of 540006 and four ghosts of 180002 poses, the sum is 720008, so one
            // goes; the next round finds 540006 and stops.
            if (!total.Next() || static_cast<std::size_t>(total.IntAt(0)) <= posesKept) return;
            // The ghost just stored is left out, so it stays even if it exceeds the limit by
            // itself; the loop then ends when no other is left.
            Query oldest(connection, "SELECT seq FROM ghosts WHERE account = ? AND track <> ? ORDER BY seq LIMIT 1");
            oldest.Text(key).Text(ghost.track);
            if (!oldest.Next()) return;
            Query drop(connection, "DELETE FROM ghosts WHERE seq = ?");
            drop.Int(oldest.IntAt(0)).Run();
        }
    }

private:
    // Borrowed: the connection must outlive this object, and one thread at a time may use it.
    SqliteStore::Connection& connection;
};

}  // namespace

// One waiting call of Change, living on that caller's stack. The writer fills in ok and error
// without the lock; the caller may read them only after it has seen done under jobsMutex.
struct SqliteStore::Job {
    const std::function<void(StoreChange&)>* change = nullptr;
    bool done = false;
    std::condition_variable wake;  // the job's own: a commit wakes only its batch's waiters
    // Ends up true only if the change itself succeeded and its batch was committed.
    bool ok = false;
    std::string error;
};

// Compares the 16 bytes that open each SQLite 3 file: the 15 characters and the zero that ends the
// literal. A missing file or one shorter than 16 bytes gives false.
bool SqliteStore::IsDatabase(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char head[16] = {};
    return in.read(head, sizeof head) && std::memcmp(head, "SQLite format 3", 16) == 0;
}

std::unique_ptr<SqliteStore> SqliteStore::Open(const std::filesystem::path& pathIn, std::string& error) {
    std::filesystem::path path = pathIn;
    std::filesystem::path folder;
    if (path.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kagiro-service-XXXXXX").string();
        // mkdtemp writes the real name over the six X's in place, so the string names the new
        // folder afterwards.
        if (!::mkdtemp(pattern.data())) {
            error = "cannot make a temporary folder for the state";
            return nullptr;
        }
        folder = pattern;
        path = folder / "state.db";
    }
    // An empty folder means the caller named the file: it must then survive a power loss, and
    // closing leaves it in place. A temporary one is neither synced to disk nor kept.
    std::unique_ptr<SqliteStore> store(new SqliteStore(path, folder, folder.empty()));
    // The writer comes first because it creates the file and sets the log mode, and the read-only
    // connections opened later can do neither.
    store->writer = store->Connect(true, error);
    if (!store->writer) return nullptr;
    try {
        store->writer->Execute(Schema);
    } catch (const StoreError& failure) {
        error = "the state database " + path.string() + " cannot be set up: " + failure.what();
        return nullptr;
    }
    // A connection of its own, since the checkpoint thread works while the writer is in use on
    // another.
    store->checkpointer = store->Connect(true, error);
    if (!store->checkpointer) return nullptr;
    // Turns off the copying that SQLite would otherwise do inside a commit once the log has grown,
    // so callers do not wait for it; the checkpoint thread takes over that work.
    sqlite3_wal_autocheckpoint(store->writer->db, 0);
    // The threads start last, so a failed opening above has none to stop. The plain pointer stays
    // good when the unique_ptr is handed on, and the destructor joins both threads before the
    // object goes.
    store->writerThread = std::thread([raw = store.get()] { raw->Write(); });
    store->checkpointThread = std::thread([raw = store.get()] { raw->Checkpoint(); });
    return store;
}

SqliteStore::SqliteStore(std::filesystem::path pathIn, std::filesystem::path folder, bool durableIn)
    : path(std::move(pathIn)), temporaryFolder(std::move(folder)), durable(durableIn) {}

// Changes already queued are still committed, because the writer leaves only when its queue is
// empty; later calls of Change are refused.
SqliteStore::~SqliteStore() {
    {
        std::lock_guard lock(jobsMutex);
        // Set under the lock so that a thread which has just found it false cannot miss the
        // notification before it sleeps.
        stopping = true;
    }
    jobsWaiting.notify_all();
    checkpointWaiting.notify_all();
    if (writerThread.joinable()) writerThread.join();
    if (checkpointThread.joinable()) checkpointThread.join();
    // The connections close after the threads that use them, and the writer last: the last
    // connection to leave copies what remains of the log into the file and removes the log, which
    // a read-only one could not do.
    checkpointer.reset();
    readers.clear();
    writer.reset();
    // Comes after the connections are closed, as their files lie in this folder. It is empty for a
    // file the caller named.
    if (!temporaryFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(temporaryFolder, ignored);
    }
}

// Opens and checks one connection, or returns null with the reason in error. NOMUTEX leaves out
// SQLite's own locking of the connection, so each must be used by one thread at a time: the pool
// lends a reader to a single Read, and the writer and checkpointer belong to their threads once
// these run.
std::unique_ptr<SqliteStore::Connection> SqliteStore::Connect(bool forWriting, std::string& error) {
    auto connection = std::make_unique<Connection>();
    const int flags = (forWriting ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                      SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &connection->db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and the message is in it;
        // the destructor closes it.
        error = "the state database " + path.string() + " cannot be opened: " +
                (connection->db ? sqlite3_errmsg(connection->db) : "out of memory");
        return nullptr;
    }
    sqlite3_busy_timeout(connection->db, BusyMilliseconds);
    sqlite3_extended_result_codes(connection->db, 1);
    try {
        if (forWriting) {
            // In this mode new pages go to a log beside the file, which lets readers keep their
            // snapshot while a batch commits. The mode is recorded in the database itself, so
            // readers need not set it.
            connection->Execute("PRAGMA journal_mode = WAL");
            // The log goes back to this size after a checkpoint has emptied it.
            connection->Execute("PRAGMA journal_size_limit = 16777216");
            // FULL syncs the log at each commit, so a change reported as saved outlasts a power
            // cut. OFF leaves the writing to the system, which will do for a database that is
            // removed at closing.
            connection->Execute(durable ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF");
        }
        // A file that is no database fails here rather than at the first request.
        connection->Execute("SELECT count(*) FROM sqlite_schema");
    } catch (const StoreError& failure) {
        error = "the state database " + path.string() + " cannot be used: " + failure.what();
        return nullptr;
    }
    return connection;
}

// Borrows an idle connection or opens another, so the pool grows to the largest number of reads
// that have run at once. The callback runs on the caller's thread, and what it throws reaches the
// caller.
void SqliteStore::Read(const std::function<void(StoreReads&)>& read) {
    std::unique_ptr<Connection> connection;
    {
        std::lock_guard lock(readersMutex);
        if (!readers.empty()) {
            connection = std::move(readers.back());
            readers.pop_back();
        }
    }
    // Opened outside the lock, so other reads can take and return connections meanwhile.
    if (!connection) {
        std::string error;
        connection = Connect(false, error);
        if (!connection) throw StoreError(error);
    }
    // One snapshot for the whole read.
    connection->Execute("BEGIN");
    // BEGIN alone fixes nothing yet: the first SELECT sets the snapshot, and later ones in the
    // callback see that same state whatever is committed between them.
    try {
        Access access(*connection);
        read(access);
    } catch (...) {
        // Goes back to the pool only when its transaction is over, either through this rollback or
        // because SQLite had already ended it. Otherwise the connection closes as the exception
        // leaves.
        if (sqlite3_exec(connection->db, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK ||
            sqlite3_get_autocommit(connection->db)) {
            std::lock_guard lock(readersMutex);
            readers.push_back(std::move(connection));
        }
        throw;
    }
    // A connection left inside its transaction would fail every later read: it is closed instead.
    if (sqlite3_exec(connection->db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK &&
        sqlite3_exec(connection->db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK &&
        !sqlite3_get_autocommit(connection->db))
        return;
    std::lock_guard lock(readersMutex);
    readers.push_back(std::move(connection));
}

// Blocks until the batch holding this change has been committed or has failed. The callback runs
// on the writer thread, while the caller sleeps, so references to the caller's variables stay
// good. It must not call Change itself: the writer would wait for its own next batch.
bool SqliteStore::Change(const std::function<void(StoreChange&)>& change, std::string& error) {
    Job job;
    job.change = &change;
    std::unique_lock lock(jobsMutex);
    if (stopping) {
        error = "the store is closing";
        return false;
    }
    jobs.push_back(&job);
    jobsWaiting.notify_one();
    // Waiting releases the lock, which lets the writer take the job. The condition guards against
    // a wake-up without a result.
    job.wake.wait(lock, [&] { return job.done; });
    if (!job.ok) error = job.error;
    return job.ok;
}

// Changes that arrive during one commit gather in the queue and share the next, so many callers
// pay for a single sync.
void SqliteStore::Write() {
    std::vector<Job*> batch;
    for (;;) {
        {
            std::unique_lock lock(jobsMutex);
            jobsWaiting.wait(lock, [&] { return stopping || !jobs.empty(); });
            // Woken with nothing queued can only mean that the store is stopping; while jobs
            // remain, they are committed first.
            if (jobs.empty()) return;
            while (!jobs.empty() && batch.size() < MaxBatch) {
                batch.push_back(jobs.front());
                jobs.pop_front();
            }
        }
        // Runs without the lock, so callers can queue further changes during the disk work.
        CommitBatch(batch);
        {
            // Only the batch's own waiters wake (notified under the lock: a job may go once it sees done).
            std::lock_guard lock(jobsMutex);
            for (Job* job : batch) {
                job->done = true;
                job->wake.notify_one();
            }
        }
        batch.clear();
    }
}

// Copies the log into the database about five times a second, so that it does not grow without end
// now that commits leave it alone.
void SqliteStore::Checkpoint() {
    std::unique_lock lock(jobsMutex);
    while (!stopping) {
        // Needs no condition: waking early merely brings the next pass forward, and stopping is
        // checked right after.
        checkpointWaiting.wait_for(lock, std::chrono::milliseconds(200));
        if (stopping) return;
        lock.unlock();
        int logged = 0;
        int copied = 0;
        // PASSIVE copies as much as it can without waiting for readers or the writer; what it must
        // leave is taken up by a later pass.
        const int result =
            sqlite3_wal_checkpoint_v2(checkpointer->db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
        // Busy and locked are ordinary outcomes here and not reported. A real failure is logged
        // once, when it begins, and again only after a pass without one.
        if (result != SQLITE_OK && result != SQLITE_BUSY && result != SQLITE_LOCKED && !checkpointFailing)
            engine::Log::Error("the state log of " + path.string() +
                               " could not be copied into the database: " + sqlite3_errmsg(checkpointer->db));
        checkpointFailing = result != SQLITE_OK && result != SQLITE_BUSY && result != SQLITE_LOCKED;
        lock.lock();
    }
}

// Runs the batch so that one failing change costs only itself: if the second of three throws, the
// first and third are still committed. Where the transaction as a whole is lost, the jobs are all
// marked as failed, including those that had succeeded.
void SqliteStore::CommitBatch(std::vector<Job*>& batch) {
    sqlite3* db = writer->db;
    auto failAll = [&](const std::string& why) {
        for (Job* job : batch) {
            job->ok = false;
            // A job that failed by itself keeps its own reason; the rest get the shared one.
            if (job->error.empty()) job->error = why;
        }
    };
    try {
        // Takes the write lock at once, so waiting for it or failing happens here, before any
        // change has run.
        writer->Execute("BEGIN IMMEDIATE");
    } catch (const StoreError& failure) {
        failAll(failure.what());
        return;
    }
    // Shared by the batch, so a change sees what the earlier ones in it wrote, though that is not
    // committed yet.
    Access access(*writer);
    for (Job* job : batch) {
        try {
            // Marks the point to which this change alone can be undone.
            writer->Execute("SAVEPOINT change");
        } catch (const StoreError& failure) {
            job->error = failure.what();
            continue;
        }
        try {
            (*job->change)(access);
            writer->Execute("RELEASE change");
            // Provisional until the commit below; a failure there takes it back.
            job->ok = true;
        } catch (const std::exception& failure) {
            job->error = failure.what();
            // After errors such as a full disk, SQLite may roll back the transaction by itself,
            // and the savepoint is gone with it. Being back in autocommit mode is the sign of
            // that.
            if (sqlite3_get_autocommit(db)) {
                // The database ended the whole transaction: nothing of this batch is kept.
                failAll(job->error);
                return;
            }
            // ROLLBACK TO undoes the work but leaves the savepoint open, so it has to be released
            // as well before the next job sets its own.
            if (sqlite3_exec(db, "ROLLBACK TO change", nullptr, nullptr, nullptr) != SQLITE_OK ||
                sqlite3_exec(db, "RELEASE change", nullptr, nullptr, nullptr) != SQLITE_OK) {
                // What the change left cannot be undone: nothing of this batch is kept.
                const std::string why = sqlite3_errmsg(db);
                // The message was copied first, as this call would overwrite it.
                if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                failAll(job->error + "; then " + why);
                return;
            }
        }
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string why = sqlite3_errmsg(db);
        // A failed COMMIT can leave the transaction open, and then the next batch could not begin;
        // so it is ended here.
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        engine::Log::Error("state could not be saved to " + path.string() + ": " + why);
        for (Job* job : batch) {
            job->ok = false;
            if (job->error.empty()) job->error = why;
        }
    }
}

}  // namespace KagiroRacing::Service
