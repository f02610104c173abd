// The photo-like scene of MakePhotoPicture.
//
// A real camera's JPEG is large because of fine detail and sensor noise, not
// because of its subject: the scene is a few smooth regions (sky, far hills,
// near ground, a sun, some trees) modulated by value noise of several
// scales, plus per-pixel noise. Every part moves or is reseeded with the shot
// number, so no two shots give the same bytes.
#include "sim/TestPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
// Sensor noise at 320x240 (deviation in 8-bit levels): with the textures it
// sets how large the JPEG comes out. Larger pictures get less per pixel, as
// a camera's smaller output averages more of its sensor into each pixel.
constexpr float kLumaNoise = 11.0f;
constexpr float kColourNoise = 3.0f;

// A small deterministic generator (xorshift32), seeded per shot.
class CRandom
{
public:
    explicit CRandom(uint32_t seed) : m_state(seed ? seed : 0x9E3779B9u) {}
    uint32_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // Roughly normal, mean 0, deviation about 1 (sum of four uniforms).
    float Gauss()
    {
        float sum = 0;
        for (int i = 0; i < 4; ++i)
            sum += float(Next() & 0xFFFF) / 65535.0f;
        return (sum - 2.0f) * 1.73f;
    }

private:
    uint32_t m_state;
};

