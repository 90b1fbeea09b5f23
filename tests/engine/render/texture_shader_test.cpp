/*
 * Checks textures, cubemaps and shaders on a null device, so every expectation reads CPU-side
 * pixels, generated shader source or parsed state. Textures are filled, encoded and decoded again,
 * and shaders go from a name to source text with directives, includes and version headers
 * resolved. The asset roots, the loaded shaders and the quiet flag of the log are shared by the
 * whole process. Tests that change the roots set them back to an empty list at the end, and quiet
 * is turned on around failures provoked on purpose.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/assets/assets.h"
#include "engine/core/log.h"
#include "engine/io/image_io.h"
#include "engine/render/cubemap.h"
#include "engine/render/shader.h"
#include "engine/render/texture2d.h"
#include "tests/common/temp_dir.h"

using namespace engine;

TEST(Texture2D, PixelsRowsFromTheBottomAndPngRoundTrip) {
    Texture2D t(512, 256, TextureFormat::RGBA32, false);
    EXPECT_EQ(t.MipmapCount(), 1);
    t.SetPixel32(0, 0, {255, 0, 0, 255});      // bottom-left
    t.SetPixel32(511, 255, {0, 0, 255, 255});  // top-right
    t.SetPixel32(600, 0, {1, 2, 3, 4});        // outside: ignored
    t.Apply(false);
    EXPECT_EQ(t.GetPixel32(0, 0), (Color32{255, 0, 0, 255}));
    // Coordinates below zero clamp to 0, so (-5, -5) reads the red texel at (0, 0).
    EXPECT_EQ(t.GetPixel32(-5, -5), (Color32{255, 0, 0, 255}));  // reads clamp
    EXPECT_TRUE(t.UploadPending());

    // Encode as an image file (rows top first) and decode: the orientation survives.
    std::vector<uint8_t> rgba(512 * 256 * 4, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 512; ++x) {
            // Flips the rows: image row 0 takes texture row 255. The blue texel at (511, 255)
            // therefore lands in the first image row, at byte (0 * 512 + 511) * 4 = 2044.
            Color32 c = t.GetPixel32(x, 255 - y);
            uint8_t* p = &rgba[(y * 512 + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    auto png = ImageIo::EncodePng(rgba, 512, 256);
    auto back = Texture2D::FromEncoded(png, true);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Width(), 512);
    EXPECT_EQ(back->Height(), 256);
    // A full chain halves the longer side down to 1: 512, 256, 128, 64, 32, 16, 8, 4, 2, 1 makes
    // 10 levels.
    EXPECT_EQ(back->MipmapCount(), 10);
    EXPECT_EQ(back->GetPixel32(0, 0), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(back->GetPixel32(511, 255), (Color32{0, 0, 255, 255}));
    Log::SetQuiet(true);
    std::vector<uint8_t> junk = {1, 2, 3};
    EXPECT_EQ(Texture2D::FromEncoded(junk), nullptr);
    EXPECT_EQ(Texture2D::FromFile("/nonexistent.png"), nullptr);
    Log::SetQuiet(false);
}

TEST(Texture2D, SamplingStateAndBilinear) {
    Texture2D t(2, 1, TextureFormat::RGBA32, true);
    t.SetPixel(0, 0, Color::Black());
    t.SetPixel(1, 0, Color::White());
    // With two texels the centres lie at u = 0.25 and 0.75, so u = 0.5 is halfway between black
    // and white and gives 0.5.
    EXPECT_NEAR(t.GetPixelBilinear(0.5f, 0.5f).r, 0.5f, 0.01f);
    t.SetWrapMode(TextureWrapMode::Clamp);
    t.SetFilterMode(FilterMode::Trilinear);
    t.SetAnisoLevel(40);
    // The level is capped, not refused: 40 becomes 16.
    EXPECT_EQ(t.AnisoLevel(), 16);
    EXPECT_EQ(t.WrapMode(), TextureWrapMode::Clamp);
    Log::SetQuiet(true);
    // Three colours for a texture of 2 * 1 = 2 texels. The whole array is refused, so the white
    // texel at (1, 0) must survive.
    std::vector<Color32> wrong(3);
    t.SetPixels32(wrong);  // refused
    Log::SetQuiet(false);
    EXPECT_EQ(t.GetPixel32(1, 0), (Color32{255, 255, 255, 255}));
}

TEST(Cubemap, FaceDirectionsAndFill) {
    // Pairs each face with the axis that the centre of the face must point along.
    struct Case {
        CubemapFace face;
        float dx, dy, dz;
    } cases[] = {{CubemapFace::PositiveX, 1, 0, 0}, {CubemapFace::NegativeX, -1, 0, 0},
                 {CubemapFace::PositiveY, 0, 1, 0}, {CubemapFace::NegativeY, 0, -1, 0},
                 {CubemapFace::PositiveZ, 0, 0, 1}, {CubemapFace::NegativeZ, 0, 0, -1}};
    for (const Case& c : cases) {
        float x, y, z;
        Cubemap::TexelDirection(c.face, 0.5f, 0.5f, x, y, z);
        EXPECT_NEAR(x, c.dx, 1e-5);
        EXPECT_NEAR(y, c.dy, 1e-5);
        EXPECT_NEAR(z, c.dz, 1e-5);
    }
    float x, y, z;
    // The middle of the top edge leans equally towards +Z and +Y, which as a unit vector is y =
    // 0.707, well over the 0.5 asked for.
    Cubemap::TexelDirection(CubemapFace::PositiveZ, 0.5f, 1.0f, x, y, z);  // top row of +Z looks up
    EXPECT_GT(y, 0.5f);
    Cubemap cube(4);
    // The callback gets the direction of the texel and returns its colour. Directions on the +Y
    // face all have dy above 0, so that face is white, and the -Y face is black.
    cube.Fill([](float, float dy, float) {
        return dy > 0 ? Color32{255, 255, 255, 255} : Color32{0, 0, 0, 255};
    });
    EXPECT_EQ(cube.GetPixel32(CubemapFace::PositiveY, 1, 1).r, 255);
    EXPECT_EQ(cube.GetPixel32(CubemapFace::NegativeY, 1, 1).r, 0);
    Log::SetQuiet(true);
    EXPECT_EQ(Cubemap::Load("NoSuchSky"), nullptr);
    Log::SetQuiet(false);
}

TEST(Shader, LoadedByNameOnceWithDirectivesAndVersionHeaders) {
    Shader* s = Shader::Find("BasePBR");
    ASSERT_NE(s, nullptr);
    // The same pointer must come back, so a second lookup may not build another shader.
    EXPECT_EQ(s, Shader::Find("BasePBR"));
    EXPECT_TRUE(s->IsSupported());  // null device: parsed
    EXPECT_EQ(s->RenderQueueValue(), RenderQueue::Geometry);
    EXPECT_TRUE(s->DeclaredKeywords().count("_EMISSION"));
    // Keywords the shader doesn't declare are dropped from the key, so asking for them can't
    // create extra variants.
    EXPECT_EQ(s->VariantKey({"_EMISSION", "NOT_DECLARED", "_NORMALMAP"}), "_EMISSION _NORMALMAP");
    std::string es = s->StageSource(false, GlslDialect::Es300, {"_EMISSION"});
    // rfind with position 0 can only match at the very start, so this is a "starts with" check.
    // GLSL needs the version line before anything else.
    EXPECT_EQ(es.rfind("#version 300 es\nprecision highp float;", 0), 0u);
    EXPECT_NE(es.find("#define FRAGMENT 1\n#define _EMISSION 1\n"), std::string::npos);
    // The first argument picks the stage: true yields the VERTEX define, false the FRAGMENT one
    // seen above.
    std::string gl = s->StageSource(true, GlslDialect::Gl330Core, {});
    EXPECT_EQ(gl.rfind("#version 330 core\n#define VERTEX 1\n", 0), 0u);

    Shader* transparent = Shader::Find("UnlitTransparent");
    ASSERT_NE(transparent, nullptr);
    EXPECT_EQ(transparent->RenderQueueValue(), RenderQueue::Transparent);
    EXPECT_EQ(transparent->Blend(), BlendMode::Alpha);
    EXPECT_FALSE(transparent->ZWrite());
    for (const char* name :
         {"Unlit", "VertexColor", "Skybox", "GUI2D", "Text3D", "Particle", "Blit", "ShadowDepth"})
        EXPECT_NE(Shader::Find(name), nullptr) << name;
    Log::SetQuiet(true);
    EXPECT_EQ(Shader::Find("NoSuchShader"), nullptr);
    EXPECT_EQ(Shader::Find("../etc/passwd"), nullptr);
    Log::SetQuiet(false);

    ShaderVariantCollection warm;
    // Two keyword sets on one shader count as one shader with two variants, and the empty set is a
    // variant of its own.
    warm.Add(s, {"_EMISSION"});
    warm.Add(s, {});
    warm.WarmUp();
    EXPECT_FALSE(warm.IsWarmedUp());  // nothing compiles on the null device
    EXPECT_EQ(warm.ShaderCount(), 1);
    EXPECT_EQ(warm.VariantCount(), 2);
    EXPECT_EQ(s->CompiledVariantCount(), 0);  // nothing compiles on the null device
}

TEST(Shader, ShippedShadersShareTheFogFunction) {
    for (const char* name : {"BasePBR", "Unlit", "UnlitTransparent", "VertexColor", "Particle"}) {
        Shader* s = Shader::Find(name);
        ASSERT_NE(s, nullptr) << name;
        std::string fragment = s->StageSource(false, GlslDialect::Gl330Core, {});
        size_t first = fragment.find("float FogKeep(float d)");
        ASSERT_NE(first, std::string::npos) << name;
        // Searching on from first + 1 finds any second copy. Two definitions of the same function
        // in one stage would not compile.
        EXPECT_EQ(fragment.find("float FogKeep(float d)", first + 1), std::string::npos) << name;
        EXPECT_EQ(fragment.find("#pragma include"), std::string::npos) << name;
    }
}

TEST(Shader, IncludesAreResolvedFromTheAssetsOrTheShaderIsMissing) {
    engine::testing::TempDir temp("shader-includes");
    const std::filesystem::path root = temp.Path();
    // Writes one file below the root, making its folder first. The stream is a temporary, so it is
    // flushed and closed by the end of the statement, before any lookup reads the file.
    auto put = [&](const std::string& file, const std::string& text) {
        std::filesystem::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    };
    const std::string stages =
        "#ifdef VERTEX\nvoid main() {}\n#endif\n#ifdef FRAGMENT\nvoid main() {}\n#endif\n";
    put("shaders/include/outer.glsl",
        "// outer\n#pragma include \"inner.glsl\"\nfloat Outer() { return Inner(); }\n");
    // The resolver has to add the missing line break itself, or the #line directive that follows
    // would be glued to the closing brace.
    put("shaders/include/inner.glsl", "float Inner() { return 1.0; }");  // no newline at the end
    put("shaders/include/loop.glsl", "#pragma include \"loop.glsl\"\n");
    put("shaders/Including.glsl", "#pragma queue 3000\n#pragma include \"outer.glsl\"\n" + stages);
    put("shaders/Missing.glsl", "#pragma include \"nope.glsl\"\n" + stages);
    put("shaders/Looping.glsl", "#pragma include \"loop.glsl\"\n" + stages);
    // The target of this include does exist, one folder above the includes, so the lookup must
    // fail because of the path and not because of a missing file.
    put("shaders/Escaping.glsl", "#pragma include \"../Including.glsl\"\n" + stages);
    put("shaders/Unquoted.glsl", "#pragma include outer.glsl\n" + stages);
    Assets::SetRoots({root});
    // Drops shaders already loaded from other roots, so the lookups below read the files just
    // written.
    Shader::UnloadAll();

    Shader* s = Shader::Find("Including");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->RenderQueueValue(), 3000);
    EXPECT_NE(s->StageSource(false, GlslDialect::Gl330Core, {})
                  .find("#line 1\n#pragma queue 3000\n// outer\nfloat Inner() { return 1.0; }\n#line 3\n"
                        "float Outer() { return Inner(); }\n#line 3\n#ifdef VERTEX\n"),
              std::string::npos)
        << s->StageSource(false, GlslDialect::Gl330Core, {});

    std::vector<std::string> errors;
    // Collects errors only. The listener is still called while the log is quiet, which the counts
    // below depend on.
    int listener = Log::AddListener([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::Error) errors.emplace_back(line);
    });
    Log::SetQuiet(true);
    struct Case {
        const char* shader;
        const char* reason;
    };
    for (const Case& c : {Case{"Missing", "missing include nope.glsl"}, Case{"Looping", "loop.glsl"},
                          Case{"Escaping", "../Including.glsl"}, Case{"Unquoted", "bad include"}}) {
        errors.clear();
        EXPECT_EQ(Shader::Find(c.shader), nullptr) << c.shader;
        // One failed lookup must give exactly one error, which names both the shader and the
        // reason.
        ASSERT_EQ(errors.size(), 1u) << c.shader;
        EXPECT_NE(errors[0].find(c.shader), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        // The failure is remembered: asking again returns null without adding a second error.
        EXPECT_EQ(Shader::Find(c.shader), nullptr);
        EXPECT_EQ(errors.size(), 1u) << "reported once";
    }
    Log::SetQuiet(false);
    // The listener holds a reference to the local errors vector, so it has to go before that
    // vector does.
    Log::RemoveListener(listener);
    // Both steps are needed: new roots alone would leave the shaders of this test loaded for
    // whichever test runs next.
    Assets::SetRoots({});
    Shader::UnloadAll();
}

TEST(Assets, TexturesAndCubemapsByNameAreLoadedOnce) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / "kagiro-render-assets";
    fs::create_directories(root / "textures");
    fs::create_directories(root / "cubemaps");
    // Four RGBA pixels, top row first: (10, 20, 30) and (40, 50, 60) above (70, 80, 90) and (100,
    // 110, 120).
    std::vector<uint8_t> px = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
    ASSERT_TRUE(ImageIo::WritePng(root / "textures" / "Authored Tile.png", px, 2, 2));
    // A cubemap is stored as six images, and the suffix after its name tells the face.
    for (const char* f : {"_px", "_nx", "_py", "_ny", "_pz", "_nz"})
        ASSERT_TRUE(ImageIo::WritePng(root / "cubemaps" / (std::string("Sky") + f + ".png"), px, 2, 2));
    Assets::SetRoots({root});
    // Lookup goes by the bare file name, without folder or extension, and a space in it is
    // allowed.
    Texture2D* t = Texture2D::Find("Authored Tile");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, Texture2D::Find("Authored Tile"));
    EXPECT_EQ(t->Name(), "Authored Tile");
    EXPECT_EQ(t->GetPixel32(0, 1), (Color32{10, 20, 30, 255}));  // the file's first row is the top
    Cubemap* sky = Cubemap::Find("Sky");
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->Size(), 2);
    Log::SetQuiet(true);
    EXPECT_EQ(Texture2D::Find("Missing"), nullptr);
    Log::SetQuiet(false);
    Assets::SetRoots({});
    fs::remove_all(root);
}
