#include "Track.h"

namespace qzref
{
void registerFormats(juce::AudioFormatManager& formats)
{
    formats.registerBasicFormats();
}
} // namespace qzref
