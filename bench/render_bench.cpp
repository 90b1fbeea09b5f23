/*
 * Three micro-benchmarks, each of which builds its own scene in memory and then times only the
 * work inside the state loop. Objects, meshes and components are made before the loop, so set-up
 * cost stays out of the figures. The loops then drive a camera render, a particle step with its
 * quads, or a text change with its mesh, and two of them hand a result to DoNotOptimize so the
 * work can't be dropped as unused.
 */
#include <benchmark/benchmark.h>

#include "engine/core/scene.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/text_mesh.h"

using namespace engine;

// Culling and sorting of a camera's draws on the null device (the per-frame CPU cost of the renderer).
static void BM_CullAndSortRenderers(benchmark::State& state) {
    Scene scene;
    Mesh mesh("tri");
    std::vector<Vector3> v = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    std::vector<uint32_t> i = {0, 1, 2};
    mesh.SetVertices(v);
    mesh.SetTriangles(std::span<const uint32_t>(i));
    Material opaque(Shader::Find("BasePBR")), glass(Shader::Find("UnlitTransparent"));
    // Objects fill rows of 50, two units apart in depth. With k = 123, x is 23 - 25 = -2 and z is
    // 2 * 2 = 4, because k / 50 divides as integers. Every tenth one is glass, so 500 objects give
    // 50 transparent and 450 opaque renderers to sort.
    for (int k = 0; k < state.range(0); ++k) {
        SceneObject* o = scene.CreateObject("r");
        o->SetPosition({static_cast<float>(k % 50) - 25.0f, 0.0f, static_cast<float>(k / 50) * 2.0f});
        o->AddComponent<MeshFilter>(&mesh);
        o->AddComponent<MeshRenderer>()->SetSharedMaterial(k % 10 == 0 ? &glass : &opaque);
    }
    SceneObject* c = scene.CreateObject("cam");
    c->SetPosition({0, 5, -10});
    Camera* cam = c->AddComponent<Camera>();
    for (auto _ : state) {
        RenderPipeline::RenderCamera(*cam, scene);
        benchmark::DoNotOptimize(cam->LastDrawCallCount());
    }
}
BENCHMARK(BM_CullAndSortRenderers)->Arg(500)->Arg(2000);

static void BM_ParticleSimulateAndBuildQuads(benchmark::State& state) {
    Scene scene;
    auto* ps = scene.CreateObject("fx")->AddComponent<ParticleSystem>();
    ps->maxParticles = 1000;
    // A life of 1000 s equals 60000 steps of 1/60 s, far longer than an effect normally needs,
    // which is meant to hold the particle count steady while the loop runs.
    ps->startLifetime = 1000.0f;
    ps->Emit(1000);
    auto* cam = scene.CreateObject("cam")->AddComponent<Camera>();
    for (auto _ : state) {
        ps->Simulate(1.0f / 60.0f);
        ps->BuildQuads(*cam);
    }
}
BENCHMARK(BM_ParticleSimulateAndBuildQuads);

static void BM_TextMeshRebuild(benchmark::State& state) {
    Scene scene;
    auto* text = scene.CreateObject("label")->AddComponent<TextMesh>();
    int n = 0;
    for (auto _ : state) {
        // The counter changes the string on each pass, so a mesh made for the previous text can't
        // serve again. The label mixes Chinese and Latin characters.
        text->SetText("第 " + std::to_string(++n) + " 圈 Lap time 1:23.456");
        benchmark::DoNotOptimize(text->GeneratedMesh()->VertexCount());
    }
}
BENCHMARK(BM_TextMeshRebuild);
