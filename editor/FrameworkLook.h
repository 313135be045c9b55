#pragma once
// The framework's stock look for the windows it builds itself (file dialogs,
// their questions, the standalone shell and its audio settings), drawing in
// Italian the few texts the framework makes without its translation: a file
// row's size and date, an audio buffer's size entries.

#include <juce_gui_basics/juce_gui_basics.h>

namespace qzlang
{
// The framework's English texts in Italian; any other text comes back as it was.
// "12 bytes" -> "12 byte", "1.2 KB" -> "1,2 KB".
juce::String italianSize(const juce::String& framework);
// "07 Jan '24 14:05" -> "07 gen '24 14:05".
juce::String italianDate(const juce::String& framework);
// "512 samples (10.7 ms)" -> "512 campioni (10,7 ms)".
juce::String italianBufferSize(const juce::String& framework);

class FrameworkLook : public juce::LookAndFeel_V4, private juce::DeletedAtShutdown
{
public:
    // Makes a look of this kind the framework's default unless one already is.
    // The framework deletes it when it shuts down (after the last window; in a
    // plug-in, when the host unloads the last instance), and the next start
    // installs a fresh one.
    static void installAsDefault();

    FrameworkLook() = default;
    ~FrameworkLook() override;

    void drawFileBrowserRow(juce::Graphics&, int width, int height, const juce::File&, const juce::String& filename,
                            juce::Image* icon, const juce::String& fileSizeDescription,
                            const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                            int itemIndex, juce::DirectoryContentsDisplayComponent&) override;

    // A combo box's shown text and its menu's items.
    void drawLabel(juce::Graphics&, juce::Label&) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
};
} // namespace qzlang
