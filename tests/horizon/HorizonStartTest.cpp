// What the horizon shows before the processor has published any analysis: the
// view is made in a block of memory that held something else before, as a
// heap block reused by the editor's next opening would, and it must show no
// cut, no valley, no needle and no level until the first analysis arrives.

#include "HorizonTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

namespace
{
using namespace darv::ufuk;

struct ViewInDirtyMemory
{
    explicit ViewInDirtyMemory(darv::DarvProcessor& processor, unsigned char pattern)
        : block(::operator new(sizeof(darv::ui::UfukView), std::align_val_t(alignof(darv::ui::UfukView))))
    {
        std::memset(block, pattern, sizeof(darv::ui::UfukView));
        view = new (block) darv::ui::UfukView(processor);
        view->frame.nameItems = true;
    }
    ~ViewInDirtyMemory()
    {
        view->~UfukView();
        ::operator delete(block, std::align_val_t(alignof(darv::ui::UfukView)));
    }

    void* block;
    darv::ui::UfukView* view;
};

bool startsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

TEST(HorizonStart, NothingIsCutBeforeTheFirstAnalysis)
{
    // Leftovers that read as a cut of about 32 dB, of two million dB, and as
    // values that are not numbers at all.
    for (const unsigned char pattern : {0x40, 0x41, 0xFF})
    {
        SCOPED_TRACE("memory filled with " + std::to_string(pattern));
        darv::DarvProcessor processor;
        ViewInDirtyMemory made(processor, pattern);
        auto& view = *made.view;
        view.scene.config.delta = 1;

        // Two seconds of frames: history rows are written, delta fades in.
        for (int frame = 0; frame < 120; ++frame)
            view.stepAndBuildFrame(1);
        ASSERT_GE(view.scene.historyCount, 6);
        ASSERT_GT(view.scene.deltaFade, 0.9);

        const Frame& f = view.frame;
        for (int layer = 0; layer < Frame::layerCount; ++layer)
            for (int i = 0; i < f.used[layer]; ++i)
            {
                const FrameItem& item = f.layers[static_cast<size_t>(layer)][static_cast<size_t>(i)];
                SCOPED_TRACE(item.name);
                EXPECT_FALSE(startsWith(item.name, "yarik")) << "a valley where nothing was cut";
                EXPECT_FALSE(startsWith(item.name, "igne")) << "a needle before any analysis";
                EXPECT_FALSE(startsWith(item.name, "delta deger")) << "a cut value before any analysis";
                // The front ridge, the history ridges and the flame lie on the
                // front baseline or its receding copies: the floor level.
                if (item.name == "on sirt 0" || item.name == "delta alev")
                {
                    ASSERT_EQ(item.points.size(), 351u);
                    for (const auto& p : item.points)
                        ASSERT_EQ(p.y, 452.0f) << "at x " << p.x;
                }
            }
        for (int c = 0; c < columnCount; ++c)
        {
            ASSERT_EQ(view.scene.reductionDb[c], 0.0) << c;
            ASSERT_EQ(view.scene.afterDb[c], -120.0) << c;
            ASSERT_EQ(view.scene.beforeDb[c], -120.0) << c;
        }
        EXPECT_EQ(view.scene.peakReduction(), 0.0);
        EXPECT_FALSE(view.fetch.valid);
    }
}
} // namespace
