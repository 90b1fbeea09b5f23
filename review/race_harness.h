#pragma once

#include <map>
#include <memory>
#include <string>

#include "race/damage_grade.h"
#include "race/race_session.h"
#include "review/account_runtime_probe.h"
#include "review/pit_route_probe.h"

namespace KagiroRacing {

class CrashSound;

// The harnesses riding on a race session: the burst policy, the verification run with its checks and
// evidence, the damage injection and the timed screenshot.
class RaceHarness : public SessionHarness {
public:
    explicit RaceHarness(RaceSession& session);

    CrashSound* crashSound = nullptr;

    float captureTimer = 0.0f;
    float verifyEnd = 0.0f;
    float verifyFpsSum = 0.0f;
    int verifyFrames = 0;
    std::string capturePath;
    std::string evidence;
    bool verifyRun = false;
    bool verifySaved = false;
    bool damageCheck = false;
    bool damageInjected = false;
    bool pitCheck = false;
    bool pitFullLap = false;
    DamageGrade probeDamage = DamageGrade::None;
    // The pit check's drive of the current race.
    std::unique_ptr<PitRouteProbe> pitProbe;
    // A verification check failed: the run ends with a non-zero exit code.
    bool verifyFailed = false;

    // "-verify-run": true when the argument starts a verification run.
    bool ReadFlag(const std::string& argument);
    // The harness options ("capture", "evidence", "pit", "damage", "sound", ...). "-sound 1" in a
    // verification run unmutes.
    void ReadOptions(const std::map<std::string, std::string>& options, bool& muted);

    int BurstLength(const RaceSession& session) const override;
    void StepBegun(RaceSession& session) override;
    void BeforeDrivers(RaceSession& session) override;
    bool DrivesCar(const RaceSession& session, const RaceCar& car) const override;
    CarInput DriveCar(RaceSession& session, RaceCar& car, float dt) override;
    void StepMoved(RaceSession& session, float dt) override;
    void RaceReset() override;
    void RaceNotStarted() override;

    // Once per frame before the race clock.
    void FrameBegun();
    // Once per frame after the race clock.
    void VerificationFrame(float unscaledDt);
    // Race time after which a verification run fails, seconds.
    float VerificationTimeLimit() const;
    // Creates the evidence folder before the race. False (run failed, quitting with 1) when it cannot.
    bool CreateEvidenceFolder();
    void WriteEvidence();
    void InjectDamage();

private:
    RaceSession& session;
};

}  // namespace KagiroRacing
