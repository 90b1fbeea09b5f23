/*
 * Checks particle emission and ageing, the quads built for text, and the recording of sprite
 * quads. The particle tests advance time themselves through Simulate, which makes counts and
 * positions predictable. The text test reads the generated mesh again after each change of text or
 * anchor. SpriteBatch keeps its matrix, clip and pending quads in static state, so its test resets
 * the first two and flushes the quads before it ends.
 */
#include <gtest/gtest.h>

#include "engine/core/scene.h"
#include "engine/render/font.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/sprite_batch.h"
#include "engine/render/text_mesh.h"

using namespace engine;

namespace {
// Googletest builds a new fixture for each test, so settings changed in one do not reach the next.
// The fixed seed makes the random sizes and positions repeat from run to run.
struct ParticleFixture : ::testing::Test {
    Scene scene;
    ParticleSystem* ps = nullptr;
    void SetUp() override {
        SceneObject* o = scene.CreateObject("fx");
        o->SetPosition({0, 10, 0});
        // Turns the emitter's forward axis to world up, so a start speed of 2 becomes a velocity
        // of (0, 2, 0).
        o->SetRotation(Quaternion::LookRotation(Vector3::Up(), Vector3::Forward()));  // emits upwards
        ps = o->AddComponent<ParticleSystem>();
        ps->SetRandomSeed(3);
        // Equal ends leave no randomness: each particle lives exactly one second.
        ps->startLifetime = {1.0f, 1.0f};
        ps->startSpeed = 2.0f;
        ps->startSize = {0.5f, 1.5f};
        // Full edge lengths, so particles start at most 1 from the centre at (0, 10, 0) along each
        // axis.
        ps->boxSize = {2, 2, 2};
    }
};
}  // namespace

TEST_F(ParticleFixture, EmitInsideTheBoxWithinRangesUpToTheMaximum) {
    ps->maxParticles = 50;
    // 80 are asked for but only 50 fit; the surplus is dropped.
    ps->Emit(80);
    ASSERT_EQ(ps->ParticleCount(), 50);
    for (const Particle& p : ps->Particles()) {
        EXPECT_LE(std::abs(p.position.x), 1.0f);
        EXPECT_LE(std::abs(p.position.y - 10.0f), 1.0f);
        EXPECT_EQ(p.velocity, Vector3(0, 2, 0));
        EXPECT_GE(p.startSize, 0.5f);
        // The upper end of the size range is exclusive.
        EXPECT_LT(p.startSize, 1.5f);
    }
    ps->Clear();
    EXPECT_EQ(ps->ParticleCount(), 0);
}

TEST_F(ParticleFixture, SimulateAppliesGravityAgesAndRemoves) {
    ps->gravityModifier = 1.0f;
    ps->Emit({0, 0, 0}, {1, 0, 0}, 1.0f, 1.0f, Color::White());
    // Half a second of gravity gives a vertical velocity of -4.905; the sideways speed of 1 moves
    // it 0.5, and half of its one second of life is gone.
    ps->Simulate(0.5f);
    ASSERT_EQ(ps->ParticleCount(), 1);
    const Particle& p = ps->Particles()[0];
    EXPECT_NEAR(p.velocity.y, -9.81f * 0.5f, 1e-4);
    EXPECT_NEAR(p.position.x, 0.5f, 1e-5);
    EXPECT_NEAR(p.Age01(), 0.5f, 1e-5);
    ps->Pause();
    ps->Simulate(1.0f);
    EXPECT_EQ(ps->ParticleCount(), 1);  // paused: nothing moves or dies
    EXPECT_TRUE(ps->IsPaused());
    ps->Play();
    // Without this, playing could add new particles and hide the removal. The old one reaches an
    // age of 0.5 + 0.6 = 1.1 s, past its lifetime of 1 s.
    ps->emissionEnabled = false;
    ps->Simulate(0.6f);
    EXPECT_EQ(ps->ParticleCount(), 0);
}

TEST_F(ParticleFixture, EmissionRateWhilePlayingAndOverLifetimeCurves) {
    ps->emissionRate = 10.0f;
    // Long enough that nothing dies while emission is being counted.
    ps->startLifetime = 100.0f;
    ps->Play();
    // Each step is worth 10 * 0.05 = 0.5 of a particle, so the fraction must carry over between
    // calls to reach 5 after ten steps.
    for (int i = 0; i < 10; ++i) ps->Simulate(0.05f);  // 0.5 s
    EXPECT_EQ(ps->ParticleCount(), 5);
    // Passing true also removes the live particles.
    ps->Stop(true);
    EXPECT_EQ(ps->ParticleCount(), 0);

    ps->colorOverLifetimeEnabled = true;
    ps->colorOverLifetime.keys = {{0.0f, Color(1, 1, 1, 1)}, {1.0f, Color(1, 0, 0, 0)}};
    ps->sizeOverLifetimeEnabled = true;
    ps->sizeOverLifetime.keys = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    // Filled by hand to sit halfway through life: 1 s left of 2 s. The size curve gives 0.5 there,
    // and 4 * 0.5 = 2; the colour is the midpoint of its two keys.
    Particle p;
    p.startLifetime = 2.0f;
    p.remainingLifetime = 1.0f;
    p.startSize = 4.0f;
    EXPECT_FLOAT_EQ(ps->CurrentSize(p), 2.0f);
    EXPECT_EQ(ps->CurrentColor(p), Color(1, 0.5f, 0.5f, 0.5f));
}

