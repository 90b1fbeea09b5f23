/*
 * Shows the state of PitCrew as scene objects and leaves that state unchanged. Mirror is the way
 * in: it rebuilds when the crew was built anew, makes bodies, flags, clinics and stretchers when
 * first needed, and copies positions and poses into them, for people through Place. Bodies are
 * trees of joints and parts whose meshes are shared by part name, so a second body adds objects
 * but no geometry. Clear undoes all this except the cloth texture and the scream, which outlive a
 * rebuild. The scream is separate and reached through Voice.
 */
#include "crew/pit_crew_visuals.h"

#include <cmath>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/texture2d.h"
#include "race/race_setup.h"
#include "track/circuit.h"
#include "track/pit_access.h"
#include "scenery/art.h"
#include "scenery/mesh_batch.h"

namespace KagiroRacing {

using engine::Quaternion;
using engine::SceneObject;
using engine::Vector3;

namespace {

constexpr float Pi = 3.14159265358979f;

void SetActive(SceneObject* object, bool active) {
    if (object != nullptr && object->ActiveSelf() != active) object->SetActive(active);
}

// Trim lying on a part's surface: its shadow falls inside that part's, so it casts none of its own.
SceneObject* SurfaceTrim(SceneObject* part) {
    part->GetComponent<engine::MeshRenderer>()->SetShadowCasting(engine::ShadowCastingMode::Off);
    return part;
}

}  // namespace

// The scream: a 2D source on the crew's object, made at the first scream.
class CrewVisuals::Scream : public CrewVoice {
public:
    explicit Scream(SceneObject& owner) : owner(owner) {}

