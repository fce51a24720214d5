// The mesh of a busy frame, rasterised on the CPU with the fragment shader's
// coverage formula and blending, against the software renderer's picture of the
// same items. The two anti-alias differently (box-filtered coverage terms
// against exact area coverage), so they are compared by mean error; a mesh
// with its colour bytes swapped, or built for the wrong pixel scale, must
// fail the same comparison.

#include "horizon/render/MeshBuilder.h"
#include "horizon/render/SceneDrawing.h"
#include "support/BusyFrame.h"
#include "tests/horizon/HorizonTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using darv::scene::GlMesh;

namespace
{
struct Rgba
{
    float r = 0, g = 0, b = 0, a = 0;
};

// Draws a mesh as the OpenGL renderer does into a width x height picture of the
// horizon rectangle: canvas (12, 48) at the top-left corner, uPx = width / 700,
// straight-alpha source over the destination.
std::vector<Rgba> rasterise(const GlMesh& mesh, int width, int height)
{
    std::vector<Rgba> picture((size_t)width * (size_t)height);
    const float s = (float)width / 700.0f;
    const float uPx = s;

    auto edge = [](float ax, float ay, float bx, float by, float px, float py)
    { return (bx - ax) * (py - ay) - (by - ay) * (px - ax); };

    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
    {
        const darv::scene::GlVertex* v[3] = {&mesh.vertices[mesh.indices[t]], &mesh.vertices[mesh.indices[t + 1]],
                                             &mesh.vertices[mesh.indices[t + 2]]};
        float X[3], Y[3];
        for (int k = 0; k < 3; ++k)
        {
            X[k] = (v[k]->x - 12.0f) * s;
            Y[k] = (v[k]->y - 48.0f) * s;
        }
        float area = edge(X[0], Y[0], X[1], Y[1], X[2], Y[2]);
        if (area == 0.0f || !std::isfinite(area))
            continue;
        int order[3] = {0, 1, 2};
        if (area < 0)
        {
            std::swap(order[1], order[2]);
            area = -area;
        }
        const float x0 = X[order[0]], y0 = Y[order[0]], x1 = X[order[1]], y1 = Y[order[1]], x2 = X[order[2]],
                    y2 = Y[order[2]];
        // Top-left rule, so that pixels on an edge shared by two triangles are drawn once.
        auto topLeft = [](float ax, float ay, float bx, float by) { return (ay == by && bx < ax) || by < ay; };
        const bool tl0 = topLeft(x1, y1, x2, y2), tl1 = topLeft(x2, y2, x0, y0), tl2 = topLeft(x0, y0, x1, y1);

        const int minX = std::max(0, (int)std::floor(std::min({x0, x1, x2})));
        const int maxX = std::min(width - 1, (int)std::ceil(std::max({x0, x1, x2})));
        const int minY = std::max(0, (int)std::floor(std::min({y0, y1, y2})));
        const int maxY = std::min(height - 1, (int)std::ceil(std::max({y0, y1, y2})));
        for (int py = minY; py <= maxY; ++py)
            for (int px = minX; px <= maxX; ++px)
            {
                const float cx = (float)px + 0.5f, cy = (float)py + 0.5f;
                const float w0 = edge(x1, y1, x2, y2, cx, cy);
                const float w1 = edge(x2, y2, x0, y0, cx, cy);
                const float w2 = edge(x0, y0, x1, y1, cx, cy);
                if (w0 < 0 || w1 < 0 || w2 < 0 || (w0 == 0 && !tl0) || (w1 == 0 && !tl1) || (w2 == 0 && !tl2))
                    continue;
                const float l[3] = {w0 / area, w1 / area, w2 / area};
                auto lerp = [&](auto get)
                { return l[0] * get(*v[order[0]]) + l[1] * get(*v[order[1]]) + l[2] * get(*v[order[2]]); };
                const float covX = lerp([](const auto& q) { return q.covX; });
                const float covY = lerp([](const auto& q) { return q.covY; });
                float c;
                if (covY >= 0)
                {
                    const float d = std::abs(covX) * uPx, h = covY * uPx;
                    c = std::clamp(std::min(d + 0.5f, h) - std::max(d - 0.5f, -h), 0.0f, 1.0f);
                }
                else
                {
                    c = std::clamp(covX * uPx + 0.5f, 0.0f, 1.0f);
                }
                const float a = lerp([](const auto& q) { return (float)q.a; }) / 255.0f * c;
                auto& d = picture[(size_t)py * (size_t)width + (size_t)px];
                d.r = lerp([](const auto& q) { return (float)q.r; }) / 255.0f * a + d.r * (1 - a);
                d.g = lerp([](const auto& q) { return (float)q.g; }) / 255.0f * a + d.g * (1 - a);
                d.b = lerp([](const auto& q) { return (float)q.b; }) / 255.0f * a + d.b * (1 - a);
                d.a = a + d.a * (1 - a);
            }
    }
    return picture;
}

// The rasterised mesh as an opaque picture, each channel rounded to a level.
juce::Image toImage(const std::vector<Rgba>& picture, int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, false);
    const auto level = [](float v) { return (juce::uint8)juce::jlimit(0, 255, juce::roundToInt(v * 255.0f)); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto& p = picture[(size_t)y * (size_t)width + (size_t)x];
            image.setPixelAt(x, y, juce::Colour(level(p.r), level(p.g), level(p.b), (juce::uint8)255));
        }
    return image;
}

kesta::test::PictureError compare(const GlMesh& mesh, const juce::Image& soft, const juce::Image& background)
{
    const int w = soft.getWidth(), h = soft.getHeight();
    return kesta::test::comparePictures(toImage(rasterise(mesh, w, h), w, h), soft, background);
}
} // namespace

TEST(MeshRaster, BusyFrameMatchesTheSoftwarePictureOfTheSameItems)
{
    darv::ufuk::Frame frame;
    kesta::test::makeBusyFrame(frame, true);
    const darv::ufuk::Frame empty;

    for (float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE(scale);
        juce::Image soft, background;
        ASSERT_TRUE(darv::scene::renderFrameToImage(frame, scale, soft));
        ASSERT_TRUE(darv::scene::renderFrameToImage(empty, scale, background));

        GlMesh mesh;
        darv::scene::buildMesh(frame, mesh, scale, true);
        const auto errors = compare(mesh, soft, background);
        RecordProperty(scale == 1.0f ? "meanError1" : "meanError2", juce::String(errors.mean, 3).toStdString());
        EXPECT_LT(errors.mean, 1.0) << "ink error " << errors.meanInk;
        EXPECT_LT(errors.meanInk, 4.0) << "mean error " << errors.mean;

        // The same comparison catches a mesh with red and blue swapped ...
        GlMesh swapped = mesh;
        for (auto& v : swapped.vertices)
            std::swap(v.r, v.b);
        const auto swappedErrors = compare(swapped, soft, background);
        EXPECT_GT(swappedErrors.meanInk, 2 * errors.meanInk + 10.0);

        // ... and one built for a finer pixel than it is drawn at, whose fringes
        // and feathers end before the coverage has fallen to 0.
        GlMesh tooFine;
        darv::scene::buildMesh(frame, tooFine, scale * 4.0f, true);
        const auto fineErrors = compare(tooFine, soft, background);
        EXPECT_GT(fineErrors.meanInk, 1.5 * errors.meanInk);
        std::printf("scale %.0f: mean %.3f, ink %.3f; swapped ink %.3f; too fine ink %.3f\n", scale, errors.mean,
                    errors.meanInk, swappedErrors.meanInk, fineErrors.meanInk);
    }
}
