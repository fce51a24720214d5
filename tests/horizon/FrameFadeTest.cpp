// How the delta and bypass fades dim, grey, hide and show every part of the
// horizon's frame: one still scene that has something of every kind (history
// ridges with valleys, a fully present needle inside the focus range, a cut for
// the delta flame), built at several fade levels and read part by part.

#include "HorizonTestSupport.h"

#include "horizon/FrameBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{
using namespace darv::ufuk;
using kesta::test::findItem;

constexpr int allLayers = 2 | 4 | 16 | 32;

std::unique_ptr<SceneState> sceneWithEveryPart(double deltaFade, double bypassFade)
{
    auto scene = std::make_unique<SceneState>(SceneConfig{6.0, 5.0, 120.0, 100.0, 13000.0, 0, 0});
    for (int c = 0; c < columnCount; ++c)
    {
        scene->afterDb[c] = -60.0;
        scene->beforeDb[c] = -40.0;
        scene->reductionDb[c] = c >= 170 && c <= 180 ? 3.0 : 0.0;
    }
    scene->primed = 1;
    // Two rows, the older one written first and standing higher, so that it
    // shows over the newer one; both cut around 1 kHz so that both have a
    // valley.
    for (int r = 0; r < 2; ++r)
    {
        scene->historyNewest = (scene->historyNewest + 24) % 25;
        for (int c = 0; c < columnCount; ++c)
        {
            scene->history[scene->historyNewest].afterDb[c] = r == 0 ? -10.0 : -30.0;
            scene->history[scene->historyNewest].reductionDb[c] = c >= 150 && c <= 200 ? 3.0 : 0.0;
        }
        scene->historyCount += 1;
    }
    scene->historyStarted = 1;
    scene->needleCount = 1;
    scene->needles[0] = {1000.0, 3.0, -40.0};
    scene->shownDb[0] = 3.0;
    scene->presence[0] = 1.0;
    scene->deltaFade = deltaFade;
    scene->bypassFade = bypassFade;
    return scene;
}

Frame buildAt(double deltaFade, double bypassFade)
{
    auto scene = sceneWithEveryPart(deltaFade, bypassFade);
    Frame frame;
    frame.nameItems = true;
    buildFrame(*scene, frame, allLayers, 0.0);
    return frame;
}

// One part of the picture: its layer and name, and its opacity as a function
// of the two fades (a negative value: the part is not drawn at all).
struct Element
{
    int layer;
    const char* name;
    double (*opacity)(double D, double B);
};

// The opacity each part has at rest (no fade), read from the scene's geometry
// where it depends on the depth: history ridges at the newest row's depth.
const double ridgeRest = 0.16 + 0.47; // the newest row, depth 0 (no scroll)
const double valleyRest = 0.5 * (0.35 + 0.59);

const Element elements[] = {
    {3, "on sirt 0", [](double D, double B) { return (1 - 0.2 * B) * (1 - 0.82 * D); }},
    {0, "sirt 0 0", [](double D, double) { return ridgeRest * (1 - 0.72 * D); }},
    {0, "yarik 0 0", [](double D, double B) { return valleyRest * (1 - 0.4 * B) * (1 - 0.72 * D); }},
    {3, "igne 0 sap",
     [](double D, double B)
     {
         const double a = 0.5 - 0.2 * D;
         return a + (1 - a) * B;
     }},
    {3, "igne 0 capa", [](double, double B) { return B > 0.99 ? -1.0 : 1 - B; }},
    {3, "igne 0 hayalet tepe", [](double D, double B) { return (1 - B) > 0.98 && D < 0.99 ? 0.35 * (1 - D) : -1.0; }},
    {3, "igne 0 kesim", [](double D, double B) { return (1 - B) > 0.98 && D < 0.99 ? 1 - D : -1.0; }},
    {3, "igne 0 deger plaka", [](double D, double B) { return (1 - B) > 0.98 && D < 0.99 ? 0.85 * (1 - D) : -1.0; }},
    {3, "igne 0 deger", [](double D, double B) { return (1 - B) > 0.98 && D < 0.99 ? 1 - D : -1.0; }},
    {2, "delta alev dolgu", [](double D, double B) { return D > 0.003 && B < 0.99 ? 0.22 * D : -1.0; }},
    {2, "delta alev", [](double D, double B) { return D > 0.003 && B < 0.99 ? D : -1.0; }},
    {2, "delta deger 0", [](double D, double B) { return D > 0.003 && B < 0.99 ? D : -1.0; }},
    {5, "delta cerceve", [](double D, double) { return D > 0.003 ? D : -1.0; }},
    {1, "hassasiyet egrisi", [](double, double B) { return 0.75 - 0.15 * B; }},
    {1, "hassasiyet sifir", [](double, double) { return 0.9; }},
    {4, "focus disi sol", [](double, double) { return 0.62; }},
};

TEST(FrameFades, EveryPartDimsOrHidesAsTheFadesSay)
{
    const struct
    {
        double D, B;
    } fades[] = {{0, 0}, {0.25, 0}, {0.5, 0}, {0.95, 0}, {1, 0}, {0, 0.01}, {0, 0.3}, {0, 0.5}, {0, 1}, {0.5, 0.5}};
    for (const auto& fade : fades)
    {
        const Frame frame = buildAt(fade.D, fade.B);
        for (const Element& part : elements)
        {
            SCOPED_TRACE(std::string(part.name) + " at delta " + std::to_string(fade.D) + ", bypass " +
                         std::to_string(fade.B));
            const double expected = part.opacity(fade.D, fade.B);
            const FrameItem* item = findItem(frame, part.layer, part.name);
            if (expected <= 0.003)
            {
                EXPECT_EQ(item, nullptr);
                continue;
            }
            ASSERT_NE(item, nullptr);
            EXPECT_NEAR(item->opacity, expected, 0.0015);
        }
    }
}

// In delta the removed part is what matters: everything that shows the signal
// itself steps back, and the ridges behind the front recede with it, never
// the other way round.
TEST(FrameFades, DeltaNeverBrightensTheSignalParts)
{
    const char* signalParts[][2] = {{"3", "on sirt 0"}, {"0", "sirt 0 0"},  {"0", "sirt 1 0"},
                                    {"0", "yarik 0 0"}, {"0", "yarik 1 0"}, {"3", "igne 0 sap"}};
    double previous[6] = {2, 2, 2, 2, 2, 2};
    for (double D : {0.0, 0.1, 0.3, 0.6, 0.9, 1.0})
    {
        const Frame frame = buildAt(D, 0.0);
        for (int i = 0; i < 6; ++i)
        {
            SCOPED_TRACE(std::string(signalParts[i][1]) + " at delta " + std::to_string(D));
            const FrameItem* item = findItem(frame, std::stoi(signalParts[i][0]), signalParts[i][1]);
            ASSERT_NE(item, nullptr);
            EXPECT_LT(item->opacity, previous[i] + 1e-6);
            previous[i] = item->opacity;
        }
    }
    EXPECT_LT(previous[1], 0.3 * ridgeRest + 0.002) << "history ridges keep 28 % in full delta";
}
} // namespace
