// JUCE's X11 types (XWindowSystem and its atoms) are declared only with the X
// headers, which this file asks for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/WindowVisibility.h"

namespace darv::ui
{

WindowVisibility::MinimisedQuery& WindowVisibility::minimisedQuery()
{
    static MinimisedQuery query = askWindowSystem;
    return query;
}

bool WindowVisibility::askWindowSystem(juce::ComponentPeer& peer)
{
#if JUCE_LINUX
    // JUCE looks WM_STATE up once, without creating it; when it was missing,
    // JUCE's question would name no property and fail.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr || windowSystem->getAtoms().state == 0)
        return false;
#endif
    return peer.isMinimised();
}

bool WindowVisibility::isShowing(const juce::Component& component, double nowMs)
{
    const juce::Component* top = &component;
    for (const auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (!c->isVisible())
            return false;
        top = c;
    }
    auto* peer = top->getPeer();
    if (peer == nullptr)
        return false;

    // A clock that stepped back counts as time gone by.
    const bool stale = !asked || peer->getUniqueID() != peerId || nowMs - askedMs >= askIntervalMs || nowMs < askedMs;
    if (stale)
    {
        const auto& query = minimisedQuery();
        minimised = query ? query(*peer) : false;
        peerId = peer->getUniqueID();
        askedMs = nowMs;
        asked = true;
    }
    return !minimised;
}

} // namespace darv::ui
