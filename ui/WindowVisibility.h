#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace darv::ui
{

// Whether a component can be seen, learned without a round trip to the
// window system on every tick. JUCE's Component::isShowing asks the peer
// whether its window is minimised each time it is called; on X that is a
// synchronous read of the window manager's WM_STATE property, which costs the
// message thread a network latency on a remote display, and on a server
// without a window manager comes back as an X error. A plug-in's window is
// embedded in the host's and never carries that state at all.
//
// Here the visible flags of the component and its parents and the peer are
// read from memory on every call; the window system is asked whether the
// peer's window is minimised only when that window is new, or when its last
// answer is askIntervalMs old. The answer is kept per window for the whole
// process, so the editor and its horizon view, which tick on the same window,
// share one question: at most four a second per window, and the frame rate
// follows a minimised window within a quarter of a second. Message thread.
class WindowVisibility
{
  public:
    // Whether the peer's window is minimised, as the window system says.
    using MinimisedQuery = std::function<bool(juce::ComponentPeer&)>;

    // The query every call uses: askWindowSystem unless a test replaced it
    // (and restores it).
    static MinimisedQuery& minimisedQuery();
    // The peer's own answer, without the question JUCE would send when the
    // server has no WM_STATE at all (no window manager ever ran there, so no
    // window carries it): then the answer is "no", as JUCE's would be after
    // the X error.
    static bool askWindowSystem(juce::ComponentPeer& peer);

    static constexpr double askIntervalMs = 250.0;

    // Whether the component and every parent are visible, the top one is on a
    // peer, and that peer's window is not minimised. nowMs is a millisecond
    // clock (the caller's).
    static bool isShowing(const juce::Component& component, double nowMs);
};

} // namespace darv::ui
