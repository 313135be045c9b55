#pragma once
// The framework's own texts that a user meets (file dialogs, the overwrite and
// new-folder questions, the standalone shell's menu and audio settings) in
// Italian: one table, given to the framework's translation.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace qzlang
{
struct Entry
{
    const char* english; // as the framework writes it
    const char* italian; // UTF-8
};

// Every text of the table, in the framework's wording.
const std::vector<Entry>& frameworkTexts();

// Makes the table the framework's current translation, and a FrameworkLook
// its default look for the texts it draws untranslated. Once per copy of the
// framework: a second call finds them installed and does nothing.
void install();

// The standalone shell names a few controls without passing them through the
// translation: buttons and labels under root whose text is in the table take
// the Italian text.
void relabel(juce::Component& root);
} // namespace qzlang
