/*
 * Fits a floating native window to the editor it owns, and turns the close button into a queued
 * callback.
 */
#include "PluginWindow.h"

namespace qzl
{
PluginWindow::PluginWindow(const juce::String& title, juce::AudioProcessorEditor* editor, std::function<void()> close)
    : juce::DocumentWindow(title, juce::Colour(kBackground),
                           juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      onClose(std::move(close))
{
    setUsingNativeTitleBar(true);
    setContentOwned(editor, true);
    setResizable(editor != nullptr && editor->isResizable(), false);
    setAlwaysOnTop(true);
    // Must follow setContentOwned, which has already sized the window to the editor.
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
    toFront(true);
}

PluginWindow::~PluginWindow()
{
    onClose = nullptr;
    // Deletes the owned editor here, before the base class is torn down.
    clearContentComponent();
}

// The queue holds its own copy of the callback, so clearing the member does not cancel it.
void PluginWindow::closeButtonPressed()
{
    // Deleted after the click has been handled, never inside its own callback.
    if (onClose)
        juce::MessageManager::callAsync(onClose);
}
} // namespace qzl
