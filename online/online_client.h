#pragma once

#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "online/online_contact_world.h"
#include "online/online_prediction.h"
#include "online/online_records.h"
#include "online/online_session.h"
#include "online/online_transport.h"
#include "race/car_input.h"
#include "race/race_rules.h"
#include "race/race_session.h"
#include "race/tyre_kind.h"

namespace KagiroRacing {

class RaceCar;

// The clocks the online client runs on; by default the engine's.
struct OnlineClocks {
    // Single-precision seconds since start-up, not slowed by pauses.
    std::function<float()> unscaled;
    // Double-precision wall-clock seconds since start-up.
    std::function<double()> realtime;
    // The unscaled length of the frame.
    std::function<float()> frame;
    // The number of the rendered frame.
    std::function<long long()> frameNumber;
    static OnlineClocks Engine();
};

// The online session and race view: connection with retry, server clock, friends, invitations,
// chats and rooms; race load, the host's fixed-step simulation and snapshots, the others' inputs,
// prediction and interpolation, host take-over. Main thread only.
class OnlineClient : public engine::Component, public OnlineRace {
public:
    static constexpr float StepSeconds = 1.0f / 60.0f;
    // Connection losses without an accepted greeting after which retrying stops.
    static constexpr int MaxFailures = 6;

    explicit OnlineClient(OnlineTransport::SocketFactory factory = {}, OnlineClocks clocks = OnlineClocks::Engine(),
                          bool runSendLoop = true);
    ~OnlineClient() override;

    OnlineSession* game = nullptr;
    OnlineTransport transport;
    std::optional<OnlineRoom> Room;
    std::vector<OnlinePerson> Friends;
    std::vector<OnlinePerson> Incoming;
    std::vector<OnlinePerson> Outgoing;
    std::vector<OnlineTrack> Tracks;
    std::deque<OnlinePacket> Invites;
    std::map<std::string, std::deque<std::string>> DirectChats;
    std::deque<std::string> RoomChat;
    std::string Message;
    std::string MyId;
    bool Ready = false;
    bool loaded = false;
    bool Overlay = false;
    int ReceivedSnapshots = 0;
    float PingMilliseconds = 0.0f;
    bool completed = false;
    int SpectatedIndex = 0;
    bool watchOnly = false;
    double simulationTime = 0.0;
    float physicsAccumulator = 0.0f;
    bool clockStarted = false;
    double remoteClock = 0.0;
    std::unique_ptr<OnlinePrediction> prediction;
    bool supportsERS = false;
    float nextRetireRequest = 0.0f;
    double clockOffset = 0.0;
    double nextPing = 0.0;
    double lastSnapshotTime = 0.0;
    float nextState = 0.0f;
    float nextCrew = 0.0f;
    float lastArrival = 0.0f;
    float retryConnectAt = std::numeric_limits<float>::infinity();
    int failures = 0;
    int inputSequence = 0;
    int snapshotSequence = 0;
    int lastSequence = -1;
    std::string connectedAccount;
    bool attempted = false;
    std::map<std::string, OnlinePacket> inputs;
    std::map<std::string, float> inputAt;
    std::map<std::string, OnlineCarState> latest;
    std::optional<OnlineWeatherState> lastWeather;
    bool awaitingHostSnapshot = false;
    OnlineContactWorld contactWorld;
    std::function<CarInput()> VerificationInput;
    std::function<void(const OnlinePacket&)> PacketObserved;
    // Applies the room's tuning document to the race's rules; false when it is refused.
    std::function<bool(const engine::JsonValue&, RaceRules&)> ApplyTuning;

    // Properties.
    bool Connected() const { return transport.Connected() && Ready; }
    bool IsHost() const { return Room && Room->host == MyId; }
    bool Active() const override;
    bool Loaded() const override { return loaded; }
    bool Completed() const override { return completed; }
    bool Spectating() const override;
    bool SupportsERS() const override { return supportsERS; }
    bool OverlayShown() const override { return Overlay; }
    bool Host() const override { return IsHost(); }
    void ToggleOverlay() override { Overlay = !Overlay; }
    bool RoomLoading() const override { return Active() && Room->state == "loading"; }
    bool HasChampion() const override { return Active() && !Room->champion.empty(); }
    double ServerNow() const;
    const OnlineResult* MyResult() const;
    bool JoinedNext() const;
    RaceCar* WatchedCar();
    double CrewRenderTime() const { return remoteClock; }
    float PredictionCorrection() const { return prediction ? prediction->LastCorrection() : 0.0f; }
    long long ContactCorrections() const { return contactWorld.Corrections(); }

    // Commands.
    void Connect();
    void Disconnect();
    void Open();
    void Send(const OnlinePacket& packet);
    void Command(const std::string& type, const std::string& id, const std::string& text) override;
    void CycleSpectator();
    void Leave() override;
    void Action(const std::string& action, TyreKind kind, bool changeTyres, bool repair) override;
    bool RequestERS() override;
    void Retire() override;
    void ResetContactPresentation() { contactWorld.Clear(); }

    // The frame: the transport's delivery first, then the session's frame work; once per rendered
    // frame, before the race frame (RacingGame calls it ahead of TickFrame, later calls do nothing).
    void Update() override;
    void OnDestroy() override;
    void FrameWork();
    // The online race frame (RacingGame runs it instead of its offline race clock).
    void TickFrame();
    // The late pass: draws every car, then keeps the drawn cars apart.
    void RenderCars();

    // A received message (the transport's Receive).
    void Receive(const std::string& text);

private:
    RaceSession* Race() const;
    std::vector<RaceCar*> Cars() const;
    RaceCar* CarOf(const std::string& id) const;
    void Post(const std::string& key, const std::string& text, float seconds);
    float Unscaled() const { return clocks.unscaled(); }
    double Realtime() const { return clocks.realtime(); }

    void Disconnected();
    void ClearSession();
    void EndRaceView();
    static void Line(std::deque<std::string>& lines, const std::string& text);
    void ReceivePacket(const std::string& text);
    void ReceiveRoom(OnlinePacket& packet);
    bool RaceMessage(const OnlinePacket& packet) const;

    void Prepare(bool acknowledge);
    void TickNetworkFrame();
    OnlinePacket InputPacket(const CarInput& input);
    void HostStep(float dt);
    void Publish();
    void PublishPacket();
    void ApplyAction(const OnlinePacket& packet);
    void ReceiveSnapshot(OnlinePacket& packet);
    void AcceptState(OnlinePacket& packet);
    void AcceptPacket(OnlinePacket& packet);
    void EndRace();
    void TakeOver();
    void StaleHost();
    void RenderRemote(float dt);
    void RetireCar(RaceCar& car, float raceDistance, float at);
    void SyncOwnERS();

    // The host step's inputs: the relayed packets, the pit crew, the own lap notice.
    class HostInputs : public StepInputs {
    public:
        explicit HostInputs(OnlineClient& client) : client(client) {}
        CarInput Read(InputSource source, RaceCar& car, const std::vector<RaceCar*>& cars, float dt) override;
        void PrepareTraffic(const std::vector<RaceCar*>& cars) override;
        void SimulateContacts(float dt) override;
        bool LapCounted(RaceCar& car, int place, int before) override;
        // The unscaled clock of the step.
        float now = 0.0f;

    private:
        OnlineClient& client;
    };

    OnlineClocks clocks;
    long long updatedFrame = -1;
    HostInputs hostInputs{*this};
};

}  // namespace KagiroRacing