uint32_t Hash(int x, int y, uint32_t seed)
{
    uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

// Smooth value noise in [0, 1] with lattice spacing `cell` pixels.
float ValueNoise(float x, float y, float cell, uint32_t seed)
{
    float fx = x / cell, fy = y / cell;
    int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    float tx = fx - float(ix), ty = fy - float(iy);
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto at = [&](int dx, int dy)
    { return float(Hash(ix + dx, iy + dy, seed) & 0xFFFF) / 65535.0f; };
    float top = at(0, 0) + (at(1, 0) - at(0, 0)) * tx;
    float bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * tx;
    return top + (bottom - top) * ty;
}

// Octaves from `cell` down to 2 pixels, each half the weight of the last.
float Fractal(float x, float y, float cell, uint32_t seed)
{
    float sum = 0, weight = 0.5f, total = 0;
    for (int octave = 0; cell >= 2.0f; ++octave, cell /= 2, weight *= 0.55f)
    {
        sum += ValueNoise(x, y, cell, seed + uint32_t(octave) * 101u) * weight;
        total += weight;
    }
    return total > 0 ? sum / total : 0.5f;
}

struct CColour
{
    float r, g, b;
};

CColour Mix(CColour a, CColour b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

uint8_t Clamp(float v)
{
    return uint8_t(std::clamp(v, 0.0f, 255.0f));
}

class CScene
{
public:
    CScene(int w, int h, unsigned shot) : m_w(w), m_h(h), m_seed(shot * 2654435761u + 17u)
    {
        m_scale = float(w) / 320.0f;
        m_pan = float(shot % 64) * 3.0f * m_scale;
        m_sunX = float(w) * (0.15f + 0.7f * float((shot * 37u) % 100u) / 100.0f);
        m_sunY = float(h) * 0.18f;
        for (int x = 0; x < w; ++x)
        {
            m_far.push_back(FarHill(float(x)));
            m_near.push_back(NearGround(float(x)));
        }
    }

    // The horizon of the far hills and of the near ground at column x.
    float FarHill(float x) const
    {
        return float(m_h) *
               (0.42f + 0.12f * (Fractal(x + m_pan, 0, 90 * m_scale, m_seed + 1) - 0.5f) * 2);
    }
    float NearGround(float x) const
    {
        return float(m_h) *
               (0.62f + 0.10f * (Fractal(x + m_pan * 2, 0, 60 * m_scale, m_seed + 2) - 0.5f) * 2);
    }

    CColour Pixel(int px, int py) const
    {
        const float x = float(px), y = float(py);
        const float far = m_far[size_t(px)], near = m_near[size_t(px)];
        CColour c;
        if (y < far)
        {
            // Sky: a gradient with soft clouds and a sun.
            float t = y / std::max(1.0f, far);
            c = Mix(CColour{70, 120, 200}, CColour{190, 215, 235}, t);
            float cloud = Fractal(x + m_pan * 0.5f, y, 48 * m_scale, m_seed + 3);
            cloud = std::clamp((cloud - 0.5f) * 3.0f, 0.0f, 1.0f);
            c = Mix(c, CColour{245, 245, 250}, cloud * 0.8f);
            float d = std::hypot(x - m_sunX, y - m_sunY) / (14 * m_scale);
            if (d < 1.0f)
                c = Mix(c, CColour{255, 250, 220}, 1.0f - d * d);
        }
        else if (y < near)
        {
            // Far hills: bluish green, rocky detail.
            float detail = Fractal(x + m_pan, y, 24 * m_scale, m_seed + 4);
            c = Mix(CColour{60, 95, 80}, CColour{120, 140, 110}, detail);
        }
        else
        {
            // Ground: grass and earth with fine texture, darker to the front.
            float patch = Fractal(x + m_pan * 2, y, 40 * m_scale, m_seed + 5);
            float grain = Fractal(x + m_pan * 2, y * 1.7f, 4 * m_scale, m_seed + 6);
            c = Mix(CColour{70, 120, 40}, CColour{130, 105, 60},
                    std::clamp((patch - 0.35f) * 2.5f, 0.0f, 1.0f));
            float shade = 1.0f - 0.35f * (y - near) / std::max(1.0f, float(m_h) - near);
            float g = 0.6f + 0.8f * grain;
            c = {c.r * shade * g, c.g * shade * g, c.b * shade * g};
        }
        return c;
    }

    // Trees standing on the near ground: trunks and leafy crowns.
    void Trees(std::vector<uint8_t>& rgb) const
    {
        CRandom random(m_seed + 7);
        const int count = 5 + int(random.Next() % 5);
        for (int i = 0; i < count; ++i)
        {
            float tx = float(random.Next() % uint32_t(m_w));
            float base = m_near[size_t(tx)] + float(random.Next() % uint32_t(std::max(1, m_h / 4)));
            float size = (10 + float(random.Next() % 18)) * m_scale * (0.6f + base / float(m_h));
            Tree(rgb, tx, base, size, m_seed + 11u * uint32_t(i));
        }
    }

private:
    void Tree(std::vector<uint8_t>& rgb, float tx, float base, float size, uint32_t seed) const
    {
        const float crownY = base - size * 1.6f;
        for (int y = std::max(0, int(crownY - size)); y < std::min(m_h, int(base)); ++y)
            for (int x = std::max(0, int(tx - size)); x < std::min(m_w, int(tx + size)); ++x)
            {
                float dx = float(x) - tx, dy = float(y) - crownY;
                float leaf = Fractal(float(x), float(y), 5 * m_scale, seed);
                uint8_t* p = &rgb[(size_t(y) * size_t(m_w) + size_t(x)) * 3];
                if (std::hypot(dx, dy * 1.2f) < size * (0.75f + 0.35f * leaf))
                {
                    float v = 0.55f + 0.7f * leaf;
                    p[0] = Clamp(35 * v), p[1] = Clamp(85 * v), p[2] = Clamp(30 * v);
                }
                else if (std::fabs(dx) < size * 0.12f && float(y) > crownY)
                {
                    float v = 0.7f + 0.5f * leaf;
                    p[0] = Clamp(90 * v), p[1] = Clamp(60 * v), p[2] = Clamp(35 * v);
                }
            }
    }

    int m_w, m_h;
    uint32_t m_seed;
    float m_scale, m_pan, m_sunX, m_sunY;
    std::vector<float> m_far, m_near; // horizons by column
};
} // namespace

std::vector<uint8_t> MakePhotoPicture(int width, int height, unsigned shotNumber, int quality)
{
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return {};
    CScene scene(width, height, shotNumber);
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            CColour c = scene.Pixel(x, y);
            uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            p[0] = Clamp(c.r), p[1] = Clamp(c.g), p[2] = Clamp(c.b);
        }
    scene.Trees(rgb);
    // Sensor noise: mostly in brightness, a little in colour.
    CRandom random(shotNumber * 747796405u + 1u);
    const float fewer = std::pow(float(width) / 320.0f, 0.6f);
    const float lumaNoise = kLumaNoise / fewer, colourNoise = kColourNoise / fewer;
    for (size_t i = 0; i < rgb.size(); i += 3)
    {
        float luma = random.Gauss() * lumaNoise;
        for (int k = 0; k < 3; ++k)
            rgb[i + size_t(k)] =
                Clamp(float(rgb[i + size_t(k)]) + luma + random.Gauss() * colourNoise);
    }
    std::vector<uint8_t> jpeg;
    if (!EncodeRgbJpeg(rgb, width, height, quality, jpeg))
        return {};
    return jpeg;
}
