// JUCE's X11 types (XWindowSystem and its atoms) are declared only with the X
// headers, which this file asks for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/WindowVisibility.h"

#include <algorithm>
#include <array>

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

namespace
{
// The window system's last answer about one window.
struct Answer
{
    juce::uint32 peerId = 0; // 0: no window (JUCE's peer IDs are never 0)
    double askedMs = 0.0;
    bool minimised = false;
};

// A few windows' answers, enough for every editor a host opens at once; a
// window beyond them takes the place of the one asked longest ago.
std::array<Answer, 8>& answers()
{
    static std::array<Answer, 8> table;
    return table;
}
} // namespace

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

    auto& table = answers();
    const auto id = peer->getUniqueID();
    auto answer = std::find_if(table.begin(), table.end(), [id](const Answer& a) { return a.peerId == id; });
    if (answer == table.end())
    {
        answer = std::min_element(table.begin(), table.end(),
                                  [](const Answer& a, const Answer& b) { return a.askedMs < b.askedMs; });
        answer->peerId = 0;
    }

    // A clock that stepped back counts as time gone by.
    if (answer->peerId != id || nowMs - answer->askedMs >= askIntervalMs || nowMs < answer->askedMs)
    {
        const auto& query = minimisedQuery();
        answer->minimised = query ? query(*peer) : false;
        answer->peerId = id;
        answer->askedMs = nowMs;
    }
    return !answer->minimised;
}

} // namespace darv::ui
