#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "online/online_records.h"
#include "race/race_timeline.h"

namespace KagiroRacing {

// The rooms of the online service: it greets each connection, runs friends, invitations, chats and
// rooms from the lobby through loading, racing, results and the rematch window, and relays the race
// messages between the host and the other racers with the live classification added. Every message
// is checked (shape, ranges, the sender's rights) and dropped when it fails; a room never closes
// because of one. Every public call is safe from any thread: a message's kind, size and the
// sender's right to send it are checked before it is parsed, it is parsed outside the lock, and only
// its handling runs under the relay's lock; what comes from disk (the tuning document, the account a
// friend request names) is read before it.
class OnlineRelay {
public:
    static constexpr std::string_view Path = "/games/kagiro-racing/api/online/ws";
    static constexpr std::size_t MaxMessageBytes = 65535;
    // Every kind but the host's snapshots and crew states fits in this.
    static constexpr std::size_t MaxShortMessageBytes = 8192;
    // Friend requests an account may have waiting, sent and received each.
    static constexpr std::size_t MaxPendingRequests = 32;
    // Invitations an account may have waiting; each lapses after InvitationSeconds.
    static constexpr std::size_t MaxPendingInvitations = 32;
    static constexpr double InvitationSeconds = 120.0;
    static constexpr std::size_t MaxTextBytes = 500;
    static constexpr int MaxMembers = 4;
    // Messages a connection may send per second, inputs counted apart: inputs over it are held as the
    // newest one for the next second, other messages dropped, control messages (IsControl) never.
    static constexpr int MessagesPerSecond = 400;
    // A larger tuning document is not carried: the room messages must stay within one message.
    static constexpr std::size_t MaxTuningBytes = 32768;

    struct Settings {
        double countdownSeconds = 3.0;
        double lobbyChoiceSeconds = 5.0;
        double lobbyTyreSeconds = 5.0;
        int lobbyDefaultTyre = 1;
        double joinSeconds = 10.0;
        double loadingSeconds = 30.0;
        // After the first finisher (or once every racer is done) the race completes when every racer
        // is done or this wait has passed, and not before retiredWaitSeconds when a racer retired.
        double finishWaitSeconds = 20.0;
        double retiredWaitSeconds = 4.0;
        // A connection that sends nothing for this long is closed (a racer retires with it).
        double silenceSeconds = 60.0;
        std::string defaultTrack = "kagiro";
        int defaultLaps = 3;
        bool ersSupported = true;
        // The service's tuning document as text, read (outside the relay's lock) before every message
        // that may make a room or start a race, and at most once a second for a race a rematch
        // starts; a missing reader or an empty text: rooms carry none.
        std::function<std::string()> tuning;
        // Seeds the room codes, race ids and invitation tokens; 0 draws a fresh seed.
        std::uint64_t seed = 0;
    };

    // A player's team name and livery (team index 0..7).
    struct Profile {
        std::string team;
        int skin = 0;
    };

    // Hands one outgoing message (text) to a connection.
    using Sink = std::function<void(const std::string&)>;
    using Clock = std::function<double()>;
    using Profiles = std::function<Profile(const std::string& accountId)>;
    // The id of an existing account as the service stores it, for an id as typed; none when no
    // account has it. Without one every id counts as an account.
    using Accounts = std::function<std::optional<std::string>(const std::string& accountId)>;
    // Ends a connection (the service closes its socket): replaced by a newer one, or silent too long.
    using Closer = std::function<void()>;

    OnlineRelay();
    explicit OnlineRelay(Settings settings, Clock clock = {}, Profiles profiles = {}, Accounts accounts = {});

    // The request target of the endpoint, with "protocol=8" and "gzip=1" in its query.
    static bool AcceptsTarget(std::string_view target);
    // One outgoing message framed as the clients expect: gzip binary above 256 bytes, else text.
    static std::vector<std::uint8_t> Frame(const std::string& text, bool& binary);

    // The "type" of a message's top-level object, read without parsing the message; empty when
    // there is none in plain text.
    static std::string KindOf(std::string_view text);
    // The largest message of a kind; 0 for a kind the relay does not take.
    static std::size_t LimitFor(std::string_view kind);
    // A kind the rate cap never drops: retiring, pit and other race requests, leaving, readiness.
    static bool IsControl(std::string_view kind);

    // A connection authenticated as an account; it is greeted at once. An older connection of the
    // same account is replaced and closed. Returns its number.
    int Open(const std::string& accountId, Sink sink, Closer close = {});
    // A received message of a connection.
    void Receive(int connection, const std::string& text);
    // The connection ended: the player leaves its room.
    void Closed(int connection);
    // Deadlines (rematch window, loading limit, finish wait, silent connections, held inputs). Call
    // it regularly.
    void Tick();

