/*
 * Decides whether an OpenGL context is kept. An explicit request outranks what the context
 * reports; only an automatic one asks isSoftwareRasteriser, where a known accelerated flag in turn
 * outranks the renderer's name.
 */
#include "horizon/render/RendererChoice.h"

#include <cstdlib>

namespace darv::scene
{

RendererRequest rendererRequestFrom(const char* value)
{
    if (value == nullptr)
        return RendererRequest::automatic;
    const auto text = juce::String(juce::CharPointer_UTF8(value)).trim().toLowerCase();
    if (text == "opengl")
        return RendererRequest::openGL;
    if (text == "software")
        return RendererRequest::software;
    return RendererRequest::automatic;
}

RendererRequest rendererRequestFromEnvironment()
{
    return rendererRequestFrom(std::getenv("KESTA_RENDERER"));
}

bool isSoftwareRasteriser(const GlRendererFacts& facts)
{
    if (facts.accelerated == 0)
        return true;
    if (facts.accelerated > 0)
        return false;
    // Reached only when the flag is negative, that is unknown. The name is lowered because
    // contains is case-sensitive, and an empty or unfamiliar name counts as hardware, so OpenGL is
    // kept.
    const auto name = facts.renderer.toLowerCase();
    for (const char* word : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (name.contains(word))
            return true;
    return false;
}

bool keepOpenGL(RendererRequest request, const GlRendererFacts& facts)
{
    switch (request)
    {
    case RendererRequest::openGL:
        return true;
    case RendererRequest::software:
        return false;
    case RendererRequest::automatic:
        break;
    }
    return !isSoftwareRasteriser(facts);
}

} // namespace darv::scene
