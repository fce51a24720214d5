#pragma once

namespace darv::ui
{

// Hands JUCE the X input that Xlib already holds in its queue.
//
// In a plug-in, JUCE reads its X connection only when the host's run loop
// reports the connection's socket readable. When another Xlib call (a sync
// while painting, a property read, the OpenGL thread) has already read input
// off the socket into Xlib's queue, the socket stays quiet and that input
// waits for the next event to arrive: a click that does nothing until the
// mouse moves. Called from the editor's tick, this runs JUCE's own connection
// callback whenever the queue (Xlib's, or xcb's beneath it) holds events the
// callback has not taken, so queued input is handled within one tick in any
// host. Where the message loop reads the socket itself (a stand-alone
// program) the queue is usually empty here and the call does nothing; when it
// is not, the callback handles the events as the loop would have.
//
// Message thread. Returns how many events were waiting (0 off Linux, or
// without an X display).
int pumpQueuedXEvents();

} // namespace darv::ui
