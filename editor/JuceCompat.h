#pragma once
// The few JUCE 8 interfaces the editor uses that JUCE 7 lacks, in one place, so
// the rest of the code is written against JUCE 8 only.

#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION < 8
namespace juce
{
// A font description that turns into a Font, as juce::Font(juce::FontOptions(...)).
class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions(float fontHeight) : height(fontHeight) {}
    FontOptions(float fontHeight, int fontStyleFlags) : height(fontHeight), styleFlags(fontStyleFlags) {}

    FontOptions withHeight(float h) const
    {
        auto o = *this;
        o.height = h;
        return o;
    }
    FontOptions withStyle(int flags) const
    {
        auto o = *this;
        o.styleFlags = flags;
        return o;
    }
    float getHeight() const { return height; }
    int getStyleFlags() const { return styleFlags; }

    operator Font() const { return Font(height, styleFlags); }

private:
    float height = 14.0f;
    int styleFlags = Font::plain;
};
} // namespace juce
#endif
