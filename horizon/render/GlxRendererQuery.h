#pragma once

namespace darv::scene
{

// GLX_RENDERER_ACCELERATED_MESA of the OpenGL context current on the calling
// thread, through GLX_MESA_query_renderer: 1 or 0, or -1 when there is no
// current context or the extension is not offered. Kept apart from the
// renderer's own file because the GLX headers and JUCE's GL header do not mix.
int currentRendererAcceleratedFlag();

} // namespace darv::scene
