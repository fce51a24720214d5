#pragma once

#include <juce_core/juce_core.h>

namespace darv::scene
{

// Whether the horizon keeps an OpenGL context that came up, given what the
// context says about itself and what the user asked for in the environment
// variable KESTA_RENDERER. Pure: the view reads the environment and the
// renderer's facts and asks here.
//
// OpenGL on a software rasteriser (Mesa's llvmpipe, softpipe or swrast, as in
// virtual machines and remote sessions) draws the same picture as the software
// renderer at many times its cost: JUCE paints the whole editor through the GL
// context every frame, on the CPU, and holds the message lock meanwhile. So
// OpenGL is kept only when it is accelerated, unless the user asks for it.

// What KESTA_RENDERER asks for: "opengl" keeps OpenGL on any rasteriser,
// "software" never makes an OpenGL context; anything else (or unset) lets the
// rasteriser decide.
enum class RendererRequest
{
    automatic,
    openGL,
    software
};

// Reads the variable's value; null (unset), empty or unknown is automatic.
// Case and surrounding blanks do not matter.
RendererRequest rendererRequestFrom(const char* value);
// The request of this process's environment.
RendererRequest rendererRequestFromEnvironment();

// What a current OpenGL context reports about its renderer.
struct GlRendererFacts
{
    // GL_RENDERER, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
    juce::String renderer;
    // GLX_RENDERER_ACCELERATED_MESA through GLX_MESA_query_renderer: 1 or 0,
    // or -1 where the extension is not offered.
    int accelerated = -1;
};

// The accelerated flag where it is known, else the renderer's name (llvmpipe,
// softpipe, swrast, "software rasterizer").
bool isSoftwareRasteriser(const GlRendererFacts& facts);

// Whether the view keeps this OpenGL context.
bool keepOpenGL(RendererRequest request, const GlRendererFacts& facts);

} // namespace darv::scene
