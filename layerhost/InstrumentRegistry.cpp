/*
 * Turns the raw answers of a plug-in registry into the texts of a catalogue entry: packed codes
 * become the identifier, a packed number the version, and one combined name the maker and the
 * instrument.
 */
#include "InstrumentRegistry.h"

namespace qzl
{
namespace
{
// Each byte is one character of 8-bit text.
juce::String latin1(const std::uint8_t* bytes, size_t count)
{
    juce::String s;
    for (size_t i = 0; i < count; ++i)
        s += juce::String::charToString((juce::juce_wchar) bytes[i]);
    return s;
}
} // namespace

juce::String fourCharCode(std::uint32_t code)
{
    std::uint8_t bytes[4];
    size_t count = 0;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        // Taken from the top byte down: 0x61756D75 gives "aumu", while 0x61750000 stops at the
        // third byte and gives "au".
        const auto b = (std::uint8_t)((code >> shift) & 0xFF);
        if (b == 0)
            break;
        bytes[count++] = b;
    }
    return latin1(bytes, count);
}

juce::String audioUnitIdentifier(std::uint32_t type, std::uint32_t subType, std::uint32_t manufacturer)
{
    return "AudioUnit:Synths/" + fourCharCode(type) + "," + fourCharCode(subType) + "," + fourCharCode(manufacturer);
}

juce::String versionText(std::uint32_t v)
{
    // The major part has 16 bits and the others 8 each: 0x00010203 gives "1.2.3".
    return juce::String(v >> 16) + "." + juce::String((v >> 8) & 0xFF) + "." + juce::String(v & 0xFF);
}

QzlAUEntry registryEntry(const juce::String& identifier, const char* utf8Name, std::optional<std::uint32_t> version)
{
    QzlAUEntry e;
    e.identifier = identifier;
    if (utf8Name != nullptr)
    {
        const auto text = juce::String::fromUTF8(utf8Name);
        // Only the first ": " splits: "A: B: C" gives maker "A" and name "B: C".
        const int colon = text.indexOf(": ");
        if (colon >= 0)
        {
            e.manufacturer = text.substring(0, colon);
            e.name = text.substring(colon + 2);
        }
        else
        {
            e.name = text;
        }
    }
    if (version)
        e.version = versionText(*version);
    // Also covers a name that ends right after its ": ", so no entry is listed without a name.
    if (e.name.isEmpty())
        e.name = e.identifier;
    return e;
}
} // namespace qzl