    double Now() const { return clock(); }
    // The code of the connection's room; empty outside a room.
    std::string RoomCodeOf(int connection) const;
    bool HasRoom(const std::string& code) const;
    // For tests and the server's log (read it while no other thread calls the relay).
    const OnlineRoom* RoomOf(const std::string& accountId) const;
    int Dropped() const { return dropped; }
    std::size_t PendingInvitations() const;

private:
    struct Connection {
        std::string account;
        Sink sink;
        Closer close;
        double windowStart = 0.0;
        int windowCount = 0;
        int windowInputs = 0;
        std::string heldInput;  // the newest input over the rate, sent at the next second
        double lastHeard = 0.0;
        std::map<std::string, int, std::less<>> drops;  // by kind, for the log
    };

    struct Car {
        RaceTimeline timeline;
        int finishOrder = 0;
        int retireOrder = 0;
        bool retired = false;
        float retiredAt = -1.0f;
        float raceDistance = 0.0f;
    };

    // The lobby's timing and default tyre: the room's tuning document's, else the settings'.
    struct Lobby {
        double choiceSeconds = 5.0;
        double tyreSeconds = 5.0;
        int defaultTyre = 1;
    };

    struct Room {
        OnlineRoom room;
        Lobby lobby;
        std::set<std::string> loaded;
        double loadingDeadline = 0.0;
        std::string latestSnapshot;
        OnlinePacket latestCrew;
        bool hasCrew = false;
        bool crewNewer = false;
        std::map<std::string, Car> cars;
        int finishCount = 0;
        int retireCount = 0;
        double finishWaitStart = -1.0;          // server clock; -1 before the wait
        std::optional<OnlinePacket> lastPacket;  // the last relayed snapshot, classified
        bool finalSnapshot = false;              // latestSnapshot is the complete one
    };

    struct Invitation {
        std::string code;
        std::string invitee;
        std::string inviter;
        double expires = 0.0;
    };

    void Drop(int connection, std::string_view kind, const std::string& why);
    // The connection is gone: its player leaves its room.
    void Forget(int connection);
    void SendTo(const std::string& account, const std::string& text);
    void SendPacket(const std::string& account, const OnlinePacket& packet);
    void SendRoom(Room& room);
    void SendSocial(const std::string& account);
    void Notice(const std::string& account, const std::string& type, const std::string& message);

    Room* RoomFor(const std::string& account);
    Room& CreateRoom(const std::string& host, const std::string& track, int laps);
    bool AddMember(Room& room, const std::string& account);
    void RemoveMember(const std::string& account, bool notify);
    bool IsRacer(const Room& room, const std::string& account) const;
    void StartRace(Room& room);
    // The room takes the service's current tuning document (or none) and the lobby rules it sets.
    void TakeTuning(Room& room);
    void FinishLoading(Room& room);
    void RetireRacer(Room& room, const std::string& account);
    // Moves a racing room to its results when the race is over; true when it is (or already was).
    bool CheckComplete(Room& room);
    // The relayed form of a classified snapshot.
    std::string SnapshotText(Room& room, const OnlinePacket& packet, bool complete);
    void UpdateResults(Room& room, const std::vector<OnlineCarState>& cars, bool& changed);

    // The first checks of a received message, under the lock: rate, size, kind and the sender's rights.
    bool Admit(int connection, const std::string& text, std::string& kind);
    void PruneInvitations(double now);
    // `found`: for a friend request, the account its id names, looked up before the lock.
    void Handle(const std::string& account, OnlinePacket& packet, const std::string& text,
                const std::optional<std::string>* found = nullptr);
    // Reads the tuning document (from disk, outside the lock) into tuningText; at most once a
    // second unless `now` is set.
    void RefreshTuning(bool now);
    void HandleSnapshot(int connection, Room& room, OnlinePacket& packet);
    void FlushHeldInput(int connection);
    void CloseSilent(double now);
    std::string Token(int length);

    Settings settings;
    Clock clock;
    Profiles profiles;
    Accounts accounts;
    mutable std::mutex mutex;
    std::string tuningText;  // the tuning document last read, under the lock
    std::atomic<double> tuningRead{-1e9};
    std::mt19937_64 random;
    int nextConnection = 1;
    std::atomic<int> dropped = 0;
    int raceCounter = 0;
    std::map<int, Connection> connections;
    std::map<std::string, int> byAccount;
    std::map<std::string, std::unique_ptr<Room>> rooms;
    std::map<std::string, std::string> memberOf;
    std::map<std::string, Invitation> invitations;      // by token
    std::deque<std::pair<double, std::string>> lapsing;  // expiry and token, oldest first
    std::map<std::string, std::size_t> invitationsBy;   // inviter: invitations waiting
    std::map<std::string, std::set<std::string>> friendsOf;
    std::map<std::string, std::set<std::string>> outgoing;  // from: to
    std::map<std::string, std::set<std::string>> incoming;  // to: from
};

}  // namespace KagiroRacing
