#pragma once
// Keeps the desktop window that holds a fixed-size component at the one size
// that shows it whole: the window manager is told that size as the window's
// smallest and largest, and a window resized from outside anyway (no window
// manager, or one that ignores the hint) is put back.

#include <juce_gui_basics/juce_gui_basics.h>

class FixedWindow : private juce::ComponentListener
{
public:
    explicit FixedWindow(juce::Component& held);
    ~FixedWindow() override;

    // Called when the held component has been drawn.
    void drawn();

private:
    void componentParentHierarchyChanged(juce::Component& c) override;
    void componentMovedOrResized(juce::Component& c, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged(juce::Component& c) override;
    void componentBeingDeleted(juce::Component& c) override;

    // Follows the held component to the window it sits in now.
    void watchWindow();
    void holdSize();

    juce::Component& held;
    juce::Component::SafePointer<juce::ResizableWindow> window;
    bool holding = false;
    juce::uint32 drawnPeer = 0;
};

namespace qzsys
{
// Tells the window manager that the peer's window has exactly its present size.
void fixWindowSize(juce::ComponentPeer& peer);
} // namespace qzsys
