#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"
#include "world/solid_box.h"

namespace KagiroRacing {

struct ContactBody;

// One circuit's static solid boxes with a 32 m hash grid. Queries share scratch lists, so they are
// not re-entrant (main thread only).
class WorldSolids {
public:
    struct Plane {
        engine::Vector3 normal;
        float offset = 0.0f;
        float Distance(engine::Vector3 point) const { return engine::Vector3::Dot(normal, point) + offset; }
    };

    static constexpr float Cell = 32.0f;

    std::vector<SolidBox> boxes;
    std::unordered_map<std::uint64_t, std::vector<int>> cells;
    // Query scratch, reused so that a query allocates nothing: the query stamp of each box seen.
    std::vector<std::uint32_t> visited;
    std::uint32_t queryStamp = 0;
    std::vector<int> nearby;
    std::vector<bool> roadSlabs;
    std::vector<Plane> topPlanes;
    // The name each box was added under (its material key, "city facade", ...).
    std::vector<std::string> names;

    static std::uint64_t Key(int x, int z);
    static int CellOf(float coordinate);

    void Clear();
    void AddBox(engine::Vector3 p, engine::Vector3 size, engine::Quaternion rotation, std::string_view name);
    void AddBox(engine::Vector3 p, engine::Vector3 size, engine::Quaternion rotation) {
        AddBox(p, size, rotation, "obstacle");
    }
    void Query(engine::Vector3 from, engine::Vector3 to);
    bool Occupied(engine::Vector3 p, engine::Vector3 size);
    bool SweepPath(engine::Vector3 from, engine::Vector3 to, float halfWidth, float halfLength,
                   float& fraction);
    // Moves the body (already at its new position) out of the solids; from is where it started.
    bool Resolve(ContactBody& body, engine::Vector3 from, engine::Vector3& contact);
    bool OnRoadSlab(int id, const ContactBody& body) const;
};

}  // namespace KagiroRacing
