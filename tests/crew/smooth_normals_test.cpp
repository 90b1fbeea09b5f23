// The crew's rounded parts as the headless build makes them: no display is needed to read their meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "crew/pit_crew.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "tests/crew/crew_fixture.h"

namespace KagiroRacing::Testing {
namespace {

using engine::Vector3;

// The first object of that name under the object, shown or not.
const engine::SceneObject* Named(const engine::SceneObject& object, const std::string& name) {
    if (object.Name() == name) return &object;
    for (const engine::SceneObject* child : object.Children())
        if (const engine::SceneObject* found = Named(*child, name)) return found;
    return nullptr;
}

// Each rounded part is smooth: the vertices at one point share one normal (a faceted mesh gives each quad
// its own), every normal has unit length and points away from the part's middle.
TEST(CrewSmoothNormals, RoundedPartsShareOneOutwardNormalAtEachPoint) {
    engine::Scene scene;
    std::unique_ptr<Circuit> circuit = StadiumCircuit("kagiro");
    FakeCrewSession session;
    session.track = circuit.get();
    session.cameras = {Vector3(0.0f, 50.0f, 0.0f)};
    PitCrew* crew = scene.CreateObject("Kagiro Game")->AddComponent<PitCrew>();
    crew->game = &session;
    for (int i = 0; i < 2; ++i) scene.Step(1.0f / 60.0f);
    ASSERT_EQ(crew->Count(), 48);
    for (const char* name : {"Helmet shell", "Dark visor", "Tailored pelvis"}) {
        SCOPED_TRACE(name);
        const engine::SceneObject* part = Named(crew->Object(), name);
        ASSERT_NE(part, nullptr);
        const auto* filter = part->GetComponent<engine::MeshFilter>();
        ASSERT_NE(filter, nullptr);
        const engine::Mesh& mesh = *filter->SharedMesh();
        const auto& points = mesh.Vertices();
        const auto& normals = mesh.Normals();
        ASSERT_EQ(normals.size(), points.size());
        ASSERT_GT(points.size(), 100u);
        Vector3 middle = Vector3::Zero();
        for (const Vector3& p : points) middle += p;
        middle = middle / static_cast<float>(points.size());
        std::map<std::tuple<long, long, long>, Vector3> first;
        int shared = 0, differing = 0, inward = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(normals[i].Magnitude(), 1.0f, 1e-3f);
            if (Vector3::Dot(normals[i], points[i] - middle) <= 0.0f) ++inward;
            const auto key = std::make_tuple(std::lround(points[i].x * 1e5f), std::lround(points[i].y * 1e5f),
                                             std::lround(points[i].z * 1e5f));
            const auto [at, added] = first.emplace(key, normals[i]);
            if (added) continue;
            ++shared;
            if (Vector3::Distance(at->second, normals[i]) > 1e-3f) ++differing;
        }
        EXPECT_GT(shared, 0);
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(inward, 0);
    }
}

}  // namespace
}  // namespace KagiroRacing::Testing