    // True means a scream was started, even a muted one, which plays at volume 0. Without a clip
    // the answer is false; the source has been made all the same, and the load is not tried again.
    bool Cry(float volume, float pitch) override {
        if (source == nullptr) {
            source = owner.AddComponent<engine::AudioSource>();
            source->SetLoop(false);
            source->SetSpatialBlend(0.0f);
            source->SetPriority(10);
            clip = engine::AudioClip::Load("CrewScream");
        }
        source->SetVolume(muted ? 0.0f : volume);
        if (!clip) return false;
        source->SetPitch(pitch);
        source->PlayOneShot(clip);
        return true;
    }
    void SetMuted(bool value) override {
        // Muting silences a scream that is already sounding. Unmuting changes only the flag, so
        // the volume comes back with the next Cry.
        if (value && source != nullptr) source->SetVolume(0.0f);
        muted = value;
    }
    void Pause() override {
        // Before the first Cry there is no source, and Pause, Resume and Stop do nothing.
        if (source != nullptr) source->Pause();
    }
    void Resume() override {
        if (source != nullptr) source->UnPause();
    }
    void Stop() override {
        if (source != nullptr) source->Stop();
    }
    bool Playing() const override { return source != nullptr && source->IsPlaying(); }

private:
    SceneObject& owner;
    engine::AudioSource* source = nullptr;
    std::shared_ptr<engine::AudioClip> clip;
    bool muted = false;
};

CrewVisuals::CrewVisuals(PitCrew& crew, SceneObject& owner) : crew(crew), owner(owner) {}

CrewVisuals::~CrewVisuals() {
    // The scene objects go with the scene; only what the crew made outside it is freed here.
    for (engine::Mesh* mesh : meshes) delete mesh;
    for (engine::Material* material : materials) delete material;
}

CrewVoice* CrewVisuals::Voice() {
    // Made on the first request and kept through Clear, so the pointer a caller holds survives a
    // rebuild of the models.
    if (!scream) scream = std::make_unique<Scream>(owner);
    return scream.get();
}

void CrewVisuals::Destroy(SceneObject* object) {
    // A second request for an object already on its way out is dropped; otherwise it is hidden
    // before the scene is asked to remove it.
    if (object == nullptr || object->IsDestroying()) return;
    object->SetActive(false);
    owner.GetScene().Destroy(object);
}

void CrewVisuals::Clear() {
    // rootLife tells whether the scene still has the object. If the scene has removed it, root
    // points to something that is gone and must not be touched.
    if (root != nullptr && rootLife && rootLife->alive) Destroy(root);
    root = nullptr;
    rootLife.reset();
    for (engine::Mesh* mesh : meshes) delete mesh;
    for (engine::Material* material : materials) delete material;
    meshes.clear();
    materials.clear();
    // This map holds raw pointers to the meshes just deleted. Left filled, it would make Part hand
    // them to new objects.
    sharedGeometry.clear();
    suits.clear();
    trims.clear();
    rubber = silver = visor = white = nullptr;
    medicalSuit = medicalTrim = medicalRubber = medicalSteel = medicalVisor = medicalWhite = flagRed =
        nullptr;
    // Bodies are keyed by the address of a member and, like stretchers and flags, point to objects
    // below the old root.
    bodies.clear();
    stretchers.clear();
    flags.clear();
    clinics.clear();
    // Together with the null root this makes the next Mirror with a built crew start from nothing.
    builtCount = -1;
}

engine::Texture2D* CrewVisuals::Fabric() {
    if (!fabric) {
        // Made once and reused by the suits of all teams, also after Clear. Each of the 128 by 128
        // pixels is a grey from FabricValue, with i as the row and j as the column.
        fabric = std::make_unique<engine::Texture2D>(128, 128, engine::TextureFormat::RGBA32, false);
        fabric->SetName("Fine woven fireproof fabric");
        fabric->SetWrapMode(engine::TextureWrapMode::Repeat);
        fabric->SetFilterMode(engine::FilterMode::Trilinear);
        for (int i = 0; i < 128; ++i)
            for (int j = 0; j < 128; ++j) {
                const float v = PitCrew::FabricValue(i, j);
                fabric->SetPixel(j, i, engine::Color(v, v, v, 1.0f));
            }
        fabric->Apply(false);
    }
    return fabric.get();
}

engine::Material* CrewVisuals::Mat(const std::string& name, float r, float g, float b, float metal,
                                   float gloss) {
    engine::Material* m = Art::Material(name, engine::Color(r, g, b, 1.0f), metal, gloss);
    m->SetEnableInstancing(true);
    materials.push_back(m);
    return m;
}

// Has to run after Clear and before the first body, because the palettes copy these pointers and
// index suits and trims by team.
void CrewVisuals::MakeMaterials() {
    rubber = Mat("Crew boots gloves and tyre rubber", 0.025f, 0.032f, 0.04f, 0.05f, 0.24f);
    silver = Mat("Machined wheel gun and rim", 0.52f, 0.58f, 0.64f, 0.88f, 0.7f);
    visor = Mat("Reflective smoke helmet visor", 0.075f, 0.14f, 0.18f, 0.88f, 0.96f);
    white = Mat("Reflective piping and suit insignia", 0.85f, 0.88f, 0.9f, 0.1f, 0.45f);
    for (int t = 0; t < PitCrew::Teams; ++t) {
        const engine::Color suit = Art::Hex(RaceSetup::Colours[t]);
        const engine::Color trim = Art::Hex(RaceSetup::Accents[t]);
        engine::Material* s =
            Mat(RaceSetup::Teams[t] + " woven race suit", suit.r, suit.g, suit.b, 0.06f, 0.25f);
        s->SetMainTexture(Fabric());
        s->SetTextureScale("_MainTex", engine::Vector2(5.0f, 5.0f));
        // The position in the list is the team number, so every pass must add exactly one suit and
        // one trim.
        suits.push_back(s);
        trims.push_back(Mat(RaceSetup::Teams[t] + " suit panels", trim.r, trim.g, trim.b, 0.12f, 0.4f));
    }
    medicalSuit = Mat("Medical orange fabric", 0.84f, 0.23f, 0.035f, 0.0f, 0.3f);
    medicalTrim = Mat("Medical reflective vest", 0.84f, 0.9f, 0.55f, 0.0f, 0.3f);
    medicalRubber = Mat("Medical boots", 0.035f, 0.04f, 0.045f, 0.0f, 0.3f);
    medicalSteel = Mat("Stretcher aluminium", 0.55f, 0.58f, 0.6f, 0.8f, 0.55f);
    medicalVisor = Mat("Medical visor", 0.055f, 0.07f, 0.075f, 0.0f, 0.3f);
    medicalWhite = Mat("Medical canvas", 0.72f, 0.76f, 0.68f, 0.0f, 0.3f);
    flagRed = Mat("Stop flag fabric", 0.82f, 0.025f, 0.018f, 0.0f, 0.3f);
}

CrewVisuals::Palette CrewVisuals::TeamPalette(int team) const {
    // The team has to be from 0 to PitCrew::Teams - 1, the range MakeMaterials filled. The order
    // of the values decides which one MakeBody sees as suit, trim, rubber, silver, visor and
    // white.
    return {suits[team], trims[team], rubber, silver, visor, white};
}

CrewVisuals::Palette CrewVisuals::MedicalPalette() const {
    return {medicalSuit, medicalTrim, medicalRubber, medicalSteel, medicalVisor, medicalWhite};
}

SceneObject* CrewVisuals::Joint(const std::string& name, SceneObject& parent) {
    SceneObject* object = owner.GetScene().CreateObject(name, &parent);
    object->SetLocalPosition(Vector3::Zero());
    object->SetLocalRotation(Quaternion::Identity());
    return object;
}

SceneObject* CrewVisuals::Part(const std::string& name, SceneObject& parent, engine::Material* material,
                               const std::function<void(MeshBatch&)>& builder) {
    // The name is the cache key, so one name must stand for one shape: the builder runs only for
    // the first object of that name.
    std::string key = name;
    // These two shapes depend on the limb's radius, 0.065 for arms and 0.082 for legs, yet keep
    // one name. The parent's name decides: below "Left shin" the key ends in /leg, below "Left
    // forearm" in /arm.
    if (name == "Fabric joint coverage" || name == "Sleeve stitched reinforcement") {
        const std::string& limb = parent.Name();
        key += (limb.find("thigh") != std::string::npos || limb.find("shin") != std::string::npos) ? "/leg"
                                                                                                   : "/arm";
    }
    engine::Mesh*& mesh = sharedGeometry[key];
    if (mesh == nullptr) {
        MeshBatch batch;
        builder(batch);
        mesh = batch.BuildMesh(name);
        meshes.push_back(mesh);
    }
    SceneObject* object = Joint(name, parent);
    object->AddComponent<engine::MeshFilter>(mesh);
    object->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(material);
    object->SetStatic(false);
    return object;
}

SceneObject* CrewVisuals::Oval(const std::string& name, SceneObject& parent, engine::Material* material,
                               Vector3 centre, Vector3 radius) {
    // Centre and radius become part of the cached mesh and not of the object's position, so Place
    // can set that position freely.
    return Part(name, parent, material, [=](MeshBatch& b) { b.Sphere(centre, radius, 24, 16); });
}

CrewVisuals::Body CrewVisuals::MakeBody(const PitCrew::Member& m, const Palette& p) {
    Body b;
    // The root stands at the feet. Below it hang the detailed model and the distant silhouette as
    // separate branches, of which Place shows one at a time.
    b.root = Joint(m.name, *root);
    b.visual = Joint("Detailed articulated model", *b.root);
    b.body = Joint("Chest spine", *b.visual);
    Part("Tailored torso shoulder and collar", *b.body, p.suit, [](MeshBatch& batch) {
        // Six oval rings from bottom to top, each with its height, half width and half depth. They
        // are joined by 5 bands of 32 quads, 160 in all; the widest ring, at height 0.16, reaches
        // 0.235 to each side.
        static constexpr float Y[] = {-0.27f, -0.2f, -0.02f, 0.16f, 0.23f, 0.27f};
        static constexpr float W[] = {0.155f, 0.17f, 0.205f, 0.235f, 0.185f, 0.095f};
        static constexpr float D[] = {0.1f, 0.115f, 0.13f, 0.12f, 0.105f, 0.08f};
        auto ring = [&](int k, float a) { return Vector3(std::sin(a) * W[k], Y[k], std::cos(a) * D[k]); };
        for (int k = 0; k < 5; ++k)
            for (int s = 0; s < 32; ++s) {
                const float a0 = s * Pi / 16.0f, a1 = (s + 1) * Pi / 16.0f;
                batch.Quad(ring(k, a0), ring(k, a1), ring(k + 1, a1), ring(k + 1, a0));
            }
    });
    Part("Shoulder panels and belt", *b.body, p.trim, [](MeshBatch& batch) {
        for (float x : {-0.2f, 0.2f})
            batch.Sphere(Vector3(x, 0.15f, 0.0f), Vector3(0.065f, 0.11f, 0.125f), 20, 12);
        batch.Box(Vector3(0.0f, -0.21f, 0.0f), Vector3(0.326f, 0.046f, 0.23f), Quaternion::Identity());
    });
    SurfaceTrim(Part("Zipper seams chest patches", *b.body, p.white, [](MeshBatch& batch) {
        batch.Box(Vector3(0.0f, 0.0f, 0.132f), Vector3(0.008f, 0.37f, 0.007f), Quaternion::Identity());
        batch.Box(Vector3(-0.105f, 0.095f, 0.125f), Vector3(0.09f, 0.05f, 0.009f), Quaternion::Identity());
        batch.Box(Vector3(0.102f, 0.09f, 0.125f), Vector3(0.07f, 0.022f, 0.009f), Quaternion::Identity());
        for (float s : {-1.0f, 1.0f})
            batch.Beam(Vector3(0.18f * s, -0.13f, 0.1f), Vector3(0.19f * s, 0.12f, 0.108f), 0.009f, 0.009f);
    }));
    b.hips = Oval("Tailored pelvis", *b.visual, p.suit, Vector3::Zero(), Vector3(0.18f, 0.145f, 0.12f));
    b.head = Joint("Helmet neck", *b.visual);
    Oval("Helmet shell", *b.head, p.suit, Vector3(0.0f, 0.04f, 0.0f), Vector3(0.132f, 0.16f, 0.142f));
    Oval("Dark visor", *b.head, p.visor, Vector3(0.0f, 0.06f, 0.11f), Vector3(0.117f, 0.071f, 0.066f));
    Part("Helmet chin guard and radio", *b.head, p.trim, [](MeshBatch& batch) {
        batch.Sphere(Vector3(0.0f, -0.035f, 0.09f), Vector3(0.123f, 0.055f, 0.095f), 24, 12);
        batch.Sphere(Vector3(-0.135f, 0.035f, 0.0f), Vector3(0.025f, 0.06f, 0.055f), 16, 10);
        batch.Beam(Vector3(-0.14f, 0.02f, 0.02f), Vector3(-0.065f, -0.015f, 0.15f), 0.018f, 0.018f);
    });
    SurfaceTrim(Part("Helmet stripe and visor fasteners", *b.head, p.white, [](MeshBatch& batch) {
        batch.Sphere(Vector3(0.0f, 0.17f, -0.015f), Vector3(0.016f, 0.016f, 0.088f), 16, 8);
        for (float x : {-0.127f, 0.127f})
            batch.Sphere(Vector3(x, 0.06f, 0.065f), Vector3(0.012f, 0.012f, 0.012f), 12, 8);
    }));
    // Limbs are modelled 1 unit long, with 0.5 to either side of the centre, and Place stretches
    // them along y to the length in the pose. With another half height the limbs would no longer
    // match those lengths.
    auto limb = [&](const std::string& name, Vector3 radii, float r) {
        SceneObject* s = Oval(name, *b.visual, p.suit, Vector3::Zero(), radii);
        Part("Fabric joint coverage", *s, p.suit, [r](MeshBatch& batch) {
            // The end spheres reach 0.45 + 0.19 = 0.64, beyond the limb's end at 0.5, and so
            // overlap the neighbouring limb at elbow or knee.
            batch.Sphere(Vector3(0.0f, 0.45f, 0.0f), Vector3(r, 0.19f, r), 20, 12);
            batch.Sphere(Vector3(0.0f, -0.45f, 0.0f), Vector3(0.9f * r, 0.19f, 0.9f * r), 20, 12);
        });
        SurfaceTrim(Part("Sleeve stitched reinforcement", *s, p.trim, [r](MeshBatch& batch) {
            for (int k = 0; k < 3; ++k)
                batch.Sphere(Vector3(0.0f, -0.28f + 0.055f * k, -0.94f * r),
                             Vector3(0.76f * r, 0.008f, 0.012f), 16, 8);
        }));
        return s;
    };
    // Arms must share one r and legs another, since Part keeps one mesh for each group. A
    // different r for the forearm alone would have no effect on these shapes.
    b.leftUpper = limb("Left upper arm", Vector3(0.082f, 0.5f, 0.085f), 0.065f);
    b.rightUpper = limb("Right upper arm", Vector3(0.082f, 0.5f, 0.085f), 0.065f);
    b.leftLower = limb("Left forearm", Vector3(0.067f, 0.5f, 0.07f), 0.065f);
    b.rightLower = limb("Right forearm", Vector3(0.067f, 0.5f, 0.07f), 0.065f);
    b.leftThigh = limb("Left thigh", Vector3(0.095f, 0.5f, 0.105f), 0.082f);
    b.rightThigh = limb("Right thigh", Vector3(0.095f, 0.5f, 0.105f), 0.082f);
    b.leftShin = limb("Left shin", Vector3(0.071f, 0.5f, 0.077f), 0.082f);
    b.rightShin = limb("Right shin", Vector3(0.071f, 0.5f, 0.077f), 0.082f);
    auto glove = [&](const std::string& name) {
        return Part(name, *b.visual, p.rubber, [](MeshBatch& batch) {
            batch.Sphere(Vector3::Zero(), Vector3(0.052f, 0.08f, 0.027f), 20, 12);
            for (int k = 0; k < 4; ++k)
                batch.Sphere(Vector3(0.022f * k - 0.033f, -0.065f, 0.007f), Vector3(0.009f, 0.047f, 0.012f),
                             12, 8);
            batch.Sphere(Vector3(0.055f, -0.01f, 0.007f), Vector3(0.019f, 0.04f, 0.018f), 12, 8);
        });
    };
    b.leftHand = glove("Left articulated glove");
    b.rightHand = glove("Right articulated glove");
    auto boot = [&](const std::string& name) {
        SceneObject* o =
            Oval(name, *b.visual, p.rubber, Vector3(0.0f, 0.025f, 0.06f), Vector3(0.083f, 0.095f, 0.16f));
        SurfaceTrim(Part("Boot accent laces", *o, p.trim, [](MeshBatch& batch) {
            for (int k = 0; k < 3; ++k)
                batch.Box(Vector3(0.0f, 0.113f, 0.03f + 0.025f * k), Vector3(0.1f, 0.007f, 0.008f),
                          Quaternion::Identity());
        }));
        return o;
    };
    b.leftFoot = boot("Left racing boot");
    b.rightFoot = boot("Right racing boot");
    // The role changes only the name of the joint; the geometry is the same for all. As a child of
    // the right hand it follows the hand's pose.
    b.tool = Joint(m.role < 4 ? "Pneumatic wheel gun" : "Repair ratchet", *b.rightHand);
    Part("Tool housing", *b.tool, p.trim, [](MeshBatch& batch) {
        batch.Box(Vector3(0.0f, 0.0f, 0.07f), Vector3(0.09f, 0.08f, 0.18f), Quaternion::Identity());
        batch.Box(Vector3(0.0f, -0.07f, 0.02f), Vector3(0.055f, 0.13f, 0.05f),
                  Quaternion::Euler(-12.0f, 0.0f, 0.0f));
    });
    Part("Steel spindle", *b.tool, p.silver, [](MeshBatch& batch) {
        batch.Sphere(Vector3(0.0f, 0.0f, 0.175f), Vector3(0.035f, 0.035f, 0.072f), 20, 12);
        batch.Box(Vector3(0.0f, -0.1f, -0.016f), Vector3(0.065f, 0.04f, 0.07f), Quaternion::Identity());
    });
    // The wheel lies in the x-y plane of its joint, so the roll that Place sets about z spins it
    // round its axle.
    b.wheel = Joint("Replacement racing wheel", *b.leftHand);
    b.wheel->SetLocalPosition(Vector3(0.0f, -0.1f, 0.18f));
    Part("Sculpted spare tyre", *b.wheel, p.rubber, [](MeshBatch& batch) {
        auto t = [](int u, int v) {
            // A tube of radius 0.1 round a circle of 0.26: the tyre reaches from 0.16 to 0.36 and
            // is 0.24 wide. 12 by 48 steps make 576 quads.
            const float r = 0.26f + 0.1f * std::cos(v * Pi / 6.0f);
            return Vector3(std::cos(u * Pi / 24.0f) * r, std::sin(u * Pi / 24.0f) * r,
                           0.12f * std::sin(v * Pi / 6.0f));
        };
        for (int v = 0; v < 12; ++v)
            for (int u = 0; u < 48; ++u) batch.Quad(t(u, v), t(u + 1, v), t(u + 1, v + 1), t(u, v + 1));
    });
    Part("Wheel rim spokes", *b.wheel, p.silver, [](MeshBatch& batch) {
        for (int k = 0; k < 10; ++k) {
            const float a = k * 36.0f * Pi / 180.0f;
            batch.Beam(Vector3::Zero(), Vector3(std::cos(a) * 0.21f, std::sin(a) * 0.21f, 0.0f), 0.016f,
                       0.025f);
        }
        batch.Sphere(Vector3::Zero(), Vector3(0.055f, 0.055f, 0.04f), 20, 12);
    });
    SetActive(b.wheel, false);
    // Hangs from the root and not from the detailed model, so it can be seen while that is
    // switched off. Its heights count from the feet, with the head at 1.66.
    b.proxy = Part("Distant technician silhouette", *b.root, p.suit, [](MeshBatch& batch) {
        batch.Sphere(Vector3(0.0f, 1.18f, 0.0f), Vector3(0.23f, 0.34f, 0.13f), 8, 6);
        batch.Sphere(Vector3(0.0f, 1.66f, 0.0f), Vector3(0.13f, 0.16f, 0.14f), 8, 6);
        for (float s : {-1.0f, 1.0f}) {
            batch.Beam(Vector3(0.12f * s, 0.84f, 0.0f), Vector3(0.14f * s, 0.12f, 0.0f), 0.15f, 0.15f);
            batch.Beam(Vector3(0.24f * s, 1.38f, 0.0f), Vector3(0.28f * s, 0.92f, 0.0f), 0.12f, 0.12f);
        }
    });
    SetActive(b.proxy, false);
    return b;
}

CrewVisuals::Body& CrewVisuals::BodyOf(const PitCrew::Member& m, const Palette& palette) {
    // The palette matters only when the body is made. The member's address is the key, so it must
    // not change while the body is in use.
    auto it = bodies.find(&m);
    if (it == bodies.end()) it = bodies.emplace(&m, MakeBody(m, palette)).first;
    return it->second;
}

SceneObject* CrewVisuals::MakeStretcher() {
    SceneObject* s = Joint("Two-person rescue stretcher", *root);
    Part("Stretcher frame", *s, medicalSteel, [](MeshBatch& batch) {
        // The poles run from z -1.25 to 1.25 and end just short of the slots 1.4 from the patient
        // where the carriers stand at pickup.
        for (float x : {-0.37f, 0.37f})
            batch.Beam(Vector3(x, 0.82f, -1.25f), Vector3(x, 0.82f, 1.25f), 0.045f, 0.045f);
    });
    Part("Stretcher canvas", *s, medicalWhite, [](MeshBatch& batch) {
        batch.Box(Vector3(0.0f, 0.82f, 0.0f), Vector3(0.7f, 0.055f, 1.95f), Quaternion::Identity());
    });
    Part("Stretcher safety straps", *s, medicalTrim, [](MeshBatch& batch) {
        for (float z : {-0.4f, 0.35f})
            batch.Box(Vector3(0.0f, 0.9f, z), Vector3(0.72f, 0.035f, 0.085f), Quaternion::Identity());
    });
    SetActive(s, false);
    return s;
}

SceneObject* CrewVisuals::MakeFlag(SceneObject& visual) {
    // As a child of the marshal's detailed model the flag vanishes with it, and its position is
    // given in that model's frame.
    SceneObject* flag = Joint("Red stop flag", visual);
    // The pole runs straight up from the joint, 1.2 m long.
    Part("Stop flag pole", *flag, medicalSteel, [](MeshBatch& batch) {
        batch.Box(Vector3(0.0f, 0.6f, 0.0f), Vector3(0.025f, 1.2f, 0.025f), Quaternion::Identity());
    });
    Part("Double-sided red flag cloth", *flag, flagRed, [](MeshBatch& batch) {
        // Centred at y 0.95 and 0.48 high, the cloth ends at 1.19, just below the pole's tip at
        // 1.2. In x it runs from -0.845 to 0.005, so it overlaps the pole.
        batch.Box(Vector3(-0.42f, 0.95f, 0.0f), Vector3(0.85f, 0.48f, 0.012f), Quaternion::Identity());
    });
    return flag;
}

void CrewVisuals::MakeClinic(int team) {
    const Circuit& circuit = *crew.circuit;
    const Quaternion turn = circuit.Rotation(circuit.Pit().BoxDistance(team) + PitAccess::GateOffset);
    SceneObject* room = Joint("Medical room / team " + std::to_string(team), *root);
    // The same offset as PitCrew::ClinicDoor, so the room's origin is the doorway. The two values
    // have to change together.
    room->SetPosition(PitAccess::Point(circuit, team, 1.8f));
    room->SetRotation(turn);
    const Quaternion id = Quaternion::Identity();
    Part("Medical room walls and roof", *room, medicalWhite, [id](MeshBatch& batch) {
        // One back wall, two side walls and a roof; the side at x 0 stays open as the entrance.
        batch.Box(Vector3(5.5f, 1.4f, 0.0f), Vector3(0.16f, 2.8f, 3.4f), id);
        for (float z : {-1.65f, 1.65f}) batch.Box(Vector3(2.75f, 1.4f, z), Vector3(5.6f, 2.8f, 0.15f), id);
        batch.Box(Vector3(2.75f, 2.85f, 0.0f), Vector3(5.8f, 0.15f, 3.6f), id);
    });
    Part("Medical room interior", *room, medicalRubber,
         [id](MeshBatch& batch) { batch.Box(Vector3(2.75f, 0.02f, 0.0f), Vector3(5.5f, 0.05f, 3.2f), id); });
    Part("Medical gate posts", *room, medicalSteel, [id](MeshBatch& batch) {
        for (float z : {-4.35f, 4.35f}) batch.Box(Vector3(-1.8f, 1.6f, z), Vector3(0.12f, 3.2f, 0.12f), id);
        batch.Box(Vector3(-1.8f, 3.2f, 0.0f), Vector3(0.12f, 0.14f, 8.8f), id);
    });
    Part("Medical cross", *room, medicalTrim, [id](MeshBatch& batch) {
        batch.Box(Vector3(-0.02f, 2.45f, 0.0f), Vector3(0.05f, 0.48f, 0.13f), id);
        batch.Box(Vector3(-0.02f, 2.45f, 0.0f), Vector3(0.05f, 0.13f, 0.48f), id);
    });
    Art::Label("Medical exit sign", "MEDICAL ACCESS",
               PitAccess::Point(circuit, team, 0.0f) + Vector3(0.0f, 3.45f, 0.0f),
               turn * Quaternion::Euler(0.0f, 90.0f, 0.0f), 0.09f, engine::Color(1.0f, 1.0f, 1.0f, 1.0f),
               *root);
    // Marks the room as made, or Mirror would add another one on each call.
    clinics.insert(team);
}

void CrewVisuals::Build() {
    // Order matters: the old objects go first, the root exists before anything hangs from it, and
    // the build count is noted last.
    Clear();
    root = owner.GetScene().CreateObject("Articulated pit crews / 8 teams", &owner);
    rootLife = root->Life();
    MakeMaterials();
    builtCount = crew.buildCount;
}

void CrewVisuals::Place(const PitCrew::Member& m, Body& b) {
    SetActive(b.root, m.shown);
    // A hidden person gets no new pose. The objects keep the old one until the person is shown
    // again, and that call then brings them up to date.
    if (!m.shown) return;
    b.root->SetPositionAndRotation(m.feet, m.facing);
    SetActive(b.visual, m.detailed);
    SetActive(b.proxy, !m.detailed);
    if (!m.detailed) return;
    const PitCrew::BodyPose& p = m.pose;
    b.visual->SetLocalPositionAndRotation(m.visualPosition, m.visualRotation);
    b.hips->SetLocalPosition(p.hips);
    b.body->SetLocalPositionAndRotation(p.body, p.bodyRotation);
    b.head->SetLocalPositionAndRotation(p.head, p.headRotation);
    auto limb = [](SceneObject* o, const PitCrew::LimbPose& l) {
        o->SetLocalPositionAndRotation(l.position, l.rotation);
        o->SetLocalScale(Vector3(1.0f, l.length, 1.0f));
    };
    limb(b.leftUpper, p.leftUpper);
    limb(b.leftLower, p.leftLower);
    limb(b.rightUpper, p.rightUpper);
    limb(b.rightLower, p.rightLower);
    limb(b.leftThigh, p.leftThigh);
    limb(b.leftShin, p.leftShin);
    limb(b.rightThigh, p.rightThigh);
    limb(b.rightShin, p.rightShin);
    b.leftHand->SetLocalPositionAndRotation(p.leftHand, p.leftHandRotation);
    b.rightHand->SetLocalPositionAndRotation(p.rightHand, p.rightHandRotation);
    // Boots take a position only; their turn stays that of the detailed model.
    b.leftFoot->SetLocalPosition(p.leftFoot);
    b.rightFoot->SetLocalPosition(p.rightFoot);
    SetActive(b.tool, p.toolShown);
    SetActive(b.wheel, p.wheelShown);
    if (p.wheelShown) b.wheel->SetLocalRotation(Quaternion::Euler(0.0f, 0.0f, p.wheelRoll));
}

void CrewVisuals::Mirror() {
    // Without a crew the models are removed once; later calls find root null and return.
    if (!crew.built) {
        if (root != nullptr) Clear();
        return;
    }
    // Three cases lead to a rebuild: a new crew, no models yet, or a root removed by the scene.
    // rootLife is read last because it is set only together with root.
    if (builtCount != crew.buildCount || root == nullptr || !rootLife->alive) Build();
    SetActive(root, crew.rootShown);
    if (!crew.rootShown) return;
    for (const auto& m : crew.members) Place(*m, BodyOf(*m, TeamPalette(m->team)));
    for (auto& [team, marshal] : crew.marshals) {
        Body& b = BodyOf(*marshal.person, MedicalPalette());
        auto it = flags.find(team);
        if (it == flags.end()) it = flags.emplace(team, MakeFlag(*b.visual)).first;
        Place(*marshal.person, b);
        it->second->SetLocalPositionAndRotation(marshal.flagPosition, marshal.flagRotation);
    }
    // PitCrew::RescueFor adds a team here at its first rescue, and that team's room is then built
    // once.
    for (int team : crew.clinics)
        if (!clinics.count(team)) MakeClinic(team);
    for (auto& [team, rescue] : crew.medicalTeams) {
        Place(*rescue->front, BodyOf(*rescue->front, MedicalPalette()));
        Place(*rescue->rear, BodyOf(*rescue->rear, MedicalPalette()));
        auto it = stretchers.find(team);
        if (it == stretchers.end()) it = stretchers.emplace(team, MakeStretcher()).first;
        SetActive(it->second, rescue->stretcherShown);
        // The stretcher is placed in world space and not tied to a carrier; RescueStep switches it
        // off at delivery.
        if (rescue->stretcherShown)
            it->second->SetPositionAndRotation(rescue->stretcherPosition, rescue->stretcherRotation);
    }
}

}  // namespace KagiroRacing
