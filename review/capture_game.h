#pragma once

namespace engine {
class Camera;
struct Quaternion;
struct Vector3;
}  // namespace engine

namespace KagiroRacing {

class AccountClient;
class CrashSound;
class EngineTelemetry;
class PitCrew;
class RaceCar;
class RaceSession;

// What the scripted capture harnesses drive of the game component beside them.
class CaptureGame {
public:
    virtual ~CaptureGame() = default;

    virtual RaceSession& Session() = 0;
    // Switches the game component's per-frame work (race step, camera placement) on or off.
    virtual void SetGameRunning(bool running) = 0;
    virtual void SetHudVisible(bool visible) = 0;
    virtual void SetSetupPage(int page) = 0;
    virtual void SetPlayerView(int mode, int player) = 0;
    virtual int PlayerView() const = 0;
    virtual engine::Camera* CaptureCamera() const = 0;
    virtual PitCrew* CaptureCrew() const = 0;
    virtual AccountClient* CaptureAccounts() const = 0;
    virtual void SetCaptureMuted(bool muted) = 0;
    // The drawn car follows a car placed by hand / draws it at a fraction of its step.
    virtual void SyncCar(RaceCar& car) = 0;
    virtual void RenderCar(RaceCar& car, float fraction) = 0;
    // Where the car was last drawn; its engine as heard; the crash sounds' component.
    virtual void DrawnPose(const RaceCar& car, engine::Vector3& position, engine::Quaternion& rotation) = 0;
    virtual const EngineTelemetry* Engine(const RaceCar& car) const = 0;
    virtual CrashSound* Crash() const = 0;
};

}  // namespace KagiroRacing
