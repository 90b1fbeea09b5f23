/*
 * Models a crew member as an upright box standing on the feet point and tests it against the car's
 * box. Hit looks at the car's whole last step, while Separate uses only its current position to
 * push the feet clear, and Penalty turns impact speed into whole seconds.
 */
#include "race/crew_contact_rules.h"

#include <algorithm>
#include <cmath>

#include "race/race_car.h"

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector3;

SolidBox CrewContactRules::Person(Vector3 feet) {
    return SolidBox::Make(feet + Vector3(0.0f, 0.85f, 0.0f), Vector3(2.0f * Radius, 1.7f, 2.0f * Radius),
                          Quaternion::Identity());
}

bool CrewContactRules::Hit(const RaceCar& car, Vector3 feet, Vector3& normal) {
    normal = Vector3::Zero();
    if (std::fabs(feet.y - car.position.y) > 2.2f) return false;
    SolidBox person = Person(feet);
    float fraction;
    Vector3 n;
    if (SolidBox::Sweep(car.Box(car.previousPosition), person, car.position - car.previousPosition,
                        fraction, n)) {
        normal = n;
        return true;
    }
    // The overlap test also catches a person already touching the car at its final position,
    // whatever the sweep found.
    float depth;
    if (SolidBox::Overlap(car.Box(car.position), person, n, depth, 0.0f)) {
        normal = n;
        return true;
    }
    return false;
}

Vector3 CrewContactRules::Separate(const RaceCar& car, Vector3 feet, float extra) {
    if (std::fabs(feet.y - car.position.y) > 2.5f) return feet;
    SolidBox person = Person(feet);
    person.halfX += extra;
    person.halfZ += extra;
    Vector3 n;
    float depth;
    if (SolidBox::Overlap(car.Box(car.position), person, n, depth, 0.0f))
        return feet + n * (depth + 0.035f);
    return feet;
}

float CrewContactRules::Penalty(float metersPerSecond) {
    float x = (std::fabs(metersPerSecond) - 2.0f) / 18.0f;
    // At 11 m/s x is 0.5 and p is 5.5, which rounds to 6; from 20 m/s up it stays 8.
    float p = x < 0.0f ? 3.0f : 3.0f + 5.0f * std::min(x, 1.0f);
    p = std::nearbyint(p);  // round-to-nearest mode: halves go to the even neighbour
    // A NaN speed fails this comparison too and gets the minimum.
    if (!(p >= 3.0f)) p = 3.0f;
    return std::min(p, 8.0f);
}

}  // namespace KagiroRacing
