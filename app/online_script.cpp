/*
 * Plays an online race unattended from command-line arguments: it signs in, gathers a room, races,
 * optionally makes a pit stop, reports the result and quits with 0, or with 1 on a timeout or a
 * lost session. An account given invitees acts as the host; one without them accepts an invite.
 * Start hooks two callbacks into OnlineClient, one supplying the driving input and one counting
 * packets, while Update advances the session through early returns, so the order of its checks
 * matters. Both sides share latches such as racing and pitConfirmed, which are set as the run
 * progresses and mark steps that must not repeat.
 */
#include "app/online_script.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "ai/pit_driving.h"
#include "app/racing_game.h"
#include "crew/pit_crew.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "online/online_client.h"
#include "race/race_car.h"
#include "services/account_client.h"
#include "track/circuit.h"
#include "track/pit_lane.h"

namespace KagiroRacing {

using engine::App;
using engine::Log;

namespace {

float Now() {
    return static_cast<float>(engine::Time::UnscaledTime());
}

// How long the scripted host looks at the service choice before asking for tyres.
constexpr float SelectionSeconds = 2.0f;

// Follows the centre line at a modest pace.
CarInput Autopilot(const RaceCar& car) {
    CarInput input;
    const Circuit& track = *car.track;
    // Aims at a point 18 m ahead, so the car turns back to the centre line gradually instead of
    // cutting straight across to it.
    const engine::Vector3 ahead = track.Point(car.distance + 18.0f, 0.0f);
    const float desired = std::atan2(ahead.x - car.position.x, ahead.z - car.position.z) * 57.29578f;
    // Wraps the error into -180..180 so the car turns the short way: desired 170 with yaw -170
    // gives 880, then 160, then -20. It relies on desired - yaw staying above -540, since fmod
    // keeps the sign of a negative value.
    const float error = std::fmod(desired - car.yaw + 540.0f, 360.0f) - 180.0f;
    input.steering = std::clamp(error / 12.0f, -1.0f, 1.0f);
    // Reads the target speed 40 m ahead so that slowing starts before a bend. Up to 4 m/s above
    // the target the car coasts, which avoids flicking between throttle and brake.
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
        // Empty entries are dropped, so "a,,b" names two invitees. That count matters: it decides
        // whether this run hosts and how many members it waits for.
        while (std::getline(list, id, ','))
            if (!id.empty()) invitees.push_back(id);
    }
    if (auto value = App::ArgumentValue("-online-leave-at")) leaveAt = std::stof(*value);
    if (auto value = App::ArgumentValue("-online-timeout")) timeout = std::stof(*value);
    if (auto value = App::ArgumentValue("-online-laps")) laps = std::max(1, std::stoi(*value));
    track = App::ArgumentValue("-online-track").value_or("");
    // Zero means no pit stop; PitInput and WatchPit both test for it.
    if (auto value = App::ArgumentValue("-online-pit-lap")) pitLap = std::max(0, std::stoi(*value));
    startedAt = Now();
    App::SetRunInBackground(true);
    OnlineClient* online = game != nullptr ? game->online : nullptr;
    if (online != nullptr) {
        // The lambda keeps raw pointers to the client and to this script, so both must outlive its
        // use. With a prediction the shadow car is driven; otherwise a host drives its own session
        // car, and anyone else sends neutral input.
        online->VerificationInput = [online, this]() -> CarInput {
            if (online->prediction) return Autopilot(online->prediction->Shadow());
            if (game != nullptr && game->session.Player() != nullptr && online->IsHost())
                return PitInput(*game->session.Player());
            return {};
        };
        online->PacketObserved = [this](const OnlinePacket& packet) {
            if ((packet.type == "crew" || packet.type == "snapshot") && !packet.crew.empty()) ++crewFrames;
            // Arrivals count from the moment racing is set, so waiting in the lobby does not
            // dilute the rate LogMetrics reports.
            if (packet.type == "input" && racing) {
                Arrivals& a = arrivals[packet.id];
                if (a.count++ == 0) a.first = Now();
                a.last = Now();
            }
        };
    }
    Log::Info("ONLINE_SCRIPT account=" + account + " invites=" + std::to_string(invitees.size()));
}

void OnlineScript::Update() {
    if (game == nullptr || game->accounts == nullptr || game->online == nullptr || done) return;
    AccountClient& accounts = *game->accounts;
    OnlineClient& online = *game->online;
    // Measured from Start and tested before the login, so it bounds the whole run, including a
    // login that never finishes and the race itself.
    if (Now() - startedAt > timeout) {
        Log::Error("ONLINE_SCRIPT timed out: " + online.Message + " / " + online.transport.LastFault());
        done = true;
        App::Quit(1);
        return;
    }
    if (!accounts.LoggedIn()) {
        if (accounts.Busy) return;
        // Reached when a request has ended without a login. A failed login comes through here as
        // well, so it is tried again until the timeout.
        if (loginAsked) {
            // Signing up failed (the account exists): log in from now on.
            loginAsked = false;
            registered = true;
            return;
        }
        accounts.Authenticate(account, password, !registered);
        // Taken from Busy after the call: a request that did not get under way is not mistaken for
        // a failed sign-up and is repeated in the same mode.
        loginAsked = accounts.Busy;
        return;
    }
    // Placed before the stop check so that the final message and failure count still reach the
    // log.
    LogSession(online);
    if (online.failures >= OnlineClient::MaxFailures && std::isinf(online.retryConnectAt)) {
        // Nobody presses reconnect here: the session has ended for good.
        Log::Info("ONLINE_SCRIPT stopped: " + online.Message);
        done = true;
        App::Quit(1);
        return;
    }
    // A latch: it stays set when the race state moves on, so the line is logged once and the
    // measurements continue.
    if (online.Active() && game->session.state == RaceState::Racing && !racing) {
        racing = true;
        Log::Info("ONLINE_SCRIPT racing race=" + game->session.OnlineRaceId());
    }
    // The first two seconds of the race are left out of the maximum.
    if (online.Active() && racing && game->session.raceTime > 2.0f)
        largestCorrection = std::max(largestCorrection, online.PredictionCorrection());
    // Runs ahead of the Connected check, so the pit stop is still watched through a dropped
    // connection while the session is active.
    if (online.Active()) {
        if (online.IsHost() && game->session.Player() != nullptr)
            WatchPit(*game->session.Player());
        else
            WatchMirror();
    }
    if (!online.Connected()) return;

    const bool host = !invitees.empty();
    if (host && !started) {
        const size_t members = online.Room ? online.Room->members.size() : 0;
        // The host is a member too: two invitees mean waiting for three. Without a room the count
        // is 0.
        if (members < invitees.size() + 1) {
            if (Now() >= nextInvite) {
                // Repeats every 3 s for those still absent, so an invitee who signs in late is
                // invited again.
                nextInvite = Now() + 3.0f;
                for (const std::string& id : invitees) {
                    const bool inRoom = online.Room && std::any_of(online.Room->members.begin(), online.Room->members.end(),
                                                                   [&](const OnlinePerson& m) { return m.id == id; });
                    if (!inRoom) online.Command("invite", id, "");
                }
            }
            return;
        }
        // Track and laps are sent ahead of the start command so that they precede it in the
        // stream; started then keeps the whole block from running twice.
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
        // Removed once its token has been copied, so the same invite is not accepted again on the
        // next update.
        online.Invites.pop_back();
        online.Send(accept);
        Log::Info("ONLINE_SCRIPT accepted");
    }
    // A negative leaveAt disables leaving early.
    if (leaveAt >= 0.0f && !left && online.Active() && game->session.state == RaceState::Racing &&
        game->session.raceTime >= leaveAt) {
        left = true;
        Log::Info("ONLINE_SCRIPT leaving at " + std::to_string(game->session.raceTime));
        // The result is read from the session's cars, so it is written before Leave.
        WriteResult();
        online.Leave();
        done = true;
        App::Quit(0);
        return;
    }
    if (online.Completed()) {
        LogMetrics();
        WriteResult();
        done = true;
        App::Quit(0);
    }
}

void OnlineScript::LogSession(const OnlineClient& online) {
    // The retry time alone does not trigger a line, otherwise its countdown would log on each
    // update.
    if (online.Message == lastMessage && online.failures == lastFailures) return;
    lastMessage = online.Message;
    lastFailures = online.failures;
    std::ostringstream line;
    line << "ONLINE_SCRIPT session failures=" << online.failures << " retry=";
    // Infinity means no retry is planned and needs its own word, as subtracting the clock from it
    // would still be infinite.
    if (std::isinf(online.retryConnectAt))
        line << "none";
    else
        line << std::fixed << std::setprecision(2) << std::max(0.0f, online.retryConnectAt - Now());
    line << " message=" << online.Message;
    Log::Info(line.str());
}

CarInput OnlineScript::PitInput(RaceCar& car) {
    if (pitLap <= 0 || pitDone || car.track == nullptr) return Autopilot(car);
    const PitLane& pit = car.track->Pit();
    const float s = pit.Signed(car.distance);
    const bool serviced = car.pit.Completed > 0;
    // With pitLap 2 the window opens once one lap is complete. After the tyres are confirmed the
    // window no longer matters, and inPitLane keeps a car that is already in the lane on the
    // lane's controls.
    if (!pitConfirmed && !serviced) {
        // In the second half of lap N, from where the lane's path begins up to the box.
        const bool window = car.progress.started && car.progress.laps == pitLap - 1 &&
                            car.progress.nextGate > LapProgress::Gates / 2 && s >= -440.0f &&
                            s <= pit.BoxDistance(car.teamId) + 5.0f;
        if (!window && !car.inPitLane) return Autopilot(car);
    }
    // Hands the car back 10 m after the exit, and pitDone makes that permanent so that later laps
    // do not pit again.
    if (serviced && s > pit.Exit() + 10.0f) {
        pitDone = true;
        Log::Info("ONLINE_SCRIPT pit lane left");
        return Autopilot(car);
    }
    // The lane's controls are this frame's input, sent like the player's own.
    CarInput input = PitDriving::Drive(car, serviced, nullptr);
    input.direct = false;
    return input;
}

void OnlineScript::WatchPit(RaceCar& car) {
    if (pitLap <= 0) return;
    if (!pitConfirmed && car.pit.Phase == PitPhase::Selecting) {
        // A negative value means the choice has not been seen open yet. If ConfirmTyre returns
        // false, pitConfirmed stays unset and the request is made again on the next update.
        if (selectingSince < 0.0f) selectingSince = Now();
        // The crew walks up while the choice is open.
        if (Now() - selectingSince < SelectionSeconds) return;
        // Online the request goes through the service and comes back to this host as an action.
        pitConfirmed = game->session.ConfirmTyre(0, TyreKind::Hard);
        Log::Info("ONLINE_SCRIPT pit requested at=" + std::to_string(game->session.raceTime) +
                  " installation=" + std::to_string(car.tyres.Installation));
    }
    WatchService(car, car.position, "ONLINE_SCRIPT");
    // Comparing with the last logged installation gives one line per new set of tyres instead of
    // one per update.
    if (pitConfirmed && car.pit.Completed > 0 && hostInstallation != car.tyres.Installation) {
        hostInstallation = car.tyres.Installation;
        Log::Info("ONLINE_SCRIPT pit done installation=" + std::to_string(car.tyres.Installation) +
                  " tyre=" + std::to_string(static_cast<int>(car.tyres.Kind)));
    }
}

void OnlineScript::WatchMirror() {
    OnlineClient& online = *game->online;
    if (!online.Room || game->pitCrew == nullptr) return;
    RaceCar* host = nullptr;
    for (RaceCar* car : game->session.CarList())
        if (car->networkId == online.Room->host) host = car;
    if (host == nullptr) return;
    if (host->tyres.Installation != hostInstallation) {
        // The first sighting is stored silently, because the tyres the host starts on are not a
        // change.
        if (hostInstallation >= 0)
            Log::Info("ONLINE_MIRROR installation=" + std::to_string(host->tyres.Installation) + " tyre=" +
                      std::to_string(static_cast<int>(host->tyres.Kind)) + " car=" + host->networkId);
        hostInstallation = host->tyres.Installation;
    }
    const PitCrew& crew = *game->pitCrew;
    // sawTyreJob ends the loop and stays set, so a single crew member on the job is reported once
    // per run.
    for (int i = 0; i < crew.Count() && !sawTyreJob; ++i) {
        const PitCrew::Member& m = *crew.members[i];
        if (m.team == host->teamId && m.networkTyreJob) {
            sawTyreJob = true;
            Log::Info("ONLINE_MIRROR tyreJob member=" + std::to_string(i) + " frames=" + std::to_string(crewFrames));
        }
    }
    // The distance is measured to the host's entry in latest, not to the position of the car in
    // this session.
    auto state = online.latest.find(host->networkId);
    if (state != online.latest.end())
        WatchService(*host, engine::Vector3(state->second.x, state->second.y, state->second.z), "ONLINE_MIRROR");
}

void OnlineScript::WatchService(const RaceCar& car, const engine::Vector3& position, const std::string& marker) {
    if (game->pitCrew == nullptr) return;
    const PitCrew& crew = *game->pitCrew;
    // Tracks the smallest distance between the team's crew and the car during the service, then
    // logs it once when the phase ends. Resetting closest lets a second stop be measured afresh.
    if (car.pit.Phase == PitPhase::Servicing) {
        sawService = true;
        for (int i = 0; i < crew.Count(); ++i)
            if (crew.members[i]->team == car.teamId)
                closest = std::min(closest, engine::Vector3::Distance(crew.members[i]->feet, position));
    } else if (sawService) {
        sawService = false;
        Log::Info(marker + " service closest=" + std::to_string(closest) + " frames=" + std::to_string(crewFrames));
        closest = 1e9f;
    }
}

void OnlineScript::LogMetrics() {
    std::ostringstream line;
    line << std::fixed << std::setprecision(1) << "ONLINE_SCRIPT metrics race=" << game->session.raceTime
         << " inputs_per_second";
    // Counts intervals, not packets: 61 inputs over 2 s are 60 / 2 = 30 per second. A sender with
    // one arrival has no time span and gets 0 instead of a division by zero.
    for (const auto& [id, a] : arrivals)
        line << " " << id << "=" << (a.last > a.first ? (a.count - 1) / (a.last - a.first) : 0.0f);
    line << std::setprecision(2) << " largest_correction_m=" << largestCorrection;
    Log::Info(line.str());
}

void OnlineScript::WriteResult() {
    std::ostringstream out;
    for (RaceCar* car : game->session.CarList()) {
        out << car->networkId << " rank=" << car->networkRank << " laps=" << car->progress.laps
            << " finished=" << (car->progress.finished ? 1 : 0) << " retired=" << (car->retired ? 1 : 0) << "\n";
    }
    const std::string text = out.str();
    Log::Info("ONLINE_RESULT\n" + text);
    // Without a path the result goes to the log alone; with one, an earlier file is overwritten.
    if (resultPath.empty()) return;
    std::ofstream file(resultPath, std::ios::trunc);
    file << text;
}

}  // namespace KagiroRacing
