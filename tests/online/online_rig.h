/*
 * Runs online clients against a real relay in one process, with simulated time in place of network
 * time. What a client sends goes through its socket into the relay, whose answers are framed,
 * stamped with a due time and queued on the receiving socket until the clock reaches that time.
 * Stepping the world moves the clock, runs the players' frames, hands their messages over and
 * waits for the receivers to come to rest. Where both locks are held, the net's mutex is taken
 * before a socket's own; the reverse order could deadlock.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "online/online_client.h"
#include "online/online_compression.h"
#include "presentation/car_presenter.h"
#include "race/race_car.h"
#include "race/race_session.h"
#include "server/relay/online_relay.h"
#include "services/tyre_tuning.h"
#include "track/circuit.h"

namespace KagiroRacing::Testing {

// The online service in-process: the relay behind sockets that carry framed messages with an optional
// delay (and jitter) on a simulated clock the test advances.
class MemoryNet {
public:
    explicit MemoryNet(OnlineRelay::Settings settings = {})
        : relay(settings, [this] { return now.load(); }) {}

    std::mutex mutex;  // guards the relay
    // Atomic because receivers compare due times with it without holding the net's mutex.
    std::atomic<double> now{100.0};
    double delay = 0.0;
    double jitter = 0.0;
    std::mt19937 random{11};
    OnlineRelay relay;
    bool down = false;  // refuses connections
    std::atomic<int> idleSockets{0};

    double Due() {
        // With delay 0.05 and jitter 0.02 a message falls due 0.03 to 0.07 s from now. The floor
        // of zero keeps a due time out of the past when jitter exceeds delay. Jitter must not be
        // negative, as the distribution needs its bounds in order.
        if (delay <= 0.0 && jitter <= 0.0) return now.load();
        std::uniform_real_distribution<double> spread(-jitter, jitter);
        return now.load() + std::max(0.0, delay + spread(random));
    }
};

// One client's end of the connection. It must be owned by a shared_ptr: the relay's callback
// reaches it through weak_from_this, which would otherwise be empty, and arriving text would be
// lost.
class MemorySocket : public OnlineSocket, public std::enable_shared_from_this<MemorySocket> {
public:
    MemorySocket(MemoryNet& net, std::string account) : net(net), account(std::move(account)) {}

    bool Connect(const std::string& url, const Headers& headers, std::chrono::milliseconds,
                 const engine::CancellationToken&, std::string& error) override {
        this->url = url;
        this->headers = headers;
        std::weak_ptr<MemorySocket> self = weak_from_this();
        struct Done {
            MemorySocket& s;
            // Runs on every way out of Connect. Being declared before the lock guards, it is
            // destroyed after them, so it can take the socket's mutex again without blocking on
            // itself.
            ~Done() {
                std::lock_guard own(s.mutex);
                s.connecting = false;
            }
        } done{*this};
        std::lock_guard lock(net.mutex);
        // The relay judges the address from "/games" onwards. An address without that part makes
        // substr throw.
        if (net.down || !OnlineRelay::AcceptsTarget(url.substr(url.find("/games")))) {
            error = "refused";
            return false;
        }
        {
            // An abort that came first leaves no relay connection behind. One that comes after
            // this check waits for the net's mutex, then closes the connection opened below.
            std::lock_guard own(mutex);
            if (aborted) return false;
        }
        connection = net.relay.Open(account, [self](const std::string& text) {
            if (auto socket = self.lock()) socket->Arrive(text);
        });
        std::lock_guard own(mutex);
        open = connection != 0;
        return open;
    }

    void Arrive(const std::string& text) {
        bool binary = false;
        std::vector<std::uint8_t> bytes = OnlineRelay::Frame(text, binary);
        // Counts framed bytes, not the length of the text, and does so even for a socket that is
        // already aborted.
        bytesIn += bytes.size();
        std::lock_guard lock(mutex);
        if (aborted) return;
        inbound.push_back({net.Due(), binary, std::move(bytes)});
        changed.notify_all();
    }

    Received Receive(std::chrono::milliseconds wait) override {
        std::unique_lock lock(mutex);
        // The wait is measured in real time but due times are in simulated time, so waiting longer
        // never makes a delayed message due; only a moved clock does.
        const auto until = std::chrono::steady_clock::now() + wait;
        // Cleared when something is handed out, but left set after a timeout, so Quiet still
        // counts the socket as idle between two empty receives.
        waiting = true;
        for (;;) {
            if (aborted) {
                waiting = false;
                Received failed;
                failed.event = Event::Failed;
                failed.error = "aborted";
                return failed;
            }
            // A close overtakes messages still queued. The status is not reset, so further calls
            // report the close again until the socket is aborted.
            if (closeStatus != 0) {
                waiting = false;
                Received closed;
                closed.event = Event::Closed;
                closed.closeStatus = closeStatus;
                open = false;
                return closed;
            }
            // Only the front is examined: a message whose jitter made it due earlier still waits
            // behind the one before it, so order is kept as on a stream.
            if (!inbound.empty() && inbound.front().due <= net.now.load()) {
                waiting = false;
                Received r;
                r.event = Event::Message;
                r.binary = inbound.front().binary;
                r.data = std::move(inbound.front().bytes);
                inbound.pop_front();
                return r;
            }
            if (changed.wait_until(lock, until) == std::cv_status::timeout) {
                return {};
            }
        }
    }

    bool Send(bool binary, std::vector<std::uint8_t> bytes, std::string& error) override {
        std::string text;
        if (binary) {
            std::vector<std::uint8_t> content;
            // The relay takes plain text, so binary content is unpacked first; if that fails, the
            // relay sees nothing.
            if (!OnlineCompression::Decode(bytes, content, error)) return false;
            text.assign(content.begin(), content.end());
        } else {
            text.assign(bytes.begin(), bytes.end());
        }
        {
            std::lock_guard own(mutex);
            if (!open || aborted) {
                error = "not open";
                return false;
            }
        }
        // The socket's own mutex is already released here. The relay may answer this same socket
        // through Arrive, which takes that mutex.
        std::lock_guard lock(net.mutex);
        net.relay.Receive(connection, text);
        return true;
    }

    bool IsOpen() const override {
        std::lock_guard lock(mutex);
        return open && !aborted;
    }

    void Abort() override {
        {
            std::lock_guard lock(mutex);
            // Only the first abort goes on to tell the relay.
            if (aborted) return;
            aborted = true;
            open = false;
            changed.notify_all();
        }
        std::lock_guard lock(net.mutex);
        if (connection != 0) net.relay.Closed(connection);
    }

    // The service goes away: a close message reaches the client.
    void RemoteClose(int status) {
        {
            std::lock_guard lock(net.mutex);
            if (connection != 0) net.relay.Closed(connection);
            // Zero means no connection, so the client's later Abort does not report the same one
            // closed twice.
            connection = 0;
        }
        std::lock_guard lock(mutex);
        closeStatus = status;
        changed.notify_all();
    }

    // Nothing due is waiting and the receiving task is back in Receive (or done with the socket).
    bool Quiet() const {
        std::lock_guard lock(mutex);
        // Every connection ends with its receiving task aborting the socket.
        if (aborted) return true;
        // A socket still connecting, or closed but not yet aborted by its task, has work ahead, so
        // settling waits for it.
        if (connecting || !open || closeStatus != 0) return false;
        const bool due = !inbound.empty() && inbound.front().due <= net.now.load();
        return !due && waiting;
    }

    void Wake() {
        // Moving the simulated clock notifies nobody. Without this call a receiver would sleep
        // through a message that has just become due.
        std::lock_guard lock(mutex);
        changed.notify_all();
    }

    std::string url;
    Headers headers;
    // Bytes framed for this connection so far.
    std::atomic<std::size_t> bytesIn{0};

private:
    struct Pending {
        double due = 0.0;
        bool binary = false;
        std::vector<std::uint8_t> bytes;
    };

    MemoryNet& net;
    std::string account;
    // Guarded by the net's mutex, unlike the fields below, which the socket's own mutex guards.
    int connection = 0;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Pending> inbound;
    bool open = false;
    bool aborted = false;
    bool waiting = false;
    bool connecting = true;
    int closeStatus = 0;
};

class NoDrivers : public SessionDrivers {
public:
    void AttachPilot(RaceCar&) override {}
    void AssignPace(const std::vector<RaceCar*>&, int, engine::Random&, float) override {}
    void UpdatePace(const std::vector<RaceCar*>&, float) override {}
};

class FakeAccount : public OnlineAccount {
public:
    bool loggedIn = true;
    std::string id;
    std::string token = "session-token";
    std::string url = "https://127.0.0.1:8443/games/kagiro-racing/api";
    int pageShown = 0;
    bool LoggedIn() const override { return loggedIn; }
    std::string UserId() const override { return id; }
    std::string SessionToken() const override { return token; }
    std::string ApiUrl() const override { return url; }
    void ShowOnlinePage() override { ++pageShown; }
};

// One player: a race session with presenters, its account and its online client on a manual clock.
class Player : public OnlineSession, public SessionListener {
public:
    Player(MemoryNet& net, const std::string& id, bool autopilot = true)
        : net(net),
          race(drivers),
          client(
              [this, &net, id] {
                  auto socket = std::make_shared<MemorySocket>(net, id);
                  // Sockets from earlier connections stay in the list too; once aborted they count
                  // as quiet.
                  sockets.push_back(socket);
                  return socket;
              },
              Clocks(), false),
          drive(autopilot) {
        account.id = id;
        // Attached before the grid is built, so that the cars made for it are reported to CarMade.
        race.Attach(this, race.Harness());
        race.AttachOnline(&client);
        client.game = this;
        client.ApplyTuning = &TyreTuning::ApplyRoomDocument;
        race.setup.trackId = "kagiro";
        race.LoadTrack("kagiro");
        race.BuildGrid();
    }
    ~Player() override {
        // The transport stops while the session and clocks it may use still exist. Detaching the
        // listener matters because the presenters are destroyed before the race, which must not
        // call back into them.
        client.transport.Close();
        race.Attach(nullptr, race.Harness());
    }

    OnlineClocks Clocks() {
        OnlineClocks c;
        c.unscaled = [this] { return static_cast<float>(clock); };
        // realOffset shifts this clock alone, so a test can make real time jump while frame time
        // runs on evenly.
        c.realtime = [this] { return clock + realOffset; };
        c.frame = [this] { return frame; };
        c.frameNumber = [this] { return frames; };
        return c;
    }

    // One rendered frame: delivery and frame work, the race frame while active, the late pass.
    void Frame(float dt) {
        frame = dt;
        clock += dt;
        ++frames;
        client.Update();
        client.Update();  // a second call in the same frame does nothing
        if (client.Active()) {
            client.TickFrame();
            client.RenderCars();
        }
    }
    // Hands every queued message to the relay.
    void Flush() {
        while (client.transport.StepSendLoop()) {
        }
    }

    RaceState State() const override { return race.state; }
    std::vector<RaceCar*> CarList() const override { return race.CarList(); }
    RaceSession& Session() override { return race; }
    CarPresenter* Presenter(const RaceCar& car) override {
        auto it = presenters.find(&car);
        return it == presenters.end() ? nullptr : &it->second;
    }
    OnlineAccount* Account() override { return &account; }
    CarInput ReadInput() override {
        CarInput input;
        if (!drive) return input;
        const RaceCar* car = nullptr;
        // Steers by the predicted car if there is one, otherwise by the host's own car; with
        // neither, the input stays neutral.
        if (client.prediction) car = &client.prediction->Shadow();
        else if (client.IsHost()) {
            for (RaceCar* c : race.CarList())
                if (c->networkId == client.MyId) car = c;
        }
        if (car == nullptr) return input;
        return Autopilot(*car);
    }

    static CarInput Autopilot(const RaceCar& car) {
        CarInput input;
        const Circuit& track = *car.track;
        const engine::Vector3 ahead = track.Point(car.distance + 18.0f, 0.0f);
        const float desired = std::atan2(ahead.x - car.position.x, ahead.z - car.position.z) * 57.29578f;
        // Wraps the difference into -180 to 180 so the car turns the short way: desired -170 and
        // yaw 170 give -340 + 540 = 200, then 200 - 180 = 20 degrees. fmod keeps the sign, so the
        // sum must not be negative.
        float error = std::fmod(desired - car.yaw + 540.0f, 360.0f) - 180.0f;
        input.steering = std::clamp(error / 12.0f, -1.0f, 1.0f);
        // Looks 40 units ahead to slow down before a corner. A track target of 40 becomes 30: full
        // throttle below 30, coasting up to 34, braking above that.
        const float target = std::min(track.TargetSpeed(car.distance + 40.0f) * 0.75f, 48.0f);
        input.throttle = car.speed < target ? 1.0f : 0.0f;
        input.brake = car.speed > target + 4.0f ? 0.6f : 0.0f;
        return input;
    }

    void CarMade(RaceCar& car) override { presenters.emplace(&car, CarPresenter()); }
    // The entry has to go with its car. A new car at the same address would otherwise keep the old
    // presenter, as emplace does not replace an existing key.
    void ReleasingCar(RaceCar& car) override { presenters.erase(&car); }
    void CarStepping(RaceCar& car) override {
        if (CarPresenter* p = Presenter(car)) p->CaptureSteering(car);
    }
    void CarStepped(RaceCar& car, float dt) override {
        if (CarPresenter* p = Presenter(car)) p->Update(car, dt);
    }
    void GridBuilt() override {}

    MemoryNet& net;
    NoDrivers drivers;
    RaceSession race;
    FakeAccount account;
    std::vector<std::shared_ptr<MemorySocket>> sockets;
    std::map<const RaceCar*, CarPresenter> presenters;
    OnlineClient client;
    bool drive = true;
    double clock = 1.0;
    double realOffset = 0.0;
    float frame = 1.0f / 60.0f;
    long long frames = 0;
};

// Players on one in-process service, stepped frame by frame.
class World {
public:
    explicit World(OnlineRelay::Settings settings = {}) : net(settings) { engine::Log::SetQuiet(true); }
    ~World() {
        // Players are removed by hand while the log is still quiet, so that their closing
        // connections log nothing.
        players.clear();
        engine::Log::SetQuiet(false);
    }

    Player& Add(const std::string& id, bool autopilot = true) {
        players.push_back(std::make_unique<Player>(net, id, autopilot));
        return *players.back();
    }

    // Every player's frame, then every message handed on and received.
    void Step(float dt = 1.0f / 60.0f) {
        // Time moves first, so messages that have just come due are received before the frames
        // run. With a delay of 0.04 s and steps of 1/60 s, a message sent in one step is received
        // in the third step after it.
        net.now.store(net.now.load() + dt);
        for (auto& p : players)
            for (auto& s : p->sockets) s->Wake();
        Settle();
        // All frames run before the flush, so the order of the players does not decide who sees
        // whose messages within a step.
        for (auto& p : players) p->Frame(dt);
        for (auto& p : players) p->Flush();
        {
            std::lock_guard lock(net.mutex);
            net.relay.Tick();
        }
        Settle();
    }

    void Settle() {
        // A limit in real time. Settle gives up without reporting it, so a socket that never comes
        // to rest makes a step slow rather than endless.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            bool quiet = true;
            for (auto& p : players)
                for (auto& s : p->sockets)
                    if (!s->Quiet()) quiet = false;
            if (quiet || std::chrono::steady_clock::now() > until) break;
            std::this_thread::yield();
        }
    }

    // Steps until the condition holds; false after the frame limit.
    template <typename F>
    bool Until(F condition, int frames) {
        // The condition is tested before each step, so one that already holds costs no step. A
        // limit of 60 covers one simulated second.
        for (int i = 0; i < frames; ++i) {
            if (condition()) return true;
            Step();
        }
        return condition();
    }

    MemoryNet net;
    std::vector<std::unique_ptr<Player>> players;
};

}  // namespace KagiroRacing::Testing
