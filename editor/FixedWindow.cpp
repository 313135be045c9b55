// On Linux: the framework's own display connection and its X11 calls.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "FixedWindow.h"

FixedWindow::FixedWindow(juce::Component& c) : held(c)
{
    held.addComponentListener(this);
    watchWindow();
}

FixedWindow::~FixedWindow()
{
    held.removeComponentListener(this);
    if (window != nullptr)
        window->removeComponentListener(this);
}

void FixedWindow::componentParentHierarchyChanged(juce::Component&) { watchWindow(); }

void FixedWindow::componentMovedOrResized(juce::Component& c, bool, bool wasResized)
{
    if (&c == window.getComponent() && wasResized)
        holdSize();
    else if (&c == window.getComponent() && ! window->isResizable())
        if (auto* peer = window->getPeer())
            qzsys::fixWindowSize(*peer); // the framework's move writes its own hints over ours
}

void FixedWindow::componentVisibilityChanged(juce::Component& c)
{
    if (&c == window.getComponent())
        holdSize();
}

void FixedWindow::componentBeingDeleted(juce::Component& c)
{
    if (&c == window.getComponent())
    {
        c.removeComponentListener(this);
        window = nullptr;
    }
}

void FixedWindow::watchWindow()
{
    auto* now = dynamic_cast<juce::ResizableWindow*>(held.getTopLevelComponent());
    if (now == window.getComponent())
        return;
    if (window != nullptr)
        window->removeComponentListener(this);
    window = now;
    if (now != nullptr)
    {
        now->addComponentListener(this);
        holdSize();
    }
}

void FixedWindow::drawn()
{
    // A window's first drawing places it again, with the framework's own hints.
    if (window == nullptr || window->isResizable())
        return;
    if (auto* peer = window->getPeer(); peer != nullptr && peer->getUniqueID() != drawnPeer)
    {
        drawnPeer = peer->getUniqueID();
        qzsys::fixWindowSize(*peer);
    }
}

void FixedWindow::holdSize()
{
    // Only a window that is not to be resized is held; its constrainer (the
    // framework's standalone window asks the held editor's) knows its one size.
    if (window == nullptr || window->isResizable() || holding)
        return;
    const juce::ScopedValueSetter<bool> once(holding, true);
    window->setBoundsConstrained(window->getBounds());
    if (auto* peer = window->getPeer())
        qzsys::fixWindowSize(*peer);
}

namespace qzsys
{
#if JUCE_LINUX
// The framework writes the window's size hints afresh whenever it places the
// window, with a position and size but no limits: written again after it.
void fixWindowSize(juce::ComponentPeer& peer)
{
    auto* system = juce::XWindowSystem::getInstance();
    auto* x = juce::X11Symbols::getInstance();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr || peer.getNativeHandle() == nullptr)
        return;
    const auto bounds = (peer.getBounds().toDouble() * peer.getPlatformScaleFactor()).toNearestInt();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    if (auto* hints = x->xAllocSizeHints())
    {
        hints->flags = USPosition | USSize | PMinSize | PMaxSize;
        hints->x = bounds.getX();
        hints->y = bounds.getY();
        hints->width = hints->min_width = hints->max_width = bounds.getWidth();
        hints->height = hints->min_height = hints->max_height = bounds.getHeight();
        x->xSetWMNormalHints(display, (::Window)(juce::pointer_sized_uint) peer.getNativeHandle(), hints);
        x->xFree(hints);
        x->xFlush(display); // sent now, not with the next event the window happens to cause
    }
}
#else
// The window's style already has no resizable edge there.
void fixWindowSize(juce::ComponentPeer&) {}
#endif
} // namespace qzsys
