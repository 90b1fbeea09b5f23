/*
 * Relays race messages between player connections and keeps friends, invitations and rooms in
 * memory. A message enters through Receive, which admits it by kind, size and rate under the
 * mutex, parses it unlocked, then locks again and passes it to Handle. The room's host reports the
 * race in snapshots; the relay adds order, gaps, retirements and completion before sending them to
 * the members. A room goes from lobby through loading and racing to results, then through joining
 * to another race or back to the lobby. Tick brings about what depends on time alone, so it has to
 * be called regularly. Helpers such as Handle, SendTo and RemoveMember expect their caller to hold
 * the mutex, while RefreshTuning takes it itself.
 */
#include "server/relay/online_relay.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/core/log.h"
#include "online/online_compression.h"
#include "race/weather_system.h"
#include "services/tyre_tuning.h"
#include "track/track_catalog.h"

namespace KagiroRacing {

using engine::JsonValue;
using engine::Log;

namespace {

// The snapshot as the service relays it: the host's, with the crew and the end of the race added.
struct RelaySnapshot {
    std::string type = "snapshot";
    std::string race;
    int seq = 0;
    double time = 0.0;
    std::vector<OnlineCarState> cars;
    OnlineWeatherState weather;
    // True once CheckComplete has moved the room to its results; peers end the race on it.
    bool complete = false;
    // Stays empty unless a crew packet came since the last snapshot, and is emptied again when it
    // would make the text too large to send.
    std::vector<OnlineCrewState> crew;
    double crewTime = 0.0;
    int crewStrikes = 0;
};
// SnapshotText writes this record with ToJson, so a field added to the struct belongs in this list
// too.
KAGIRO_JSON_RECORD(RelaySnapshot, type, race, seq, time, cars, weather, complete, crew, crewTime, crewStrikes)

const std::set<std::string> Actions = {"ers", "recover", "pit_open", "pit_tyre", "pit_service", "pit_repair",
                                       "pit_cancel"};

bool ValidId(const std::string& id) {
    // The length is in bytes, so a name of 30 three-byte characters (90 bytes) is refused.
    return !id.empty() && id.size() <= 64;
}

bool KnownTrack(const std::string& id) {
    for (const TrackDefinition& definition : TrackCatalog::All())
        if (definition.Id == id) return true;
    return false;
}

// Text made of blanks alone comes back empty, which ValidId then refuses.
std::string Trim(std::string text) {
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
    size_t start = 0;
    while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

// The offline race order: finished cars by finish time, running ahead of retired, then distance, id.
bool Ahead(const OnlineCarState& a, const OnlineCarState& b) {
    // Each test decides only when the ones before it are equal. The id at the end gives different
    // cars a fixed order, so two cars at the same distance do not swap ranks from one snapshot to
    // the next.
    if (a.finished != b.finished) return a.finished;
    if (a.finished && a.finish != b.finish) return a.finish < b.finish;
    if (a.retired != b.retired) return !a.retired;
    if (a.raceDistance != b.raceDistance) return a.raceDistance > b.raceDistance;
    return a.id < b.id;
}

}  // namespace

OnlineRelay::OnlineRelay() : OnlineRelay(Settings{}) {}

// Callables left empty get defaults here. A seed of 0 draws a random one; another value makes the
// codes and tokens repeatable. The seed is read from the settings member, which therefore has to
// be initialised before the random engine.
OnlineRelay::OnlineRelay(Settings s, Clock c, Profiles p, Accounts a)
    : settings(std::move(s)),
      clock(std::move(c)),
      profiles(std::move(p)),
      accounts(std::move(a)),
      random(settings.seed != 0 ? settings.seed : std::random_device{}()) {
    if (!clock) {
        // Seconds since construction on the steady clock, so a change of the system time moves no
        // deadline. Deadlines sent to clients are on this same scale, which hello and pong report
        // as server_time.
        const auto start = std::chrono::steady_clock::now();
        clock = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    }
    if (!profiles) {
        profiles = [](const std::string& id) {
            Profile profile;
            profile.team = id;
            // The remainder keeps the skin in 0 to 7 and the same for an id while the process
            // runs: a hash of 21 gives skin 5.
            profile.skin = static_cast<int>(std::hash<std::string>{}(id) % 8);
            return profile;
        };
    }
    // Without an account lookup every id counts as existing, spelled as it was typed.
    if (!accounts) accounts = [](const std::string& id) { return std::optional<std::string>(id); };
}

// Finds the top-level "type" without a full parse, so Admit can pick the size limit and rate
// before the costly work. In {"seq":3,"type":"input"} it skips 3 up to the comma and returns
// input. Text it cannot follow gives an empty kind, which LimitFor does not know, so the message
// is dropped.
std::string OnlineRelay::KindOf(std::string_view text) {
    size_t i = 0;
    const auto blank = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    };
    // The raw text of the string at i (i on its opening quote); false when it does not end.
    const auto string = [&](std::string_view& out, bool& escaped) {
        const size_t start = ++i;
        escaped = false;
        for (; i < text.size(); ++i) {
            if (text[i] == '\\') {
                escaped = true;
                // Steps over the escaped character, so that \" inside a string does not end it.
                ++i;
            } else if (text[i] == '"') {
                out = text.substr(start, i - start);
                // Leaves i just past the closing quote, which the callers count on.
                ++i;
                return true;
            }
        }
        return false;
    };
    blank();
    if (i >= text.size() || text[i] != '{') return {};
    ++i;
    for (;;) {
        blank();
        if (i >= text.size() || text[i] != '"') return {};
        std::string_view key;
        bool escaped = false;
        if (!string(key, escaped)) return {};
        blank();
        if (i >= text.size() || text[i] != ':') return {};
        ++i;
        blank();
        if (i >= text.size()) return {};
        // Only a plainly written key matches; one spelled with escapes is skipped like another
        // key.
        if (key == "type" && !escaped) {
            std::string_view value;
            // The value is returned as raw text, so one with escapes is refused instead of being
            // compared undecoded.
            if (text[i] != '"' || !string(value, escaped) || escaped) return {};
            return std::string(value);
        }
        // Skips the value to the comma or brace that ends it.
        int depth = 0;
        // Commas inside nested objects and arrays are passed over by depth: in
        // {"a":[1,2],"type":"ping"} the comma after 1 is at depth 1, and the one after the
        // bracket, at depth 0, ends the value.
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                std::string_view ignored;
                if (!string(ignored, escaped)) return {};
                // The string reader already stands one past the quote and the loop adds one more.
                // Without this step back the comma right after a string value would be missed.
                --i;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // This brace closes the outer object, so it held no type.
                if (depth == 0) return {};
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        if (i >= text.size()) return {};
        ++i;
    }
}

// Doubles as the list of accepted kinds: 0 means unknown, and Admit drops the message. A new
// message type in Handle stays unreachable until it is named here.
std::size_t OnlineRelay::LimitFor(std::string_view kind) {
    // The transparent comparison lets a string_view be looked up without building a string.
    static const std::set<std::string, std::less<>> shortKinds = {
        "ping",     "request_friend", "accept_friend", "reject_friend", "invite", "accept_invite",
        "dm",       "create",         "room_chat",     "settings",      "tyre",   "start",
        "loaded",   "input",          "action",        "retire",        "leave",  "rematch"};
    if (kind == "snapshot" || kind == "crew") return MaxMessageBytes;
    return shortKinds.count(kind) ? MaxShortMessageBytes : 0;
}

// Needs the exact path and both query pairs, in either order; other pairs are ignored. For example
// "?gzip=1&x=2&protocol=8" after the path is accepted.
bool OnlineRelay::AcceptsTarget(std::string_view target) {
    const size_t q = target.find('?');
    // Without a question mark q is npos, so substr yields the whole target and the second test
    // refuses it.
    if (target.substr(0, q) != Path || q == std::string_view::npos) return false;
    std::string_view query = target.substr(q + 1);
    bool protocol = false;
    bool gzip = false;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // The whole pair is compared, so protocol=80 does not pass as protocol=8.
        if (pair == "protocol=8") protocol = true;
        if (pair == "gzip=1") gzip = true;
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return protocol && gzip;
}

std::vector<std::uint8_t> OnlineRelay::Frame(const std::string& text, bool& binary) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // 256 bytes still go out as text; 257 are encoded and sent as binary. The flag tells the
    // caller which kind of frame to write.
    binary = bytes.size() > 256;
    if (binary) bytes = OnlineCompression::Encode(bytes);
    return bytes;
}

