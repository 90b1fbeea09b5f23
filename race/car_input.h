#pragma once

namespace KagiroRacing {

class RaceCar;

// One control sample of a driver for one race step. Every driver of a car (the keys and touch, a
// pilot, a relayed packet, a replay, a harness script) hands the step one of these; only `Apply`
// writes a car's controls.
struct CarInput {
    float throttle = 0.0f;
    float brake = 0.0f;
    float steering = 0.0f;  // -1 full left .. +1 full right
    bool reverseHeld = false;
    // A pilot's sample: the wheel goes to the steering at once and no crew penalty applies (a pilot
    // is never asked while the crew holds the car). A player's sample is slewed.
    bool direct = false;

    // A pilot's sample.
    static CarInput Direct(float throttle, float brake, float steering, bool reverseHeld) {
        return CarInput{throttle, brake, steering, reverseHeld, true};
    }
    // Everything released, set at once.
    static CarInput Released() { return Direct(0.0f, 0.0f, 0.0f, false); }
    // The car's present pedals, wheel and reverse, set at once (a script changes what it drives).
    static CarInput Of(const RaceCar& car);

    // Writes the sample to the car. A player's sample: pedals at once, steering slewed, a crew penalty
    // takes the throttle; a pilot's: everything at once.
    void Apply(RaceCar& car, float dt) const;
};

}  // namespace KagiroRacing
