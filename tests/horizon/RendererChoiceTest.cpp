// Which renderer the horizon keeps: the classifier of OpenGL renderers and of
// KESTA_RENDERER as a pure function, then the editor on the virtual X server
// (Mesa's llvmpipe, a software rasteriser) under each value of the variable.

#include "horizon/render/RendererChoice.h"
#include "horizon/UfukView.h"
#include "horizon/render/SceneRendererGL.h"
#include "processor/DarvProcessor.h"
#include "support/GlDrivers.h"
#include "support/XTestSupport.h"
#include "tests/horizon/GlTestSupport.h"
#include "tests/horizon/HorizonTestSupport.h"
#include "ui/DarvEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

using darv::scene::GlRendererFacts;
using darv::scene::RendererRequest;

namespace
{

const char* requestName(RendererRequest r)
{
    switch (r)
    {
    case RendererRequest::automatic:
        return "automatic";
    case RendererRequest::openGL:
        return "opengl";
    case RendererRequest::software:
        return "software";
    }
    return "?";
}

TEST(RendererChoice, TheVariableAsksForOpenGLSoftwareOrNothing)
{
    struct Case
    {
        const char* value;
        RendererRequest expected;
    } cases[] = {
        {nullptr, RendererRequest::automatic},   {"", RendererRequest::automatic},
        {"opengl", RendererRequest::openGL},     {"OpenGL", RendererRequest::openGL},
        {" opengl\n", RendererRequest::openGL},  {"software", RendererRequest::software},
        {"SOFTWARE", RendererRequest::software}, {"gl", RendererRequest::automatic},
        {"soft", RendererRequest::automatic},    {"opengl,software", RendererRequest::automatic},
        {"vulkan", RendererRequest::automatic},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
        EXPECT_STREQ(requestName(darv::scene::rendererRequestFrom(c.value)), requestName(c.expected));
    }
}

TEST(RendererChoice, SoftwareRasterisersAreLeftUnlessOpenGLIsAskedFor)
{
    struct Case
    {
        const char* renderer;
        int accelerated;
        bool software;
    } cases[] = {
        // The renderer's name decides where GLX_MESA_query_renderer is missing.
        {"llvmpipe (LLVM 15.0.6, 256 bits)", -1, true},
        {"LLVMPIPE", -1, true},
        {"softpipe", -1, true},
        {"Gallium 0.4 on softpipe", -1, true},
        {"swrast", -1, true},
        {"Software Rasterizer", -1, true},
        {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits))", -1, true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", -1, false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", -1, false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", -1, false},
        {"", -1, false},
        // The accelerated flag decides where it is reported, whatever the name.
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 0, true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 0, true},
        {"virgl (llvmpipe)", 1, false},
        {"AMD Radeon RX 6600", 1, false},
        {"", 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.renderer) + ", accelerated " + std::to_string(c.accelerated));
        const GlRendererFacts facts{c.renderer, c.accelerated};
        EXPECT_EQ(darv::scene::isSoftwareRasteriser(facts), c.software);
        EXPECT_EQ(darv::scene::keepOpenGL(RendererRequest::automatic, facts), !c.software);
        EXPECT_TRUE(darv::scene::keepOpenGL(RendererRequest::openGL, facts));
        EXPECT_FALSE(darv::scene::keepOpenGL(RendererRequest::software, facts));
    }
}

// Sets KESTA_RENDERER (or unsets it, for null) while it lives.
class RendererVariable
{
  public:
    explicit RendererVariable(const char* value)
    {
        if (const char* old = std::getenv("KESTA_RENDERER"))
            saved = old;
        if (value != nullptr)
            ::setenv("KESTA_RENDERER", value, 1);
        else
            ::unsetenv("KESTA_RENDERER");
    }
    ~RendererVariable()
    {
        if (saved)
            ::setenv("KESTA_RENDERER", saved->c_str(), 1);
        else
            ::unsetenv("KESTA_RENDERER");
    }

  private:
    std::optional<std::string> saved;
};

bool openGLUsable()
{
    const char* display = std::getenv("DISPLAY");
    const char* indirect = std::getenv("LIBGL_ALWAYS_INDIRECT");
    const char* version = std::getenv("MESA_GL_VERSION_OVERRIDE");
    return display != nullptr && *display != 0 && (indirect == nullptr || *indirect == 0) &&
           (version == nullptr || *version == 0);
}

struct ChoiceCase
{
    const char* variable; // null: unset
    const char* finalName;
    bool triesOpenGL;
};

void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << "KESTA_RENDERER " << (c.variable == nullptr ? "unset" : c.variable) << ": " << c.finalName;
}

