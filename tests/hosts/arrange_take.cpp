// Prints the arrangement the processor makes of a take, for host tests that
// compare it with what a plug-in in a real host played.
// Input, one note per line: start end pitch velocity (beats, beats, 0..127, 1..127).
// Output, one playback event per line: beat on pitch value pedal; with --state,
// instead the processor's state holding that take, in the framework's base-64
// text (as an LV2 host stores it), so that a host can start with the take.
#include "VeskProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>

int main(int argc, char** argv)
{
    const bool printState = argc > 1 && juce::String(argv[1]) == "--state";
    juce::ScopedJuceInitialiser_GUI framework;
    QzVeskProcessor processor;
    processor.prepareToPlay(48000.0, 512);

    qzv::Note note;
    while (std::cin >> note.start >> note.end >> note.pitch >> note.velocity)
        processor.rawTake.push_back(note);

    processor.reprocess();
    if (processor.pendingArranged == nullptr)
        return 1;
    if (printState)
    {
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        std::printf("%s\n", state.toBase64Encoding().toRawUTF8());
        return 0;
    }
    for (const auto& e : *processor.pendingArranged)
        std::printf("%.9f %d %d %d %d\n", e.time, e.on, e.pitch, e.value, e.pedal);
    return 0;
}