TEST(TextMesh, OneQuadPerVisibleGlyphAnchoredAndSharingTheFontAtlas) {
    Scene scene;
    SceneObject* o = scene.CreateObject("label");
    auto* text = o->AddComponent<TextMesh>();
    ASSERT_NE(o->GetComponent<MeshRenderer>(), nullptr);  // added for it
    text->SetText("中 A");
    text->SetCharacterSize(1.0f);
    text->SetFontSize(32);
    Mesh* mesh = text->GeneratedMesh();
    EXPECT_EQ(mesh->VertexCount(), 8);  // the space has no quad
    Material* mat = o->GetComponent<MeshRenderer>()->SharedMaterial();
    ASSERT_NE(mat, nullptr);
    EXPECT_EQ(mat->GetShader()->Name(), "Text3D");
    // 0x4E2D is the code point of the first character. The material must use the very texture that
    // holds the glyph at this font size, not a copy.
    EXPECT_EQ(mat->MainTexture(), Font::ByName("UIChinese")->GetGlyph(0x4E2D, 32).texture);
    EXPECT_EQ(o->GetComponent<MeshRenderer>()->ShadowCasting(), ShadowCastingMode::Off);

    // Upper-left: the text starts at x = 0 and hangs below the origin; middle-centre: centred on it.
    Bounds upperLeft = mesh->GetBounds();
    EXPECT_GE(upperLeft.Min().x, -0.01f);
    EXPECT_LE(upperLeft.Max().y, 0.01f);
    text->SetAnchor(TextMeshAnchor::MiddleCenter);
    Bounds centred = text->GeneratedMesh()->GetBounds();
    EXPECT_NEAR(centred.center.x, 0.0f, 0.1f);
    // Changing the anchor moves the text but must not change its width.
    EXPECT_NEAR(centred.Size().x, upperLeft.Size().x, 1e-4);
    // Empty text still yields a mesh, with no vertices in it.
    text->SetText("");
    EXPECT_EQ(text->GeneratedMesh()->VertexCount(), 0);
}

TEST(SpriteBatch, RecordsQuadsWithTransformAndClipAndCountsOnTheNullDevice) {
    // The scale applies first, then the translation: the corner (10, 10) becomes (20, 20), then
    // (120, 70).
    SpriteBatch::SetMatrix(Matrix4x4::Translate({100, 50, 0}) * Matrix4x4::Scale({2, 2, 1}));
    SpriteBatch::SetClipRect(Rect(0, 0, 300, 200));
    SpriteBatch::DrawQuad(Rect(10, 10, 20, 10), nullptr, Rect(0, 0, 1, 1), Color::Red());
    // Each quad keeps the matrix and clip in force when it was drawn, so this change leaves the
    // first quad alone.
    SpriteBatch::SetMatrix(Matrix4x4::Identity());
    SpriteBatch::SetClipRect(std::nullopt);
    SpriteBatch::DrawQuad(Rect(0, 0, 5, 5), Color::Blue());
    ASSERT_EQ(SpriteBatch::PendingQuadCount(), 2);
    const auto& v = SpriteBatch::PendingVertices();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[0].position, Vector2(120, 70));  // top-left after the transform
    EXPECT_EQ(v[2].position, Vector2(160, 90));  // bottom-right
    EXPECT_EQ(v[0].uv, Vector2(0, 1));           // the rect's top samples the texture's top
    EXPECT_EQ(v[0].clip, Rect(0, 0, 300, 200));
    // Vertex 4 is the first of the second quad. Having no clip is stored as a huge rectangle
    // rather than as a separate flag.
    EXPECT_GT(v[4].clip.width, 1e6f);  // no clip
    SpriteBatch::Flush(1600, 900);
    EXPECT_EQ(SpriteBatch::LastFrameQuadCount(), 2);
    // The null device counts the quads but issues no draw calls.
    EXPECT_EQ(SpriteBatch::LastFrameDrawCalls(), 0);
    EXPECT_EQ(SpriteBatch::PendingQuadCount(), 0);
    EXPECT_EQ(SpriteBatch::GetMatrix(), Matrix4x4::Identity());
}
