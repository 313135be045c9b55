// Prints the arrangement the processor makes of a take, for host tests that
// compare it with what a plug-in in a real host played.
// Input, one note per line: start end pitch velocity (beats, beats, 0..127, 1..127).
// Output, one playback event per line: beat on pitch value pedal.
#include "VeskProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    QzVeskProcessor processor;
    processor.prepareToPlay(48000.0, 512);

    qzv::Note note;
    while (std::cin >> note.start >> note.end >> note.pitch >> note.velocity)
        processor.rawTake.push_back(note);

    processor.reprocess();
    if (processor.pendingArranged == nullptr)
        return 1;
    for (const auto& e : *processor.pendingArranged)
        std::printf("%.9f %d %d %d %d\n", e.time, e.on, e.pitch, e.value, e.pedal);
    return 0;
}