class EditorRendererChoice : public ::testing::TestWithParam<ChoiceCase>
{
  protected:
    void SetUp() override
    {
        if (!openGLUsable())
            GTEST_SKIP() << "needs an X display with working OpenGL";
        kesta::x::installHostErrorHandler();
    }
};

// The editor as the processor makes it, on the desktop: what its view ends up
// drawing with, what it logged, and whether the canvas leaves the hole for an
// OpenGL picture.
TEST_P(EditorRendererChoice, OnLlvmpipeTheVariableDecides)
{
    const auto& c = GetParam();
    RendererVariable variable(c.variable);
    kesta::test::CapturingLogger log;

    darv::DarvProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> made;
    darv::DarvEditor* editor = nullptr;
    ASSERT_TRUE(kesta::test::showEditorOnDesktop(processor, made, editor));
    auto& view = *editor->ufukView;
    EXPECT_STREQ(view.renderer->name(), c.triesOpenGL ? "opengl" : "software");

    juce::String glRenderer;
    if (c.triesOpenGL)
    {
        // The context comes up and says what it runs on ("[Scene] opengl
        // <version> / <renderer>"); the next frame of the view acts on it.
        ASSERT_TRUE(kesta::test::pumpUntil([&] { return log.contains("[Scene] opengl "); }, 15000))
            << "no OpenGL context came up";
        for (const auto& line : log.snapshot())
            if (line.startsWith("[Scene] opengl "))
                glRenderer = line.fromFirstOccurrenceOf(" / ", false, false);
        std::printf("GL renderer: %s\n", glRenderer.toRawUTF8());
        ASSERT_TRUE(glRenderer.containsIgnoreCase("llvmpipe")) << "this test runs on Mesa's software OpenGL";
    }
    // Long enough for several frames after the context came up.
    kesta::test::pumpFor(500);
    kesta::test::keepGlDriversLoaded();
    EXPECT_STREQ(view.renderer->name(), c.finalName) << view.renderer->describe();
    EXPECT_FALSE(view.renderer->hasFailed());
    EXPECT_FALSE(log.contains("[Scene] falling back")) << "a choice, not a failure";
    EXPECT_FALSE(log.contains("[Scene] opengl renderer failed"));

    const auto lines = log.snapshot();
    int rendererLines = 0;
    for (const auto& line : lines)
        rendererLines += line.startsWith("[Scene] renderer: ") ? 1 : 0;
    if (c.variable == nullptr)
    {
        EXPECT_TRUE(log.contains("[Scene] renderer: software (OpenGL is a software rasteriser: " + glRenderer + ")"))
            << lines.joinIntoString("\n");
        EXPECT_EQ(rendererLines, 2) << "opengl (context pending), then the choice";
    }
    else if (!c.triesOpenGL)
    {
        EXPECT_TRUE(log.contains("[Scene] renderer: software (KESTA_RENDERER=software)")) << lines.joinIntoString("\n");
        EXPECT_FALSE(log.contains("[Scene] opengl ")) << "no context was made";
        EXPECT_EQ(rendererLines, 1);
    }
    else
    {
        EXPECT_EQ(rendererLines, 1) << lines.joinIntoString("\n");
        EXPECT_TRUE(view.renderer->isReady());
        // What the context reported, which the view kept only because it was asked to.
        auto* gl = dynamic_cast<darv::scene::SceneRendererGL*>(view.renderer.get());
        ASSERT_NE(gl, nullptr);
        const auto facts = gl->rendererFacts();
        std::printf("accelerated flag: %d\n", facts.accelerated);
        EXPECT_EQ(facts.renderer, glRenderer);
        EXPECT_NE(facts.accelerated, 1);
        EXPECT_TRUE(darv::scene::isSoftwareRasteriser(facts));
    }

    // The canvas paints the horizon rectangle exactly when software draws.
    editor->timerCallback();
    const bool software = view.renderer->isSoftware();
    EXPECT_EQ(editor->content->hole, !software);
    EXPECT_EQ(editor->content->isOpaque(), software);

    // Frames go on with the renderer kept.
    const int frames = view.frameCount;
    EXPECT_TRUE(kesta::test::pumpUntil([&] { return view.frameCount > frames + 3; }, 5000));
    EXPECT_STREQ(view.renderer->name(), c.finalName);

    kesta::test::keepGlDriversLoaded();
    editor->removeFromDesktop();
    made.reset();
}

INSTANTIATE_TEST_SUITE_P(Variable, EditorRendererChoice,
                         ::testing::Values(ChoiceCase{nullptr, "software", true}, ChoiceCase{"opengl", "opengl", true},
                                           ChoiceCase{"software", "software", false}),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info)
                         { return std::string(info.param.variable == nullptr ? "unset" : info.param.variable); });

} // namespace
