/*
 * Runs a player's online session: the connection, the local copy of room, friend and chat state,
 * and the hand-over of race messages to the game. Update lets the transport deliver packets to
 * ReceivePacket, then FrameWork follows the login state, reconnects and pings. The loaded flag
 * marks a race view that EndRaceView has to close. Losing the connection clears rooms, chats and
 * inputs, so a new connection builds on what the server sends next.
 */
#include "online/online_client.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/time.h"
#include "online/online_metrics.h"
#include "race/race_car.h"

namespace KagiroRacing {

using engine::Log;

namespace {

constexpr size_t MaxInvites = 8;
constexpr size_t MaxLines = 60;
// Direct chats are kept for this many peers at most; the oldest peer's lines go first.
constexpr size_t MaxChatPeers = 32;

std::vector<OnlineTrack> DefaultTracks() {
    return {{"kagiro", "卡吉罗赛道"}, {"silverstone", "银石赛道"}, {"monaco", "摩纳哥赛道"},
            {"monza", "蒙扎赛道"},     {"spa", "斯帕赛道"},        {"interlagos", "因特拉戈斯赛道"}};
}

std::string WebSocketBase(std::string url) {
    // The eight characters cut off are the scheme with its slashes; the rest of the address is
    // kept.
    if (url.rfind("https://", 0) == 0) return "wss://" + url.substr(8);
    return url;  // the service address is https only
}

}  // namespace

// Each clock is a callable, so a client can be given other time sources than the engine's.
OnlineClocks OnlineClocks::Engine() {
    OnlineClocks c;
    c.unscaled = [] { return static_cast<float>(engine::Time::UnscaledTime()); };
    c.realtime = [] { return engine::Time::RealtimeSinceStartup(); };
    c.frame = [] { return engine::Time::UnscaledDeltaTime(); };
    c.frameNumber = [] { return static_cast<long long>(engine::Time::FrameCount()); };
    return c;
}

OnlineClient::OnlineClient(OnlineTransport::SocketFactory factory, OnlineClocks clockSet, bool runSendLoop)
    : transport(std::move(factory), runSendLoop), Tracks(DefaultTracks()), clocks(std::move(clockSet)) {
    // The callbacks capture this, so the client must stay at one address while the transport can
    // call them.
    transport.Receive = [this](const std::string& text) { Receive(text); };
    transport.Opened = [this] { Message = "正在验证联机会话…"; };
    transport.Closed = [this] { Disconnected(); };
}

OnlineClient::~OnlineClient() {
    transport.Close();
}

void OnlineClient::OnDestroy() {
    transport.Close();
}

// Properties.

bool OnlineClient::Active() const {
    return loaded && Room && Room->state != "lobby";
}

bool OnlineClient::Spectating() const {
    if (!Active()) return false;
    if (watchOnly || completed) return true;
    const OnlineResult* mine = MyResult();
    return mine != nullptr && (mine->finished || mine->retired);
}

double OnlineClient::ServerNow() const {
    // clockOffset is server time minus local time, set by the greeting and refined by each usable
    // pong.
    return Realtime() + clockOffset;
}

// Null without a room and also while this player has no result row. The pointer leads into Room's
// results, so don't keep it past a change of Room.
const OnlineResult* OnlineClient::MyResult() const {
    if (!Room) return nullptr;
    for (const OnlineResult& row : Room->results)
        if (row.id == MyId) return &row;
    return nullptr;
}

bool OnlineClient::JoinedNext() const {
    return Room && std::find(Room->joined.begin(), Room->joined.end(), MyId) != Room->joined.end();
}

RaceSession* OnlineClient::Race() const {
    return game != nullptr ? game->Race() : nullptr;
}

std::vector<RaceCar*> OnlineClient::Cars() const {
    return game != nullptr ? game->CarList() : std::vector<RaceCar*>{};
}

RaceCar* OnlineClient::CarOf(const std::string& id) const {
    // An empty id would otherwise match the first car that has no networkId.
    if (id.empty()) return nullptr;
    for (RaceCar* car : Cars())
        if (car->networkId == id) return car;
    return nullptr;
}

RaceCar* OnlineClient::WatchedCar() {
    const std::vector<RaceCar*> cars = Cars();
    if (cars.empty()) return nullptr;
    const int n = static_cast<int>(cars.size());
    // The car list may have shrunk since the index was set.
    SpectatedIndex = std::clamp(SpectatedIndex, 0, n - 1);
    // A car that is done gives way to the first one in the list still going: with cars 0 and 2
    // done and index 2, the view moves to car 1. When all are done, the index stays.
    if (cars[SpectatedIndex]->Done()) {
        for (int i = 0; i < n; ++i) {
            if (!cars[i]->Done()) {
                SpectatedIndex = i;
                break;
            }
        }
    }
    return cars[SpectatedIndex];
}

void OnlineClient::CycleSpectator() {
    const int n = static_cast<int>(Cars().size());
    if (n > 0) SpectatedIndex = (SpectatedIndex + 1) % n;
}

void OnlineClient::Post(const std::string& key, const std::string& text, float seconds) {
    if (RaceSession* race = Race()) race->PostNotice(0, key, text, seconds);
}

// Commands.

void OnlineClient::Connect() {
    OnlineAccount* account = game != nullptr ? game->Account() : nullptr;
    if (account == nullptr || !account->LoggedIn()) return;
    // Infinity disarms the retry timer, so FrameWork does not start a second attempt while this
    // one is under way.
    retryConnectAt = std::numeric_limits<float>::infinity();
    attempted = true;
    Ready = false;
    Message = "正在连接互联网联机服务…";
    transport.Connect(WebSocketBase(account->ApiUrl()) + "/online/ws?protocol=8", account->SessionToken());
    // Makes the first ping due in the first frame that finds the transport connected.
    nextPing = 0.0;
}

// Ends the connection on purpose: unlike Disconnected(), it forgets past failures and arms no
// retry. Clearing connectedAccount makes FrameWork connect afresh for whichever user is logged in.
void OnlineClient::Disconnect() {
    retryConnectAt = std::numeric_limits<float>::infinity();
    failures = 0;
    transport.Close();
    supportsERS = false;
    Ready = false;
    attempted = false;
    connectedAccount.clear();
    MyId.clear();
    ClearSession();
}

void OnlineClient::Open() {
    if (game != nullptr && game->Account() != nullptr) game->Account()->ShowOnlinePage();
    if (!Connected() && !transport.Connected()) Connect();
}

void OnlineClient::Send(const OnlinePacket& packet) {
    transport.Send(OnlineWire::Serialize(packet));
}

void OnlineClient::Command(const std::string& type, const std::string& id, const std::string& text) {
    OnlinePacket packet;
    packet.type = type;
    packet.id = id;
    packet.text = text;
    Send(packet);
}

void OnlineClient::Disconnected() {
    Ready = false;
    // connectedAccount is left alone, so FrameWork sees the same user and waits for the timer
    // instead of reconnecting at once.
    ClearSession();
    failures += 1;
    if (failures >= MaxFailures) {
        retryConnectAt = std::numeric_limits<float>::infinity();
        Message = "无法连接联机服务，请重新登录或点击重连。";
    } else {
        // The wait grows by 2 seconds per loss up to 15: 6 seconds after the third loss, and 15
        // rather than 16 after the eighth, unless MaxFailures stops the retries sooner.
        retryConnectAt = Unscaled() + static_cast<float>(std::min(2 * failures, 15));
        Message = "连接中断，正在重连；原房间会话已结束。";
    }
    const std::string fault = transport.LastFault();
    Log::Warning("ONLINE_DISCONNECTED failures=" + std::to_string(failures) + (fault.empty() ? "" : " " + fault));
}

void OnlineClient::ClearSession() {
    EndRaceView();
    Room.reset();
    Friends.clear();
    Incoming.clear();
    Outgoing.clear();
    DirectChats.clear();
    RoomChat.clear();
    Invites.clear();
    inputs.clear();
    inputAt.clear();
    latest.clear();
    if (game != nullptr) game->ClearOnlineFields();
}

void OnlineClient::EndRaceView() {
    // Several packets can ask for the end of one race; the flag lets EndOnline run once per loaded
    // view.
    if (!loaded) return;
    loaded = false;
    Overlay = false;
    prediction.reset();
    contactWorld.Clear();
    if (RaceSession* race = Race()) race->EndOnline();
}

void OnlineClient::Line(std::deque<std::string>& lines, const std::string& text) {
    lines.push_back(text);
    if (lines.size() > MaxLines) lines.pop_front();
}

// The frame.

void OnlineClient::Update() {
    // A second call within one frame does nothing. Without a frame clock each call counts as a new
    // frame.
    const long long frameNumber = clocks.frameNumber ? clocks.frameNumber() : updatedFrame + 1;
    if (frameNumber == updatedFrame) return;
    updatedFrame = frameNumber;
    ONLINE_METRIC_FRAME(clocks.frame());
    // Delivered first, so FrameWork decides on the connection state and account data as they stand
    // after this frame's packets.
    transport.Deliver();
    FrameWork();
}

void OnlineClient::FrameWork() {
    if (game == nullptr) return;
    OnlineAccount* account = game->Account();
    if (account == nullptr) return;
    if (account->LoggedIn()) {
        const std::string user = account->UserId();
        if (connectedAccount != user) {
            Disconnect();
            // Stored after Disconnect(), which clears it; in the other order the next frame would
            // see a new user and connect again.
            connectedAccount = user;
            Connect();
        }
        if (!transport.Connected() && Unscaled() >= retryConnectAt) Connect();
        if (transport.Connected() && Realtime() >= nextPing) {
            nextPing = Realtime() + 2.0;
            OnlinePacket ping;
            ping.type = "ping";
            // Carries the local send time; the pong branch subtracts it from the clock to get the
            // round trip.
            ping.echo = Realtime();
            Send(ping);
        }
        StaleHost();
    } else if (attempted || Ready) {
        // Runs once after a logout, since it clears both flags tested above.
        Disconnect();
    }
}

// Receiving.

void OnlineClient::Receive(const std::string& text) {
    ONLINE_METRIC_SCOPE(OnlineMetrics::Area::Receive);
    ReceivePacket(text);
}

bool OnlineClient::RaceMessage(const OnlinePacket& p) const {
    // Comparing the race drops late messages that belong to an earlier race.
    return Active() && Room && p.race == Room->race;
}

void OnlineClient::ReceivePacket(const std::string& text) {
    OnlinePacket p;
    if (!OnlineWire::Parse(text, p)) return;
    const std::string& type = p.type;
    if (type == "hello") {
        MyId = p.id;
        Ready = p.protocol == OnlineProtocolVersion && p.weatherSupported;
        // Only an accepted greeting ends the run of losses.
        if (Ready) failures = 0;
        supportsERS = p.ersSupported;
        // A first estimate that ignores travel time; pongs correct it.
        clockOffset = p.server_time - Realtime();
        if (!p.tracks.empty()) Tracks = p.tracks;
        Message = Ready ? "已连接 · 聊天仅在本次在线会话显示" : "客户端版本不匹配，请更新游戏";
    } else if (type == "pong") {
        const double rtt = Realtime() - p.echo;
        PingMilliseconds = static_cast<float>(rtt * 1000.0);
        // Takes half the round trip as the reply's travel time. With rtt 0.08, server time 100,
        // local time 40 and offset 59.9, the error is 0.04 + 100 - 40 - 59.9 = 0.14.
        const double error = rtt / 2.0 + p.server_time - Realtime() - clockOffset;
        // A tenth of the error is applied, 0.014 in that case, and at most 0.02 per pong, so one
        // slow reply cannot make the clock jump. A NaN let in here would stay in the offset.
        if (std::isfinite(error)) clockOffset += std::clamp(error * 0.1, -0.02, 0.02);
    } else if (type == "social") {
        Friends = p.friends;
        Incoming = p.incoming;
        Outgoing = p.outgoing;
    } else if (type == "invite") {
        // A repeated invite for the same room replaces the older one and moves to the back.
        Invites.erase(std::remove_if(Invites.begin(), Invites.end(),
                                     [&](const OnlinePacket& held) { return held.code == p.code; }),
                      Invites.end());
        Invites.push_back(p);
        if (Invites.size() > MaxInvites) Invites.pop_front();
        Message = p.id + " 邀请你进入赛前大厅";
        if (game != nullptr && game->State() != RaceState::Menu) Post("invite", Message, 6.0f);
    } else if (type == "dm") {
        const bool own = p.id == MyId;
        // A line's id names its sender, so the player's own lines are filed under the recipient to
        // keep both sides in one chat.
        const std::string peer = own ? p.to : p.id;
        if (!peer.empty()) {
            // The limit matters only for a new peer; known peers can go on adding lines.
            if (DirectChats.find(peer) == DirectChats.end() && DirectChats.size() >= MaxChatPeers)
                DirectChats.erase(DirectChats.begin());
            Line(DirectChats[peer], (own ? std::string("我") : p.id) + "：" + p.text);
        }
    } else if (type == "chat_end") {
        DirectChats.erase(p.id);
        if (game != nullptr) game->ClearDirectField(p.id);
    } else if (type == "room") {
        ReceiveRoom(p);
    } else if (type == "room_chat") {
        if (Room && p.room_code == Room->code) Line(RoomChat, p.id + "：" + p.text);
    } else if (type == "back_lobby") {
        EndRaceView();
        RoomChat.clear();
    } else if (type == "cancel_load") {
        Message = p.message;
        EndRaceView();
    } else if (type == "room_left" || type == "room_closed") {
        Message = p.message;
        EndRaceView();
        Room.reset();
        RoomChat.clear();
        if (game != nullptr) game->ClearRoomField();
    } else if (type == "notice" || type == "error") {
        Message = p.message;
        if (Active()) Post("online", p.message, 4.0f);
    } else if (type == "load" || type == "resume") {
        if (p.room) {
            // Set before Prepare(), so the new room is already in place when the race is set up.
            Room = p.room;
            Prepare(type == "load");
            if (type == "resume") watchOnly = true;
        }
    } else if (type == "input") {
        std::string reason;
        if (RaceMessage(p) && IsHost()) {
            if (OnlineValidation::Input(p, reason)) {
                // Only the host keeps inputs, one per sender, stamped with its own clock rather
                // than the sender's.
                inputAt[p.id] = Unscaled();
                inputs[p.id] = p;
            } else {
                Log::Warning("ONLINE_SKIPPED input from " + p.id + ": " + reason);
            }
        }
    } else if (type == "action") {
        if (RaceMessage(p) && IsHost()) ApplyAction(p);
    } else if (type == "crew") {
        if (RaceMessage(p) && !IsHost() && game != nullptr && game->Crew() != nullptr)
            game->Crew()->ReceiveOnline(p.crew, p.time, p.crewStrikes);
    } else if (type == "retired") {
        if (RaceMessage(p)) {
            RaceCar* car = CarOf(p.id);
            RaceSession* race = Race();
            // The Done() test makes a repeated message for the same car harmless.
            if (car != nullptr && !car->Done() && race != nullptr)
                RetireCar(*car, car->ClassificationDistance(), race->raceTime);
        }
    } else if (type == "snapshot") {
        if (RaceMessage(p)) ReceiveSnapshot(p);
    }
    // Sees each packet that parsed, unknown types included, after the client has acted on it.
    if (PacketObserved) PacketObserved(p);
}

void OnlineClient::ReceiveRoom(OnlinePacket& p) {
    if (!p.room) return;
    // Host and champion are read before Room is replaced, because the steps below act on the
    // change between old and new.
    const bool wasHost = Room && Room->host == MyId;
    const std::string oldChampion = Room ? Room->champion : std::string();
    if (!Room || p.room->code != Room->code) RoomChat.clear();
    Room = p.room;
    if (game != nullptr && game->State() == RaceState::Menu && game->Account() != nullptr)
        game->Account()->ShowOnlinePage();
    // Comes before the host check: a return to the lobby clears loaded, so no takeover starts for
    // a race that is over.
    if (Room->state == "lobby" && loaded) EndRaceView();
    // Fires only when the host role passes to this client during a loaded race, not for each room
    // update.
    if (!wasHost && IsHost() && loaded) TakeOver();
    if (Active() && !Room->champion.empty() && Room->champion != oldChampion) {
        // The champion's id stands in when the roster has no such racer. The comparison with the
        // old champion keeps later room updates from repeating the notice.
        std::string team = Room->champion;
        for (const OnlinePerson& racer : Room->roster)
            if (racer.id == Room->champion) {
                team = racer.team;
                break;
            }
        Post("champion", "冠军产生：" + team + "！继续争取名次，或点击退赛。", 12.0f);
    }
}

}  // namespace KagiroRacing
