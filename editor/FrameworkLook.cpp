/*
 * Turns the few English strings that JUCE hands to its look into Italian at the moment of drawing,
 * and leaves the drawing itself to LookAndFeel_V4. The conversion functions recognise a string by
 * its exact shape and give it back unchanged when a part does not fit, so unrelated or already
 * Italian text passes through. The drawing methods convert only what they pass on; the files,
 * labels and menu items keep their own text. One pointer remembers the installed look:
 * installAsDefault fills and reuses it, and the destructor clears it when JUCE deletes the look at
 * shutdown.
 */
#include "FrameworkLook.h"

namespace
{
// The month as the C library abbreviates it in the framework's dates, and ours.
constexpr const char* kEnglishMonths[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
// Paired with kEnglishMonths by index, so both arrays need the same order and length.
constexpr const char* kItalianMonths[] = { "gen", "feb", "mar", "apr", "mag", "giu",
                                           "lug", "ago", "set", "ott", "nov", "dic" };

// The look the framework was given, while it lives.
qzlang::FrameworkLook* installedLook = nullptr;

// The emptiness test is needed because containsOnly is true for an empty string.
bool isWhole(const juce::String& text) { return text.isNotEmpty() && text.containsOnly("0123456789"); }

// Accepts "512" and "10.7", and refuses "1.2.3", ".5" and "5.". Without a point both index
// searches give -1, so the comparison holds for whole numbers too.
bool isDecimal(const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly("0123456789.") && text.indexOfChar('.') == text.lastIndexOfChar('.')
        && ! text.startsWithChar('.') && ! text.endsWithChar('.');
}

juce::String decimalComma(const juce::String& number) { return number.replaceCharacter('.', ','); }
} // namespace

juce::String qzlang::italianSize(const juce::String& framework)
{
    // Without a space the number is the whole text and the unit is empty, so neither case below
    // matches and the text comes back as it was.
    const auto number = framework.upToFirstOccurrenceOf(" ", false, false);
    const auto unit = framework.fromFirstOccurrenceOf(" ", false, false);
    // Byte counts must be whole numbers: "12 bytes" is converted, "1.2 bytes" is not.
    if ((unit == "byte" || unit == "bytes") && isWhole(number))
        return number + " byte";
    if ((unit == "KB" || unit == "MB" || unit == "GB") && isDecimal(number))
        return decimalComma(number) + " " + unit;
    return framework;
}

juce::String qzlang::italianDate(const juce::String& framework)
{
    juce::StringArray parts;
    parts.addTokens(framework, " ", {});
    // Day, month, year and time make four parts, with the month at index 1. A date that is already
    // Italian, such as "07 gen '24 14:05", has four parts as well but matches no English month and
    // is returned untouched.
    if (parts.size() != 4)
        return framework;
    for (size_t month = 0; month < std::size(kEnglishMonths); ++month)
        if (parts[1] == kEnglishMonths[month])
        {
            parts.set(1, kItalianMonths[month]);
            return parts.joinIntoString(" ");
        }
    return framework;
}

juce::String qzlang::italianBufferSize(const juce::String& framework)
{
    const juce::String samples(" samples ("), millis(" ms)");
    if (! framework.contains(samples) || ! framework.endsWith(millis))
        return framework;
    const auto count = framework.upToFirstOccurrenceOf(samples, false, false);
    // For "512 samples (10.7 ms)" the count is "512" and the rest is "10.7 ms)"; dropping the four
    // characters of millis leaves "10.7". Both pieces must be numbers, or the text is left alone.
    const auto time = framework.fromFirstOccurrenceOf(samples, false, false).dropLastCharacters(millis.length());
    if (! isWhole(count) || ! isDecimal(time))
        return framework;
    return count + " campioni (" + decimalComma(time) + millis;
}

void qzlang::FrameworkLook::installAsDefault()
{
    // The desktop is made first, so that the framework deletes the look before it.
    auto& desktop = juce::Desktop::getInstance();
    // A plain new without a matching delete here: the DeletedAtShutdown base registers the object,
    // and JUCE deletes it at shutdown.
    if (installedLook == nullptr)
        installedLook = new FrameworkLook();
    // If some other look has become the default in the meantime, the existing object is set again
    // and no second one is made.
    if (&desktop.getDefaultLookAndFeel() != installedLook)
        desktop.setDefaultLookAndFeel(installedLook);
}

qzlang::FrameworkLook::~FrameworkLook()
{
    // The constructor is public, so a look made elsewhere may be destroyed too; only the installed
    // one may clear the pointer. Once cleared, the next installAsDefault builds a new look instead
    // of using a dangling one.
    if (installedLook == this)
        installedLook = nullptr;
}

void qzlang::FrameworkLook::drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File& file,
                                               const juce::String& filename, juce::Image* icon,
                                               const juce::String& fileSizeDescription,
                                               const juce::String& fileTimeDescription, bool isDirectory,
                                               bool isItemSelected, int itemIndex,
                                               juce::DirectoryContentsDisplayComponent& list)
{
    LookAndFeel_V4::drawFileBrowserRow(g, width, height, file, filename, icon, italianSize(fileSizeDescription),
                                       italianDate(fileTimeDescription), isDirectory, isItemSelected, itemIndex, list);
}

void qzlang::FrameworkLook::drawLabel(juce::Graphics& g, juce::Label& label)
{
    const auto shownText = italianBufferSize(label.getText());
    // Stock drawing serves three cases: nothing to convert, a label being edited, and a label
    // outside a combo box. A label without a parent falls into the last one, as the cast of a null
    // pointer gives null.
    if (shownText == label.getText() || label.isBeingEdited()
        || dynamic_cast<juce::ComboBox*>(label.getParentComponent()) == nullptr)
    {
        LookAndFeel_V4::drawLabel(g, label);
        return;
    }
    // A stand-in shows the text: the box matches its label's text against its
    // items to tell which one is chosen, so that text stays the framework's.
    juce::Label shown;
    shown.setText(shownText, juce::dontSendNotification);
    shown.setFont(label.getFont());
    shown.setJustificationType(label.getJustificationType());
    shown.setBorderSize(label.getBorderSize());
    shown.setMinimumHorizontalScale(label.getMinimumHorizontalScale());
    for (const auto id : { juce::Label::backgroundColourId, juce::Label::textColourId, juce::Label::outlineColourId })
        shown.setColour(id, label.findColour(id));
    shown.setEnabled(label.isEnabled());
    // The stock drawing works within the label's own bounds, and a new label has no size.
    shown.setSize(label.getWidth(), label.getHeight());
    LookAndFeel_V4::drawLabel(g, shown);
}

void qzlang::FrameworkLook::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                              bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                              const juce::String& text, const juce::String& shortcutKeyText,
                                              const juce::Drawable* icon, const juce::Colour* textColour)
{
    LookAndFeel_V4::drawPopupMenuItem(g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                      italianBufferSize(text), shortcutKeyText, icon, textColour);
}

void qzlang::FrameworkLook::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator,
                                                      int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    // Measures the same Italian text that drawPopupMenuItem draws. "512 campioni (10,7 ms)" is one
    // character longer than the English, so a width taken from the original could be too narrow.
    LookAndFeel_V4::getIdealPopupMenuItemSize(italianBufferSize(text), isSeparator, standardMenuItemHeight, idealWidth,
                                              idealHeight);
}
