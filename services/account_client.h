#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "services/api_records.h"
#include "services/portal_page.h"
#include "services/score_outbox.h"
#include "services/service_session.h"

namespace engine {
class KeyValueStore;
}

namespace KagiroRacing {

class RaceCar;
class WebTransport;

// The one client of the game's web service: its request machinery, the account flows (session, login,
// guest, sign-out, profile, touch layout, boards) and the race registration with its report outbox.
// Main thread only; every call runs as a routine of this component.
class AccountClient : public engine::Component {
public:
    static constexpr std::string_view ApiPath = "/games/kagiro-racing/api";
    static constexpr double RequestSeconds = 20.0;
    static constexpr double RetrySeconds = 15.0;
    static constexpr double PendingWaitSeconds = 25.0;
    static constexpr std::string_view TokenKey = "KagiroSessionToken";
    static constexpr std::string_view Unreachable = "无法连接账号服务，请检查网络后重试；游客仍可游玩。";
    static constexpr std::string_view SaveFailed = "保存失败，请稍后重试";
    // The largest reply of a call: a ghost of the longest lap the service keeps, else a page of
    // boards and the account's records. A longer reply is refused unread.
    static constexpr std::size_t GhostReplyBytes = 32 * 1024 * 1024;
    static constexpr std::size_t ReplyBytes = 1024 * 1024;
    static std::size_t MaxReplyBytes(std::string_view path);

    // How a call ended, beside its reply: the reply status and whether a reply could be read at all.
    struct Outcome {
        long status = 0;
        bool readable = false;
    };
    using ReplyHandler = std::function<void(const ApiReply&)>;

    ServiceSession* game = nullptr;
    // The transport of every call; null for WebTransport::Shared().
    WebTransport* transport = nullptr;
    // The persistent store of the token and the outbox; null for the shared store.
    engine::KeyValueStore* store = nullptr;
    // Every call gives up after this long.
    double requestSeconds = RequestSeconds;
    // Account ids with designer rights (with the account's designer flag), compared ignoring case.
    std::vector<std::string> designerIds{"pumo", "kelvirath"};

    PortalPage Page = PortalPage::Entry;
    bool Busy = false;
    bool Ready = false;
    std::string Message = "正在连接账号服务…";
    std::string SaveStatus;
    std::optional<AccountUser> User;
    std::vector<ScoreRow> Trials;
    std::vector<ScoreRow> Races;
    std::string FilterTrack = "kagiro";
    int32_t FilterLaps = 3;
    std::optional<std::string> ActiveRaceId;

    // Addresses: the service endpoint with the API path; paths are appended as they stand.
    static std::string BaseUrl();
    static std::string ApiUrl() { return BaseUrl(); }
    static std::string Url() { return BaseUrl(); }

    const std::string& SessionToken() const { return nativeToken; }
    bool LoggedIn() const { return User.has_value() && !User->id.empty(); }
    bool Designer() const;
    // "-verify-online": the token is neither read from nor written to the store.
    bool EphemeralSession() const { return ephemeral; }
    // Reports of the logged-in account wait in the outbox.
    bool HasPending() const;
    const ScoreOutbox& Outbox() const { return reports.outbox; }

    // One call: POST with a body when json is given, else GET. `done` gets exactly one reply, whatever
    // happens on the network. Run it with StartRoutine, or wait on it inside a routine.
    engine::Routine Request(std::string path, std::optional<std::string> json, ReplyHandler done);

    void Start() override;
    void Update() override;

    // Account flows.
    void Authenticate(const std::string& id, const std::string& password, bool registering);
    void Guest();
    void Logout();
    void SaveProfile(const std::string& team, int32_t skin);
    void SaveControls(const std::string& controls);
    void OpenProfile();
    void LoadBoards();
    void ApplyUser(bool restoreProfileSkin);
    // Opens the designer back office in the system browser; only with designer rights.
    void OpenDesigner() const;

    // Race registration and reports.
    void PrepareRace(std::function<void()> launch);
    void Lap(const RaceCar& car);
    void Finished(int rank);
    void Abandon();
    void Enqueue(const std::string& path, const std::string& json);

private:
    struct Answer {
        ApiReply reply;
        Outcome outcome;
    };
    using OutcomeHandler = std::function<void(const ApiReply&, const Outcome&)>;

    engine::Routine Call(std::string path, std::optional<std::string> json, OutcomeHandler done);
    // Starts a call whose answer lands in the returned record; wait on the handle.
    engine::RoutineHandle Ask(std::string path, std::optional<std::string> json, std::shared_ptr<Answer> answer);
    bool HoldsReply(std::string_view path) const;
    engine::KeyValueStore& Store() const;
    void StoreToken();
    void SetUser(const AccountUser& user);
    bool IsOwner(const std::string& owner) const { return LoggedIn() && User->id == owner; }
    static double Now();

    engine::Routine SessionCheck();
    engine::Routine AuthenticateRoutine(std::string id, std::string password, bool registering);
    engine::Routine LogoutRoutine();
    engine::Routine SaveProfileRoutine(std::string team, int32_t skin);
    engine::Routine SaveControlsRoutine(std::string controls);
    engine::Routine LoadBoardsRoutine();
    engine::Routine WaitForReports(std::function<void()> launch);
    engine::Routine Register(std::function<void()> launch);
    engine::Routine Pump();

    std::string nativeToken;
    bool ephemeral = false;
    bool guestChosen = false;
    std::string activeOwner;
    ReportOutbox reports;
    bool pumping = false;
    double retryAt = 0.0;
};

}  // namespace KagiroRacing
