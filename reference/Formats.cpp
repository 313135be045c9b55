/*
 * Fills the format manager, whose registration order decides which reader findReader tries first.
 */
#include "SystemDecoder.h"
#include "Track.h"

namespace qzref
{
void registerFormats(juce::AudioFormatManager& formats)
{
    formats.registerBasicFormats();
    if (auto decoder = makeSystemDecoder())
        formats.registerFormat(decoder.release(), false);
}
} // namespace qzref