std::string OnlineRelay::Token(int length) {
    static const char digits[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    std::string token;
    // The array holds 34 symbols and the ending null, 35 in size, so the highest index drawn is
    // 33.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof digits) - 2);
    for (int i = 0; i < length; ++i) token += digits[pick(random)];
    return token;
}

// Connections.

int OnlineRelay::Open(const std::string& accountId, Sink sink, Closer close) {
    // 0 tells the caller that the connection was refused and nothing was stored.
    if (!ValidId(accountId) || !sink) return 0;
    std::lock_guard lock(mutex);
    // One connection per account: a new one replaces the old, which is closed.
    auto old = byAccount.find(accountId);
    if (old != byAccount.end()) {
        // Comes before the old connection is erased, so its room_left notice still goes out
        // through the old sink. The new connection starts outside a room.
        RemoveMember(accountId, true);
        auto replaced = connections.find(old->second);
        if (replaced != connections.end()) {
            // Taken out first because erasing the connection destroys it. If the transport later
            // reports the old id as closed, Forget no longer finds it and leaves the new
            // connection alone.
            Closer closeOld = std::move(replaced->second.close);
            connections.erase(replaced);
            if (closeOld) closeOld();
        }
    }
    const int id = nextConnection++;
    Connection& made = connections[id];
    made.account = accountId;
    made.sink = std::move(sink);
    made.close = std::move(close);
    // Counting from now gives a connection that has not spoken yet the full silence time before
    // CloseSilent ends it.
    made.windowStart = made.lastHeard = Now();
    // Has to be set before the sends below, since SendTo finds the connection through the account.
    byAccount[accountId] = id;
    OnlinePacket hello;
    hello.type = "hello";
    hello.id = accountId;
    hello.protocol = OnlineProtocolVersion;
    hello.weatherSupported = true;
    hello.ersSupported = settings.ersSupported;
    hello.server_time = Now();
    for (const TrackDefinition& definition : TrackCatalog::All())
        hello.tracks.push_back({definition.Id, definition.DisplayName});
    SendPacket(accountId, hello);
    SendSocial(accountId);
    // Friends who are connected get their lists again, now showing this account as online.
    if (auto friends = friendsOf.find(accountId); friends != friendsOf.end())
        for (const std::string& other : friends->second)
            if (other != accountId && byAccount.count(other)) SendSocial(other);
    return id;
}

void OnlineRelay::Closed(int connection) {
    std::lock_guard lock(mutex);
    Forget(connection);
}

void OnlineRelay::Forget(int connection) {
    auto it = connections.find(connection);
    if (it == connections.end()) return;
    // Copied because the erase on the next line destroys the original.
    const std::string account = it->second.account;
    connections.erase(it);
    auto current = byAccount.find(account);
    // The account entry goes only if it still names this connection, so a newer one would keep its
    // place.
    if (current != byAccount.end() && current->second == connection) byAccount.erase(current);
    // The account can no longer be reached here, so no notice is asked for. During a race this
    // also retires its car and may hand on the host role.
    RemoveMember(account, false);
    // Runs after the account entry is gone, so the lists sent here show the account as offline.
    if (auto friends = friendsOf.find(account); friends != friendsOf.end())
        for (const std::string& other : friends->second)
            if (byAccount.count(other)) SendSocial(other);
}

void OnlineRelay::Drop(int connection, std::string_view kind, const std::string& why) {
    const int total = ++dropped;
    // Each connection and kind has its own log budget: the first 20, then powers of two.
    int count = total;
    // A message from a connection that is no longer known falls back to the total for its log
    // budget.
    if (auto it = connections.find(connection); it != connections.end()) {
        auto& counts = it->second.drops;
        auto slot = counts.find(kind);
        if (slot == counts.end()) slot = counts.emplace(std::string(kind), 0).first;
        count = ++slot->second;
    }
    // A power of two has a single bit set, so count & (count - 1) is 0: 32 & 31 is 0 and is
    // logged, while 33 & 32 is 32 and is not. A flood thus adds ever fewer log lines.
    if (count <= 20 || (count & (count - 1)) == 0)
        Log::Warning("RELAY_DROPPED connection=" + std::to_string(connection) + " kind=" + std::string(kind) + " " +
                     why + " (" + std::to_string(count) + " of this kind here, " + std::to_string(total) +
                     " in all)");
}

// Does nothing for an account without a connection or for text over MaxMessageBytes, so callers
// can address members and friends without checking first. The sink runs while the caller holds the
// mutex.
void OnlineRelay::SendTo(const std::string& account, const std::string& text) {
    auto id = byAccount.find(account);
    if (id == byAccount.end()) return;
    auto connection = connections.find(id->second);
    if (connection == connections.end() || text.size() > MaxMessageBytes) return;
    connection->second.sink(text);
}

void OnlineRelay::SendPacket(const std::string& account, const OnlinePacket& packet) {
    SendTo(account, OnlineWire::Serialize(packet));
}

void OnlineRelay::Notice(const std::string& account, const std::string& type, const std::string& message) {
    OnlinePacket p;
    p.type = type;
    p.message = message;
    SendPacket(account, p);
}

// Sends the three lists whole instead of a change to them, so one packet is enough to bring a
// client up to date, also right after it connects.
void OnlineRelay::SendSocial(const std::string& account) {
    OnlinePacket p;
    p.type = "social";
    const auto list = [&](const std::map<std::string, std::set<std::string>>& index,
                          std::vector<OnlinePerson>& out) {
        auto it = index.find(account);
        if (it == index.end()) return;
        for (const std::string& id : it->second) {
            OnlinePerson person;
            person.id = id;
            person.online = byAccount.count(id) != 0;
            out.push_back(person);
        }
    };
    list(friendsOf, p.friends);
    list(incoming, p.incoming);
    list(outgoing, p.outgoing);
    SendPacket(account, p);
}

void OnlineRelay::SendRoom(Room& room) {
    OnlinePacket p;
    p.type = "room";
    p.room = room.room;
    // Serialized once and sent to each member, as the room looks the same for them all.
    const std::string text = OnlineWire::Serialize(p);
    for (const OnlinePerson& member : room.room.members) SendTo(member.id, text);
}

std::string OnlineRelay::RoomCodeOf(int connection) const {
    std::lock_guard lock(mutex);
    auto it = connections.find(connection);
    if (it == connections.end()) return {};
    auto member = memberOf.find(it->second.account);
    return member == memberOf.end() ? std::string() : member->second;
}

bool OnlineRelay::HasRoom(const std::string& code) const {
    std::lock_guard lock(mutex);
    return rooms.count(code) != 0;
}

std::size_t OnlineRelay::PendingInvitations() const {
    std::lock_guard lock(mutex);
    return invitations.size();
}

const OnlineRoom* OnlineRelay::RoomOf(const std::string& accountId) const {
    std::lock_guard lock(mutex);
    auto it = memberOf.find(accountId);
    if (it == memberOf.end()) return nullptr;
    auto room = rooms.find(it->second);
    return room == rooms.end() ? nullptr : &room->second->room;
}

// The pointer stays good while other rooms come and go, as each room has its own allocation. It
// ends with the room itself, which RemoveMember deletes along with the last member.
OnlineRelay::Room* OnlineRelay::RoomFor(const std::string& account) {
    auto it = memberOf.find(account);
    if (it == memberOf.end()) return nullptr;
    auto room = rooms.find(it->second);
    return room == rooms.end() ? nullptr : room->second.get();
}

// Rooms.

OnlineRelay::Room& OnlineRelay::CreateRoom(const std::string& host, const std::string& track, int laps) {
    // An account is in one room at a time, so the host leaves its old room before the new one
    // exists.
    RemoveMember(host, true);
    std::string code;
    // Draws again until the code is free, since the code is the room's key.
    do code = Token(5);
    while (rooms.count(code));
    auto room = std::make_unique<Room>();
    room->room.code = code;
    room->room.host = host;
    room->room.track = KnownTrack(track) ? track : settings.defaultTrack;
    room->room.state = "lobby";
    // Laps out of range are pulled in, not refused: 0 becomes 1 and 80 becomes 50.
    room->room.laps = std::clamp(laps, 1, 50);
    // Must come before AddMember, which gives the host the default tyre and the tyre deadline from
    // these lobby values.
    TakeTuning(*room);
    Room& made = *room;
    rooms[code] = std::move(room);
    AddMember(made, host);
    return made;
}

bool OnlineRelay::AddMember(Room& room, const std::string& account) {
    if (static_cast<int>(room.room.members.size()) >= MaxMembers) return false;
    for (const OnlinePerson& member : room.room.members)
        if (member.id == account) return true;
    std::set<int> used;
    // Slots of members who left are used again: the loop below counts up from the default slot
    // until it meets one that is not taken.
    for (const OnlinePerson& member : room.room.members) used.insert(member.slot);
    OnlinePerson person;
    person.id = account;
    const Profile profile = profiles(account);
    person.team = profile.team;
    person.skin = std::clamp(profile.skin, 0, 7);
    person.tyre = room.lobby.defaultTyre;
    // The time for choosing a tyre runs from joining, so a late member gets as long as the first.
    person.tyre_deadline = Now() + room.lobby.tyreSeconds;
    person.online = true;
    person.connected = true;
    while (used.count(person.slot)) ++person.slot;
    room.room.members.push_back(person);
    // Has to agree with the member list, as RoomFor finds the room through this entry alone.
    memberOf[account] = room.room.code;
    return true;
}

bool OnlineRelay::IsRacer(const Room& room, const std::string& account) const {
    // Goes by the roster that StartRace fixed, so a racer who has left the room still counts.
    for (const OnlinePerson& racer : room.room.roster)
        if (racer.id == account) return true;
    return false;
}

// The one way out of a room, used for leaving, disconnecting, moving and a missed rematch. The
// account must not be a reference to an id inside the member list, because erasing the member
// would change or destroy that string.
void OnlineRelay::RemoveMember(const std::string& account, bool notify) {
    Room* found = RoomFor(account);
    memberOf.erase(account);
    if (found == nullptr) return;
    Room& room = *found;
    OnlineRoom& r = room.room;
    r.members.erase(std::remove_if(r.members.begin(), r.members.end(),
                                   [&](const OnlinePerson& m) { return m.id == account; }),
                    r.members.end());
    r.joined.erase(std::remove(r.joined.begin(), r.joined.end(), account), r.joined.end());
    if (notify) Notice(account, "room_left", "已离开房间");
    if (r.members.empty()) {
        // The room is destroyed here, so neither room nor r may be touched afterwards.
        rooms.erase(r.code);
        return;
    }
    const bool racing = r.state == "racing" || r.state == "loading";
    // Someone who leaves during loading or racing is retired, so the others do not wait for a car
    // that has no driver.
    if (racing && IsRacer(room, account)) RetireRacer(room, account);
    const bool hostLeft = r.host == account;
    if (hostLeft) {
        // The racer with the lowest slot who is still here takes over, else any member.
        std::string next;
        // Larger than a slot can be in a room of limited size, so the first suitable member
        // replaces it.
        int best = 1 << 30;
        for (const OnlinePerson& m : r.members)
            if ((!racing || IsRacer(room, m.id)) && m.slot < best) {
                best = m.slot;
                next = m.id;
            }
        // When no racer is left during a race, a member who is not racing takes over.
        if (next.empty()) next = r.members.front().id;
        r.host = next;
    }
    if (r.state == "loading") {
        room.loaded.erase(account);
        // The leaver may have been the last one the room was waiting for, so the race may start
        // now.
        FinishLoading(room);
    }
    // Likewise, the retirement above may leave every racer done.
    CheckComplete(room);
    SendRoom(room);
    // A new host during the race waits for one snapshot when the room lists results: it gets the last.
    if (hostLeft && r.state == "racing" && !r.results.empty() && !room.latestSnapshot.empty())
        SendTo(r.host, room.latestSnapshot);
}

void OnlineRelay::TakeTuning(Room& room) {
    room.room.tuning.reset();
    // Sets the defaults before anything can fail, so each early return below leaves the room with
    // usable lobby values and no document.
    room.lobby = {settings.lobbyChoiceSeconds, settings.lobbyTyreSeconds, settings.lobbyDefaultTyre};
    if (!settings.tuning) return;
    const std::string& text = tuningText;
    if (text.empty()) return;
    std::optional<JsonValue> parsed = engine::Json::Parse(text);
    TyreTuning values;
    if (!parsed || !TyreTuning::ReadValid(*parsed, values)) {
        Log::Warning("RELAY_TUNING the tuning document is unreadable or refused; room " + room.room.code +
                     " carries none");
        return;
    }
    JsonValue document = std::move(*parsed);
    // Measures the document as it is written out again, since that is the form room packets carry,
    // not the file with its spacing.
    if (engine::Json::Dump(document).size() > MaxTuningBytes) {
        Log::Warning("RELAY_TUNING the tuning document is larger than " + std::to_string(MaxTuningBytes) +
                     " bytes; room " + room.room.code + " carries none");
        return;
    }
    // The document and the lobby values change together, so the room runs on the times it tells
    // its clients.
    room.room.tuning = OnlineTuning{std::move(document)};
    room.lobby = {values.lobbyChoiceSeconds, values.lobbyTyreSeconds, values.lobbyDefaultTyre};
}

void OnlineRelay::StartRace(Room& room) {
    OnlineRoom& r = room.room;
    // Each race is loaded with the document the service holds now.
    TakeTuning(room);
    // A new id for each race, such as 7KQ2M-12-A4XW9C: room code, counter, random part. Messages
    // name their race, so one that arrives late from an earlier race is refused.
    r.race = r.code + "-" + std::to_string(++raceCounter) + "-" + Token(6);
    r.roster.clear();
    std::vector<OnlinePerson> members = r.members;
    // Grid places follow the slots without gaps: members in slots 0, 2 and 5 start from 0, 1 and
    // 2. A copy is sorted, so the member list keeps its order.
    std::sort(members.begin(), members.end(), [](const OnlinePerson& a, const OnlinePerson& b) { return a.slot < b.slot; });
    for (size_t i = 0; i < members.size(); ++i) {
        // The roster holds copies, so members who leave later do not change who raced.
        OnlinePerson racer = members[i];
        racer.grid = static_cast<int>(i);
        if (!racer.tyre_chosen) racer.tyre = room.lobby.defaultTyre;
        r.roster.push_back(racer);
    }
    // Kept apart from r.laps, which the host may change for the next race while the results show.
    r.race_laps = r.laps;
    r.state = "loading";
    r.champion.clear();
    r.results.clear();
    r.joined.clear();
    r.start_at = 0.0;
    // What follows clears the traces of the last race. Left over, they could end the new race at
    // once or send out an old snapshot.
    room.loaded.clear();
    room.loadingDeadline = Now() + settings.loadingSeconds;
    room.latestSnapshot.clear();
    room.lastPacket.reset();
    room.finalSnapshot = false;
    // Negative means that the wait for the remaining cars has not begun.
    room.finishWaitStart = -1.0;
    room.hasCrew = room.crewNewer = false;
    room.cars.clear();
    room.finishCount = room.retireCount = 0;
    const TrackDefinition& track = TrackCatalog::Get(r.track);
    for (const OnlinePerson& racer : r.roster) {
        // Creates an entry for each racer, so later lookups by a roster id find a car with an
        // empty timeline.
        Car& car = room.cars[racer.id];
        car.timeline.track = &track;
        car.timeline.Reset(0.0f);
    }
    OnlinePacket load;
    load.type = "load";
    // Copied only now that the room is complete: later changes to r would not reach this packet.
    load.room = r;
    const std::string text = OnlineWire::Serialize(load);
    for (const OnlinePerson& racer : r.roster) SendTo(racer.id, text);
    OnlinePacket others;
    others.type = "room";
    others.room = r;
    for (const OnlinePerson& member : r.members)
        if (!IsRacer(room, member.id)) SendPacket(member.id, others);
    Log::Info("RELAY_LOAD room=" + r.code + " race=" + r.race + " racers=" + std::to_string(r.roster.size()));
}

// Starts the countdown once nobody is awaited. Awaited are racers who are still in this room, not
// retired and not yet loaded. Runs after each loaded message and each departure, and does nothing
// outside loading.
void OnlineRelay::FinishLoading(Room& room) {
    OnlineRoom& r = room.room;
    if (r.state != "loading") return;
    for (const OnlinePerson& racer : r.roster) {
        auto member = memberOf.find(racer.id);
        if (member != memberOf.end() && member->second == r.code && !room.loaded.count(racer.id) &&
            !room.cars[racer.id].retired)
            return;
    }
    r.state = "racing";
    // A moment on the relay's clock, which clients can relate to their own through the server_time
    // in pong.
    r.start_at = Now() + settings.countdownSeconds;
    SendRoom(room);
}

void OnlineRelay::RetireRacer(Room& room, const std::string& account) {
    auto it = room.cars.find(account);
    if (it == room.cars.end() || it->second.retired) return;
    // A racer who finished and then leaves keeps the finish.
    for (const OnlineResult& row : room.room.results)
        if (row.id == account && row.finished) return;
    it->second.retired = true;
    // Counts from 1, so 0 stands for not retired.
    it->second.retireOrder = ++room.retireCount;
    it->second.retiredAt = -1.0f;
    bool listed = false;
    for (OnlineResult& row : room.room.results)
        if (row.id == account) {
            row.retired = true;
            row.retireOrder = it->second.retireOrder;
            listed = true;
        }
    // With no results yet there is nothing to add to: the first snapshot makes the rows, and
    // HandleSnapshot marks this car retired in it.
    if (!listed && !room.room.results.empty()) {
        OnlineResult row;
        row.id = account;
        row.retired = true;
        row.retireOrder = it->second.retireOrder;
        room.room.results.push_back(row);
    }
    OnlinePacket retired;
    retired.type = "retired";
    retired.race = room.room.race;
    retired.id = account;
    const std::string text = OnlineWire::Serialize(retired);
    for (const OnlinePerson& member : room.room.members) SendTo(member.id, text);
}

// True when the room shows its results, whether it just got there or was there before. It tells
// the members with the final snapshot only; sending the changed room is left to the caller.
bool OnlineRelay::CheckComplete(Room& room) {
    OnlineRoom& r = room.room;
    if (r.state == "results") return true;
    if (r.state != "racing" || r.roster.empty()) return false;
    bool allDone = true;
    bool anyFinished = false;
    bool anyRetired = false;
    for (const OnlinePerson& racer : r.roster) {
        const Car& car = room.cars[racer.id];
        bool finished = false;
        for (const OnlineResult& row : r.results)
            if (row.id == racer.id && row.finished) finished = true;
        anyFinished = anyFinished || finished;
        // A finisher does not count as retired, so someone leaving after the finish does not bring
        // the retirement wait into play.
        anyRetired = anyRetired || (car.retired && !finished);
        if (!finished && !car.retired) allDone = false;
    }
    // The finish wait starts with the first finisher, or once every racer is done.
    const double now = Now();
    if (room.finishWaitStart < 0.0 && (anyFinished || allDone)) room.finishWaitStart = now;
    if (room.finishWaitStart < 0.0) return false;
    const double waited = now - room.finishWaitStart;
    // With a finish wait of 60 s and the first finisher at 100, a car still running is waited for
    // until 160; if all are done earlier, this wait is skipped.
    if (!allDone && waited < settings.finishWaitSeconds) return false;
    // Applies even when every racer is done, so after a retirement the results do not appear at
    // once.
    if (anyRetired && waited < settings.retiredWaitSeconds) return false;
    r.state = "results";
    Log::Info("RELAY_COMPLETE room=" + r.code + " race=" + r.race + (allDone ? " every racer done" : " finish wait over"));
    // The last snapshot, marked complete, ends the race on every peer.
    if (room.lastPacket) {
        // Without a snapshot so far there is nothing to mark; finalSnapshot then stays false and
        // HandleSnapshot makes the next one the final one.
        room.latestSnapshot = SnapshotText(room, *room.lastPacket, true);
        room.finalSnapshot = true;
        for (const OnlinePerson& member : r.members) SendTo(member.id, room.latestSnapshot);
    }
    return true;
}

// Messages.

bool OnlineRelay::IsControl(std::string_view kind) {
    // These pass over the rate limit but still count towards it. Losing one would leave the room
    // in the wrong state, such as waiting for a racer who has already loaded.
    return kind == "retire" || kind == "action" || kind == "leave" || kind == "loaded" || kind == "rematch";
}

// Decides whether a message is worth parsing and fills in its kind. The tests go from cheap to
// costly, and a refused message is counted by Drop, except an input that is merely held.
bool OnlineRelay::Admit(int connection, const std::string& text, std::string& kind) {
    auto it = connections.find(connection);
    if (it == connections.end()) return false;
    Connection& c = it->second;
    const double now = Now();
    // Set before the tests, so a message that is then dropped still shows that the connection is
    // alive.
    c.lastHeard = now;
    if (text.size() > MaxMessageBytes) return Drop(connection, "?", "oversized message"), false;
    kind = KindOf(text);
    const std::size_t limit = LimitFor(kind);
    if (limit == 0) return Drop(connection, "?", "unknown kind \"" + kind.substr(0, 32) + "\""), false;
    if (text.size() > limit) return Drop(connection, kind, "oversized " + kind), false;
    // A window opens with the first message that comes at least a second after the last one
    // opened, or when Tick renews it for a held input.
    if (now - c.windowStart >= 1.0) {
        c.windowStart = now;
        c.windowCount = 0;
        c.windowInputs = 0;
        // A held input is older than this message: a newer input replaces it, anything else follows it.
        if (kind == "input") c.heldInput.clear();
        else FlushHeldInput(connection);
        // The flush runs Handle, so the connection is looked up again before it is used.
        it = connections.find(connection);
        if (it == connections.end()) return false;
    }
    Connection& current = it->second;
    if (kind == "input") {
        // Inputs over the rate wait as the newest one for the next second; they cost the rest nothing.
        if (++current.windowInputs > MessagesPerSecond) {
            // If the limit were 60, the 61st input of a second is held; the 62nd takes its place,
            // and only then is the 61st counted as dropped.
            if (!current.heldInput.empty()) Drop(connection, kind, "input over the message rate (a newer one is held)");
            current.heldInput = text;
            return false;
        }
    } else if (++current.windowCount > MessagesPerSecond && !IsControl(kind)) {
        return Drop(connection, kind, "over the message rate"), false;
    }
    return true;
}

void OnlineRelay::FlushHeldInput(int connection) {
    auto it = connections.find(connection);
    if (it == connections.end() || it->second.heldInput.empty()) return;
    // Taken out before it is handled, so it cannot be sent twice. The clear is needed because a
    // moved-from string may hold anything.
    const std::string text = std::move(it->second.heldInput);
    it->second.heldInput.clear();
    // The held input uses up one of the new window's inputs, so holding does not raise the rate.
    ++it->second.windowInputs;
    OnlinePacket packet;
    if (!OnlineWire::Parse(text, packet) || packet.type != "input") return Drop(connection, "input", "unreadable message");
    Handle(it->second.account, packet, text);
}

void OnlineRelay::Receive(int connection, const std::string& text) {
    std::string kind;
    {
        std::lock_guard lock(mutex);
        if (!Admit(connection, text, kind)) return;
    }
    // The costly part runs outside the lock: the parse, and what is read from disk.
    OnlinePacket packet;
    const bool read = OnlineWire::Parse(text, packet);
    std::optional<std::string> found;
    if (read && kind == "request_friend" && accounts) {
        // The result goes to Handle with the message, so no lookup is made under the lock.
        const std::string typed = Trim(packet.id);
        if (ValidId(typed)) found = accounts(typed);
    }
    // Kinds that may make a room or start a race take the document as it is now.
    if (read && (kind == "create" || kind == "invite" || kind == "start")) RefreshTuning(true);
    std::lock_guard lock(mutex);
    // The limits were chosen by the scanned kind, so a parsed type that differs, as it can when
    // "type" appears twice, is not acted on.
    if (!read || packet.type != kind) return Drop(connection, kind, "unreadable message");
    // The connection may have closed or been replaced while the lock was free.
    auto it = connections.find(connection);
    if (it == connections.end()) return;
    const std::string account = it->second.account;
    Handle(account, packet, text, &found);
}

void OnlineRelay::RefreshTuning(bool now) {
    if (!settings.tuning) return;
    const double at = Now();
    // Tick comes through here often and reads the document at most once a second; a message that
    // may need it reads it at once.
    if (!now && at - tuningRead < 1.0) return;
    tuningRead = at;
    // Read before the lock is taken, so a slow disk does not hold up other players. The caller
    // must not hold the mutex.
    std::string text = settings.tuning();
    std::lock_guard lock(mutex);
    tuningText = std::move(text);
}

// Carries out one parsed message for an account. Pings, friends, invitations, direct messages and
// creating a room work from anywhere; what comes after the room check needs a room. Refused
// messages end in Drop, which answers the sender with nothing.
void OnlineRelay::Handle(const std::string& account, OnlinePacket& p, const std::string& text,
                         const std::optional<std::string>* lookedUp) {
    (void)text;
    const std::string& type = p.type;
    const auto known = byAccount.find(account);
    const int connection = known != byAccount.end() ? known->second : 0;
    Room* room = RoomFor(account);

    if (type == "ping") {
        OnlinePacket pong;
        pong.type = "pong";
        pong.echo = p.echo;
        pong.server_time = Now();
        SendPacket(account, pong);
        return;
    }
    const auto unlist = [](std::map<std::string, std::set<std::string>>& index, const std::string& key,
                           const std::string& id) {
        auto it = index.find(key);
        if (it == index.end()) return;
        it->second.erase(id);
        // Removes emptied sets, so the index keeps no entries for accounts without requests.
        if (it->second.empty()) index.erase(it);
    };
    // Clears requests in both directions and stores the friendship on both sides, so either
    // account finds the other.
    const auto befriend = [&](const std::string& a, const std::string& b) {
        unlist(outgoing, a, b);
        unlist(incoming, b, a);
        unlist(outgoing, b, a);
        unlist(incoming, a, b);
        friendsOf[a].insert(b);
        friendsOf[b].insert(a);
    };
    const auto listed = [](const std::map<std::string, std::set<std::string>>& index, const std::string& key,
                           const std::string& id) {
        auto it = index.find(key);
        return it != index.end() && it->second.count(id) != 0;
    };
    const auto count = [](const std::map<std::string, std::set<std::string>>& index, const std::string& key) {
        auto it = index.find(key);
        return it == index.end() ? std::size_t{0} : it->second.size();
    };
    if (type == "request_friend") {
        const std::string typed = Trim(p.id);
        if (!ValidId(typed)) return Drop(connection, type, "friend request without a peer");
        // Empty when the caller did no lookup, and the request is then refused as unknown.
        const std::optional<std::string> found = lookedUp ? *lookedUp : std::nullopt;
        if (!found || !ValidId(*found)) return Drop(connection, type, "friend request to an unknown account");
        // The id as the account lookup gave it, which may be spelled differently from what was
        // typed; the lists use this form.
        const std::string& target = *found;
        if (target == account) return Drop(connection, type, "friend request without a peer");
        // A repeated request is no error and changes nothing.
        if (listed(friendsOf, account, target) || listed(outgoing, account, target)) return;
        // The other side has asked already: if B asked A and A now asks B, both become friends
        // without a separate accept.
        if (listed(outgoing, target, account)) {
            befriend(account, target);
        } else {
            // Both ends are limited: what one account has sent and what waits at the target.
            if (count(outgoing, account) >= MaxPendingRequests || count(incoming, target) >= MaxPendingRequests)
                return Drop(connection, type, "too many friend requests waiting");
            outgoing[account].insert(target);
            incoming[target].insert(account);
        }
        SendSocial(account);
        // If the target is offline this sends nothing; it gets the request with the lists that
        // Open sends.
        SendSocial(target);
        return;
    }
    if (type == "accept_friend" || type == "reject_friend") {
        if (!listed(outgoing, p.id, account)) return Drop(connection, type, "no such friend request");
        if (type == "accept_friend") {
            befriend(account, p.id);
        } else {
            unlist(outgoing, p.id, account);
            unlist(incoming, account, p.id);
        }
        SendSocial(account);
        SendSocial(p.id);
        return;
    }
    if (type == "invite") {
        if (!ValidId(p.id) || p.id == account) return Drop(connection, type, "invite without a peer");
        if (room == nullptr) {
            // An inviter without a room gets one with the default track and laps, since the
            // invitation needs a code to point to.
            room = &CreateRoom(account, settings.defaultTrack, settings.defaultLaps);
            SendRoom(*room);
        }
        if (room->room.state != "lobby" || static_cast<int>(room->room.members.size()) >= MaxMembers)
            return Drop(connection, type, "invite outside an open lobby");
        // Only a connected player can receive the token.
        if (!byAccount.count(p.id)) return Drop(connection, type, "invite to a player who is not online");
        // Lapsed invitations go first, so they do not count against the limit below.
        PruneInvitations(Now());
        if (invitationsBy[account] >= MaxPendingInvitations) return Drop(connection, type, "too many invitations waiting");
        std::string token;
        do token = Token(24);
        while (invitations.count(token));
        const double expires = Now() + InvitationSeconds;
        invitations[token] = {room->room.code, p.id, account, expires};
        // Added in order of creation with the same lifetime, which keeps the front of the queue
        // the next to lapse.
        lapsing.emplace_back(expires, token);
        // Has to match the invitations still held for this account, so both places that erase one
        // also lower it.
        ++invitationsBy[account];
        OnlinePacket invite;
        invite.type = "invite";
        invite.id = account;
        invite.code = room->room.code;
        invite.inviteToken = token;
        SendPacket(p.id, invite);
        return;
    }
    if (type == "accept_invite") {
        PruneInvitations(Now());
        auto it = invitations.find(p.inviteToken);
        // The token works only for the account it was made for.
        if (it == invitations.end() || it->second.invitee != account) return Drop(connection, type, "unknown invitation");
        const Invitation invitation = it->second;
        // Used up even if the room turns out to be closed or full. Its place in the lapsing queue
        // remains until PruneInvitations finds no such token and drops it.
        invitations.erase(it);
        if (auto by = invitationsBy.find(invitation.inviter); by != invitationsBy.end() && --by->second == 0)
            invitationsBy.erase(by);
        auto target = rooms.find(invitation.code);
        if (target == rooms.end() || target->second->room.state != "lobby") {
            Notice(account, "error", "房间已不可加入");
            return;
        }
        Room& joined = *target->second;
        // A full room is refused before the player leaves the room it is in.
        const bool member = RoomFor(account) == &joined;
        if (!member && static_cast<int>(joined.room.members.size()) >= MaxMembers) {
            Notice(account, "error", "房间已满");
            return;
        }
        // Can delete the old room but not the one being joined. No room_left notice is sent, as
        // the new room follows at once.
        if (!member) RemoveMember(account, false);
        AddMember(joined, account);
        SendRoom(joined);
        return;
    }
    if (type == "dm") {
        if (!ValidId(p.id) || p.text.empty() || p.text.size() > MaxTextBytes) return Drop(connection, type, "bad dm");
        OnlinePacket dm;
        dm.type = "dm";
        dm.id = account;
        dm.to = p.id;
        dm.text = p.text;
        SendPacket(p.id, dm);
        // The sender sees the message through this copy; a message to oneself has already arrived
        // with the first send.
        if (p.id != account) SendPacket(account, dm);
        return;
    }
    if (type == "create") {
        Room& made = CreateRoom(account, p.track, p.laps);
        SendRoom(made);
        return;
    }

    if (room == nullptr) return Drop(connection, type, "outside a room");
    OnlineRoom& r = room->room;
    const bool host = r.host == account;
    // The host's rights are checked here only, under the lock that acts on them.
    if ((type == "snapshot" || type == "crew") && !host) return Drop(connection, type, type + " from a non-host");

    if (type == "room_chat") {
        if (p.text.empty() || p.text.size() > MaxTextBytes) return Drop(connection, type, "bad room chat");
        OnlinePacket chat;
        chat.type = "room_chat";
        chat.room_code = r.code;
        chat.id = account;
        chat.text = p.text;
        const std::string line = OnlineWire::Serialize(chat);
        for (const OnlinePerson& member : r.members) SendTo(member.id, line);
    } else if (type == "settings") {
        const double now = Now();
        if (r.state == "lobby") {
            if (p.choice == "track") {
                if (!KnownTrack(p.track)) return Drop(connection, type, "unknown track");
                // The first to choose owns the choice and may change it until the deadline; others
                // are refused, and afterwards the owner is too. With 15 s to choose and a claim at
                // 100, the owner's changes are taken until just before 115.
                if (!r.track_owner.empty() && !(r.track_owner == account && now < r.track_deadline))
                    return Drop(connection, type, "track choice taken");
                if (r.track_owner.empty()) {
                    r.track_owner = account;
                    r.track_deadline = room->lobby.choiceSeconds > 0 ? now + room->lobby.choiceSeconds : 0.0;
                    // With no time set for choosing, no owner is kept and members may change the
                    // track as often as they like.
                    if (room->lobby.choiceSeconds <= 0) r.track_owner.clear();
                }
                r.track = p.track;
            } else if (p.choice == "laps") {
                if (p.laps < 1 || p.laps > 50) return Drop(connection, type, "laps out of range");
                // The same rule as for the track, with an owner and deadline of its own.
                if (!r.laps_owner.empty() && !(r.laps_owner == account && now < r.laps_deadline))
                    return Drop(connection, type, "lap choice taken");
                if (r.laps_owner.empty()) {
                    r.laps_owner = account;
                    r.laps_deadline = room->lobby.choiceSeconds > 0 ? now + room->lobby.choiceSeconds : 0.0;
                    if (room->lobby.choiceSeconds <= 0) r.laps_owner.clear();
                }
                r.laps = p.laps;
            } else {
                return Drop(connection, type, "unknown choice");
            }
        } else if ((r.state == "results" || r.state == "joining") && host && p.choice == "laps") {
            if (p.laps < 1 || p.laps > 50) return Drop(connection, type, "laps out of range");
            // For the next race only: the race just run keeps its count in race_laps.
            r.laps = p.laps;
        } else {
            return Drop(connection, type, "settings not open");
        }
        SendRoom(*room);
    } else if (type == "tyre") {
        if (r.state != "lobby" || p.tyre < 0 || p.tyre > 2) return Drop(connection, type, "tyre choice refused");
        for (OnlinePerson& member : r.members) {
            if (member.id != account) continue;
            // Checked against the member's own deadline, which depends on when they joined.
            if (Now() >= member.tyre_deadline) return Drop(connection, type, "tyre choice closed");
            member.tyre = p.tyre;
            member.tyre_chosen = true;
        }
        SendRoom(*room);
    } else if (type == "start") {
        if (!host || r.state != "lobby" || r.members.size() < 2) return Drop(connection, type, "start refused");
        StartRace(*room);
    } else if (type == "loaded") {
        if (r.state != "loading" || p.race != r.race || !IsRacer(*room, account)) return Drop(connection, type, "stray loaded");
        // A set, so reporting twice does no harm.
        room->loaded.insert(account);
        FinishLoading(*room);
    } else if (type == "input") {
        std::string reason;
        // Inputs are passed to the host, so the host's own are refused, like those of a retired or
        // unlisted car.
        if (r.state != "racing" || p.race != r.race || host || !IsRacer(*room, account) ||
            room->cars[account].retired)
            return Drop(connection, type, "input refused");
        if (!OnlineValidation::Input(p, reason)) return Drop(connection, type, reason);
        JsonValue out = JsonValue::object();
        out["type"] = "input";
        // The id is the connection's account, not one named in the message, so a player steers
        // only their own car.
        out["id"] = account;
        out["race"] = p.race;
        out["seq"] = p.seq;
        out["analogInput"] = p.analogInput;
        out["analogBrake"] = p.analogBrake;
        out["throttle"] = p.throttle;
        out["brake"] = p.brake;
        out["turn"] = p.turn;
        out["up"] = p.up;
        out["down"] = p.down;
        SendTo(r.host, engine::Json::Dump(out));
    } else if (type == "action") {
        if (r.state != "racing" || p.race != r.race || !IsRacer(*room, account) || !Actions.count(p.action) ||
            p.tyre < 0 || p.tyre > 3)
            return Drop(connection, type, "action refused");
        // Built anew, so the host receives these fields and nothing else the sender put in.
        OnlinePacket action;
        action.type = "action";
        action.id = account;
        action.race = r.race;
        action.action = p.action;
        action.tyre = p.tyre;
        action.changeTyres = p.changeTyres;
        action.repair = p.repair;
        SendPacket(r.host, action);
    } else if (type == "snapshot") {
        // The host keeps publishing until a snapshot tells it the race is complete.
        if ((r.state != "racing" && r.state != "results") || p.race != r.race)
            return Drop(connection, type, "snapshot out of its race");
        HandleSnapshot(connection, *room, p);
    } else if (type == "crew") {
        if (r.state != "racing" || p.race != r.race || p.crew.size() > 64) return Drop(connection, type, "crew refused");
        room->latestCrew = p;
        room->hasCrew = true;
        // Marks the crew for the next snapshot, which carries it once; it also goes out to the
        // other members right here.
        room->crewNewer = true;
        const std::string crewText = OnlineWire::Serialize(p);
        for (const OnlinePerson& member : r.members)
            if (member.id != r.host) SendTo(member.id, crewText);
    } else if (type == "retire") {
        if (r.state != "racing" || p.race != r.race || !IsRacer(*room, account)) return Drop(connection, type, "retire refused");
        RetireRacer(*room, account);
        // This may have been the last car running.
        CheckComplete(*room);
        SendRoom(*room);
    } else if (type == "leave") {
        RemoveMember(account, false);
    } else if (type == "rematch") {
        if (r.state != "results" && r.state != "joining") return Drop(connection, type, "rematch outside the results");
        // Pressing rematch twice lists a player once. The order matters: the first in the list
        // becomes host if the host does not join.
        if (std::find(r.joined.begin(), r.joined.end(), account) == r.joined.end()) r.joined.push_back(account);
        if (r.state == "results") {
            // The first to ask opens the joining time; later ones join without extending it.
            r.state = "joining";
            r.join_deadline = Now() + settings.joinSeconds;
        }
        SendRoom(*room);
    } else {
        Drop(connection, type, "unknown type \"" + type.substr(0, 32) + "\"");
    }
}

// Copies the cars into the result rows. It sets changed for a new row, a finish or a retirement
// but not for rank or laps alone, so the room is not sent again with every snapshot. It does not
// reset changed, so the caller starts with false.
void OnlineRelay::UpdateResults(Room& room, const std::vector<OnlineCarState>& cars, bool& changed) {
    OnlineRoom& r = room.room;
    for (const OnlineCarState& state : cars) {
        OnlineResult* row = nullptr;
        for (OnlineResult& existing : r.results)
            if (existing.id == state.id) row = &existing;
        if (row == nullptr) {
            OnlineResult made;
            made.id = state.id;
            for (const OnlinePerson& racer : r.roster)
                if (racer.id == state.id) made.team = racer.team;
            r.results.push_back(made);
            // Points into the vector, and the next added row may move it, so the row is looked up
            // anew for each car.
            row = &r.results.back();
            changed = true;
        }
        if (row->finished != state.finished || row->retired != state.retired) changed = true;
        row->rank = state.rank;
        row->laps = state.laps;
        row->finishOrder = state.finishOrder;
        row->retireOrder = state.retireOrder;
        row->finish = state.finished ? state.finish : 0.0;
        row->finished = state.finished;
        row->retired = state.retired;
    }
}

// Checks the entire packet before changing the room, so a refused snapshot leaves the race as it
// was. After that come the orders, ranks and gaps, the results, and last the test for completion,
// which builds on them.
void OnlineRelay::HandleSnapshot(int connection, Room& room, OnlinePacket& p) {
    OnlineRoom& r = room.room;
    // Once the race is over the classification stays: the host gets the final snapshot again.
    if (r.state == "results" && room.finalSnapshot) return SendTo(r.host, room.latestSnapshot);
    if (p.cars.empty() || p.cars.size() > 8 || !std::isfinite(p.time) || p.time < 0.0)
        return Drop(connection, "snapshot", "snapshot without cars");
    std::set<std::string> seen;
    for (OnlineCarState& state : p.cars) {
        std::string reason;
        // The last test refuses a car listed twice; it shares the message "not a racer", because
        // only the validation fills in a reason.
        if (!OnlineValidation::CarState(state, reason) || !IsRacer(room, state.id) || !seen.insert(state.id).second)
            return Drop(connection, "snapshot", "snapshot car " + state.id + ": " + (reason.empty() ? "not a racer" : reason));
    }
    if (p.weather && !WeatherSystem::Valid(*p.weather)) return Drop(connection, "snapshot", "snapshot weather");

    // Orders, retirements and the classification the clients rely on.
    for (OnlineCarState& state : p.cars) {
        Car& car = room.cars[state.id];
        if (car.retired) {
            // A retirement known to the relay holds even if the host still shows the car running,
            // as it may when its driver has just left.
            state.retired = true;
            if (state.retiredAt < 0.0f) state.retiredAt = static_cast<float>(p.time);
            // A retired car gains no distance: if it was kept at 5200 and the host now says 5300,
            // it stays at 5200.
            if (car.raceDistance > 0.0f) state.raceDistance = std::min(state.raceDistance, car.raceDistance);
        }
        if (state.finished && state.finish < 0.0) state.finish = p.time;
        if (state.retired && !car.retired) {
            car.retired = true;
            car.retireOrder = ++room.retireCount;
        }
        // Keeps the distance from the first snapshot that shows the car retired, which is the cap
        // used above from then on.
        if (state.retired && car.raceDistance <= 0.0f) car.raceDistance = state.raceDistance;
        // Numbers are given once, starting at 1, and 0 means none yet. They replace what the host
        // sent, so the order holds even when the host changes.
        if (state.finished && car.finishOrder == 0) car.finishOrder = ++room.finishCount;
        state.finishOrder = car.finishOrder;
        state.retireOrder = car.retireOrder;
        // Retired cars are left out, so their timelines end where they stopped.
        if (!state.retired)
            car.timeline.Record(state.raceDistance, state.finished ? state.finish : p.time);
    }
    // Sorts pointers, so the cars stay in the order the host sent them.
    std::vector<const OnlineCarState*> order;
    for (const OnlineCarState& state : p.cars) order.push_back(&state);
    std::stable_sort(order.begin(), order.end(), [](const OnlineCarState* a, const OnlineCarState* b) { return Ahead(*a, *b); });
    auto runner = [&](const OnlineCarState& state) {
        RaceTimeline::Runner runner;
        runner.timeline = &room.cars[state.id].timeline;
        runner.classificationDistance = state.raceDistance;
        runner.finished = state.finished;
        runner.finishSeconds = state.finish;
        runner.retired = state.retired;
        return runner;
    };
    // There is a front car, since a snapshot without cars was refused above.
    const RaceTimeline::Runner leader = runner(*order.front());
    for (size_t i = 0; i < order.size(); ++i) {
        OnlineCarState& state = *const_cast<OnlineCarState*>(order[i]);
        state.rank = static_cast<int>(i) + 1;
        state.gap = RaceTimeline::Label(runner(state), leader, p.time);
    }

    bool changed = false;
    const std::string championBefore = r.champion;
    UpdateResults(room, p.cars, changed);
    // Set once per race: StartRace clears it and the first finisher keeps it.
    if (r.champion.empty())
        for (const OnlineCarState& state : p.cars)
            if (state.finished && state.finishOrder == 1) r.champion = state.id;
    // Stored before CheckComplete, which builds the final snapshot from it; otherwise the race
    // would end on the one before.
    room.lastPacket = p;
    const bool wasComplete = r.state == "results";
    const bool complete = CheckComplete(room);
    // A race that completed just now has sent this snapshot as its final one already.
    if (!complete || wasComplete || !room.finalSnapshot) {
        // Reached by a normal snapshot, and by the first one to arrive after a race that ended
        // without having any.
        room.latestSnapshot = SnapshotText(room, p, complete);
        room.finalSnapshot = complete;
        for (const OnlinePerson& member : r.members) SendTo(member.id, room.latestSnapshot);
    }
    if (changed || complete || r.champion != championBefore) SendRoom(room);
}

// Takes up the waiting crew and clears its mark, so calling this twice for one snapshot would give
// the second text no crew.
std::string OnlineRelay::SnapshotText(Room& room, const OnlinePacket& p, bool complete) {
    RelaySnapshot out;
    out.race = p.race;
    out.seq = p.seq;
    out.time = p.time;
    out.cars = p.cars;
    if (p.weather) out.weather = *p.weather;
    out.complete = complete;
    if (room.hasCrew && room.crewNewer) {
        out.crew = room.latestCrew.crew;
        out.crewTime = room.latestCrew.time;
        out.crewStrikes = room.latestCrew.crewStrikes;
        room.crewNewer = false;
    }
    std::string text = engine::Json::ToJson(out);
    // The cars matter more than the crew, so the crew is what gives way when the text is too large
    // for SendTo.
    if (text.size() > MaxMessageBytes && !out.crew.empty()) {
        out.crew.clear();
        text = engine::Json::ToJson(out);
    }
    return text;
}

void OnlineRelay::PruneInvitations(double now) {
    // Every invitation lives equally long, so the queue is in expiry order; used ones are gone already.
    while (!lapsing.empty() && lapsing.front().first <= now) {
        auto it = invitations.find(lapsing.front().second);
        // A token that is not found was accepted earlier and its count lowered then.
        if (it != invitations.end() && it->second.expires <= now) {
            if (auto by = invitationsBy.find(it->second.inviter); by != invitationsBy.end() && --by->second == 0)
                invitationsBy.erase(by);
            invitations.erase(it);
        }
        lapsing.pop_front();
    }
}

void OnlineRelay::CloseSilent(double now) {
    // Collected first, because Forget erases from the map this loop walks. A silence limit of 0
    // turns the check off.
    std::vector<int> silent;
    for (const auto& [id, c] : connections)
        if (settings.silenceSeconds > 0.0 && now - c.lastHeard >= settings.silenceSeconds) silent.push_back(id);
    for (int id : silent) {
        auto it = connections.find(id);
        if (it == connections.end()) continue;
        Log::Warning("RELAY_SILENT connection=" + std::to_string(id) + " account=" + it->second.account +
                     " nothing received for " + std::to_string(static_cast<int>(now - it->second.lastHeard)) +
                     " s; closed");
        // Saved before Forget destroys the connection, and called once the relay has let go of it.
        Closer close = std::move(it->second.close);
        Forget(id);
        if (close) close();
    }
}

void OnlineRelay::Tick() {
    // A rematch may start a race: its document is read here, before the lock.
    RefreshTuning(false);
    std::lock_guard lock(mutex);
    const double now = Now();
    PruneInvitations(now);
    CloseSilent(now);
    std::vector<int> holding;
    for (const auto& [id, c] : connections)
        if (!c.heldInput.empty() && now - c.windowStart >= 1.0) holding.push_back(id);
    for (int id : holding) {
        auto it = connections.find(id);
        if (it == connections.end()) continue;
        // Opens a new window for the held input, which waited because its sender sent nothing more
        // to release it.
        it->second.windowStart = now;
        it->second.windowCount = 0;
        it->second.windowInputs = 0;
        FlushHeldInput(id);
    }
    std::vector<std::string> codes;
    // The codes are copied, as handling a room may delete it from the map.
    for (const auto& [code, room] : rooms) codes.push_back(code);
    for (const std::string& code : codes) {
        auto it = rooms.find(code);
        if (it == rooms.end()) continue;
        Room& room = *it->second;
        OnlineRoom& r = room.room;
        if (r.state == "racing") {
            // The finish waits can run out without a message arriving. The room is sent once,
            // since its state is then no longer racing.
            if (CheckComplete(room)) SendRoom(room);
        } else if (r.state == "loading" && now >= room.loadingDeadline) {
            // Not everyone loaded in time, so the race is called off and the members stay together
            // in the lobby.
            r.state = "lobby";
            for (const OnlinePerson& member : r.members) Notice(member.id, "cancel_load", "有玩家未能载入比赛");
            SendRoom(room);
        } else if (r.state == "joining" && now >= r.join_deadline) {
            // Copied because RemoveMember shortens r.joined and may delete the room.
            const std::vector<std::string> joined = r.joined;
            std::vector<std::string> leaving;
            for (const OnlinePerson& member : r.members)
                if (std::find(joined.begin(), joined.end(), member.id) == joined.end()) leaving.push_back(member.id);
            const bool hostJoined = std::find(joined.begin(), joined.end(), r.host) != joined.end();
            // Done before the removals; otherwise the old host's departure would pass the role on
            // by slot, perhaps to someone who is leaving too.
            if (!hostJoined && !joined.empty()) r.host = joined.front();
            for (const std::string& id : leaving) RemoveMember(id, true);
            // When nobody joined, the last removal has deleted the room, so r must not be used
            // from here on.
            auto again = rooms.find(code);
            if (again == rooms.end()) continue;
            Room& kept = *again->second;
            // A race needs two; a single player who joined goes back to the lobby and can invite
            // others.
            if (kept.room.members.size() >= 2) {
                StartRace(kept);
            } else {
                kept.room.state = "lobby";
                kept.room.joined.clear();
                SendRoom(kept);
            }
        }
    }
}

}  // namespace KagiroRacing
