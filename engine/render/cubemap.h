#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/color.h"
#include "engine/math/color32.h"
#include "engine/render/texture.h"

namespace engine {

enum class CubemapFace { PositiveX, NegativeX, PositiveY, NegativeY, PositiveZ, NegativeZ };

// Six square RGBA8 faces. Loaded by name from six images "<name>_px" .. "<name>_nz" (PNG/JPEG) or made
// at run time. Row 0 of a face is its bottom row.
class Cubemap : public Texture {
public:
    explicit Cubemap(int size);
    ~Cubemap() override;

    // "<name>_px.png" ... "<name>_nz.png" (or .jpg) under the assets' "cubemaps/" folder. Null when any is
    // missing or the faces differ in size (logged).
    static std::unique_ptr<Cubemap> Load(std::string_view name);
    // Load(name) once, owned by the cubemap cache. Null (logged once) when missing.
    static Cubemap* Find(std::string_view name);
    // Every face filled by a function of the unit direction through each texel.
    template <class Fn>
    void Fill(Fn colorOfDirection);

    int Size() const { return width_; }
    Color32 GetPixel32(CubemapFace face, int x, int y) const;
    void SetPixel32(CubemapFace face, int x, int y, Color32 c);
    void SetPixels32(CubemapFace face, const std::vector<Color32>& pixels);
    void Apply() { uploadPending_ = true; }

    uint32_t GlHandle() override;

    // The unit direction through texel (x, y) of a face (GL's cube map layout).
    static void TexelDirection(CubemapFace face, float u, float v, float& dx, float& dy, float& dz);

private:
    std::array<std::vector<Color32>, 6> faces_;
    bool uploadPending_ = true;
    uint32_t gl_ = 0;
};

template <class Fn>
void Cubemap::Fill(Fn colorOfDirection) {
    for (int f = 0; f < 6; ++f)
        for (int y = 0; y < width_; ++y)
            for (int x = 0; x < width_; ++x) {
                float dx, dy, dz;
                TexelDirection(static_cast<CubemapFace>(f), (x + 0.5f) / width_, (y + 0.5f) / width_, dx, dy,
                               dz);
                SetPixel32(static_cast<CubemapFace>(f), x, y, colorOfDirection(dx, dy, dz));
            }
    Apply();
}

}  // namespace engine
