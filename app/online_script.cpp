#include "app/online_script.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "app/racing_game.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "online/online_client.h"
#include "race/race_car.h"
#include "services/account_client.h"
#include "track/circuit.h"

namespace KagiroRacing {

using engine::App;
using engine::Log;

namespace {

float Now() {
    return static_cast<float>(engine::Time::UnscaledTime());
}

// Follows the centre line at a modest pace.
CarInput Autopilot(const RaceCar& car) {
    CarInput input;
    const Circuit& track = *car.track;
    const engine::Vector3 ahead = track.Point(car.distance + 18.0f, 0.0f);
    const float desired = std::atan2(ahead.x - car.position.x, ahead.z - car.position.z) * 57.29578f;
    const float error = std::fmod(desired - car.yaw + 540.0f, 360.0f) - 180.0f;
    input.steering = std::clamp(error / 12.0f, -1.0f, 1.0f);
    const float target = std::min(track.TargetSpeed(car.distance + 40.0f) * 0.75f, 48.0f);
    input.throttle = car.speed < target ? 1.0f : 0.0f;
    input.brake = car.speed > target + 4.0f ? 0.6f : 0.0f;
    return input;
}

}  // namespace

void OnlineScript::Start() {
    account = App::ArgumentValue("-online-account").value_or("");
    password = App::ArgumentValue("-online-password").value_or("password-" + account);
    resultPath = App::ArgumentValue("-online-result").value_or("");
    if (auto value = App::ArgumentValue("-online-invite")) {
        std::stringstream list(*value);
        std::string id;
        while (std::getline(list, id, ','))
            if (!id.empty()) invitees.push_back(id);
    }
    if (auto value = App::ArgumentValue("-online-leave-at")) leaveAt = std::stof(*value);
    if (auto value = App::ArgumentValue("-online-timeout")) timeout = std::stof(*value);
    if (auto value = App::ArgumentValue("-online-laps")) laps = std::max(1, std::stoi(*value));
    track = App::ArgumentValue("-online-track").value_or("");
    startedAt = Now();
    App::SetRunInBackground(true);
    OnlineClient* online = game != nullptr ? game->online : nullptr;
    if (online != nullptr) {
        online->VerificationInput = [online, this]() -> CarInput {
            if (online->prediction) return Autopilot(online->prediction->Shadow());
            if (game != nullptr && game->session.Player() != nullptr && online->IsHost())
                return Autopilot(*game->session.Player());
            return {};
        };
    }
    Log::Info("ONLINE_SCRIPT account=" + account + " invites=" + std::to_string(invitees.size()));
}

void OnlineScript::Update() {
    if (game == nullptr || game->accounts == nullptr || game->online == nullptr || done) return;
    AccountClient& accounts = *game->accounts;
    OnlineClient& online = *game->online;
    if (Now() - startedAt > timeout) {
        Log::Error("ONLINE_SCRIPT timed out: " + online.Message + " / " + online.transport.LastFault());
        done = true;
        App::Quit(1);
        return;
    }
    if (!accounts.LoggedIn()) {
        if (accounts.Busy) return;
        if (loginAsked) {
            // Signing up failed (the account exists): log in from now on.
            loginAsked = false;
            registered = true;
            return;
        }
        accounts.Authenticate(account, password, !registered);
        loginAsked = accounts.Busy;
        return;
    }
    if (!online.Connected()) return;

    const bool host = !invitees.empty();
    if (host && !started) {
        const size_t members = online.Room ? online.Room->members.size() : 0;
        if (members < invitees.size() + 1) {
            if (Now() >= nextInvite) {
                nextInvite = Now() + 3.0f;
                for (const std::string& id : invitees) {
                    const bool inRoom = online.Room && std::any_of(online.Room->members.begin(), online.Room->members.end(),
                                                                   [&](const OnlinePerson& m) { return m.id == id; });
                    if (!inRoom) online.Command("invite", id, "");
                }
            }
            return;
        }
        if (!track.empty()) {
            OnlinePacket choice;
            choice.type = "settings";
            choice.choice = "track";
            choice.track = track;
            online.Send(choice);
        }
        OnlinePacket settings;
        settings.type = "settings";
        settings.choice = "laps";
        settings.laps = laps;
        online.Send(settings);
        online.Command("start", "", "");
        started = true;
        Log::Info("ONLINE_SCRIPT start");
        return;
    }
    if (!host && !online.Room && !online.Invites.empty()) {
        OnlinePacket accept;
        accept.type = "accept_invite";
        accept.inviteToken = online.Invites.back().inviteToken;
        online.Invites.pop_back();
        online.Send(accept);
        Log::Info("ONLINE_SCRIPT accepted");
    }
    if (leaveAt >= 0.0f && !left && online.Active() && game->session.state == RaceState::Racing &&
        game->session.raceTime >= leaveAt) {
        left = true;
        Log::Info("ONLINE_SCRIPT leaving at " + std::to_string(game->session.raceTime));
        WriteResult();
        online.Leave();
        done = true;
        App::Quit(0);
        return;
    }
    if (online.Completed()) {
        WriteResult();
        done = true;
        App::Quit(0);
    }
}

void OnlineScript::WriteResult() {
    std::ostringstream out;
    for (RaceCar* car : game->session.CarList()) {
        out << car->networkId << " rank=" << car->networkRank << " laps=" << car->progress.laps
            << " finished=" << (car->progress.finished ? 1 : 0) << " retired=" << (car->retired ? 1 : 0) << "\n";
    }
    const std::string text = out.str();
    Log::Info("ONLINE_RESULT\n" + text);
    if (resultPath.empty()) return;
    std::ofstream file(resultPath, std::ios::trunc);
    file << text;
}

}  // namespace KagiroRacing
