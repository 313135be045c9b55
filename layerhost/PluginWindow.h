#pragma once
// The hosted instrument's own editor in a window of its own, owned by the slot.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qzl
{
class PluginWindow : public juce::DocumentWindow
{
public:
    static constexpr juce::uint32 kBackground = 0xffedeae4;

    // Shows `editor` (owned from now on) under `title`; the close button hands
    // `onClose` to the message thread, which then deletes the window.
    PluginWindow(const juce::String& title, juce::AudioProcessorEditor* editor, std::function<void()> onClose);
    ~PluginWindow() override;

    void closeButtonPressed() override;

    std::function<void()> onClose;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginWindow)
};
} // namespace qzl
