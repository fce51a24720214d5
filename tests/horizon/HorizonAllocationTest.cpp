// Once its buffers have grown, a horizon frame (fetch, needle picking, scene
// steps and the frame build) allocates nothing.

#include "HorizonTestSupport.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// One cycle of busy analysis: moving cuts, a delta and a bypass switch, and
// frames of one to six steps.
struct Cycle
{
    std::vector<std::vector<float>> spectra, gains;

    Cycle()
    {
        for (int k = 0; k < 120; ++k)
        {
            std::vector<float> s(1025), g(1025, 0.0f);
            for (int b = 0; b < 1025; ++b)
                s[static_cast<size_t>(b)] = static_cast<float>(-30.0 + 15.0 * std::sin(b * 0.03 + k * 0.2));
            for (int p = 0; p < 10; ++p)
            {
                const int centre = 20 + p * 97 + (k * (p + 1)) % 9;
                for (int d = -2; d <= 2; ++d)
                    g[static_cast<size_t>(centre + d)] = static_cast<float>(-(1.0 + p + (k % 13) * 0.4));
            }
            spectra.push_back(std::move(s));
            gains.push_back(std::move(g));
        }
    }

    size_t run(darv::DarvProcessor& processor, kesta::test::HorizonDriver& driver, bool count) const
    {
        size_t allocations = 0;
        for (size_t k = 0; k < spectra.size(); ++k)
        {
            kesta::test::publishFrame(processor, 0, 1025, 48000.0, spectra[k], gains[k], 40.0f);
            kesta::test::publishFrame(processor, 1, 1025, 48000.0, gains[k], spectra[k], 40.0f);
            driver.scene.config.delta = k >= 20 && k < 50 ? 1 : 0;
            driver.scene.config.bypass = k >= 70 && k < 100 ? 1 : 0;
            if (k % 40 == 0)
                driver.rebuild = true;
            kesta::test::ScopedAllocationCount counter;
            driver.frame(1 + static_cast<int>(k % 6));
            if (count)
                allocations += counter.allocations();
        }
        return allocations;
    }
};

TEST(HorizonAllocation, NoneInTheSteadyState)
{
    auto processor = std::make_unique<darv::DarvProcessor>();
    auto driver = std::make_unique<kesta::test::HorizonDriver>(*processor);
    const Cycle cycle;
    // Eight seconds of history and every kind of frame, to grow the buffers.
    for (int i = 0; i < 4; ++i)
        cycle.run(*processor, *driver, false);
    EXPECT_EQ(cycle.run(*processor, *driver, true), 0u);
    EXPECT_EQ(cycle.run(*processor, *driver, true), 0u);
    EXPECT_GT(driver->out.used[0], 0);
    EXPECT_GT(driver->out.used[3], 1);
}
} // namespace
