#pragma once

namespace engine {
class Camera;
class Component;
class Font;
struct Quaternion;
struct Vector3;
}  // namespace engine

namespace KagiroRacing {

class AccountClient;
class CrashSound;
class RaceCar;
class RaceSession;
class StartLightRig;
class StartSignal;
class WeatherVisuals;

// What the harness components need of the game they drive.
class HarnessGame {
public:
    virtual ~HarnessGame() = default;
    virtual RaceSession& Session() = 0;
    // The race component itself, to switch its per-frame work off.
    virtual engine::Component* GameComponent() = 0;
    // The tuning client's component, or null.
    virtual engine::Component* TuningComponent() = 0;
    virtual void SetView(int mode, int player) = 0;
    virtual void SetMuted(bool value) = 0;
    virtual engine::Font* InterfaceFont() const = 0;
    virtual engine::Camera* RaceCamera() const = 0;
    // Plays on as a guest with no status message.
    virtual void PlayAsGuest() = 0;
    // The account client has finished its start-up (or there is none).
    virtual bool AccountReady() const = 0;
    virtual CrashSound* Crash() const = 0;
    virtual AccountClient* Accounts() const = 0;
    virtual StartSignal* Signal() const = 0;
    // The loaded circuit's lamp gantry, or null.
    virtual StartLightRig* StartLights() const = 0;
    // The rain renderer on the game's object, added when missing.
    virtual WeatherVisuals* AttachWeatherVisuals() = 0;
    // The car's drawn body damage goes back to new.
    virtual void ResetBodyDamage(RaceCar& car) = 0;
    // The car's drawn state follows its simulated one at once; then it is drawn there.
    virtual void SnapCar(RaceCar& car) = 0;
    // Where the car was last drawn (its simulated pose when it has no model).
    virtual void DrawnPose(const RaceCar& car, engine::Vector3& position, engine::Quaternion& rotation) = 0;
};

}  // namespace KagiroRacing
