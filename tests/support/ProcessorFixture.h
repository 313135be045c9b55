#pragma once
// A prepared processor (48 kHz, 512-sample blocks) on a test play head, with
// helpers to set parameters, install playback lists and run blocks.

#include "Parameters.h"
#include "TestPlayHead.h"
#include "VeskProcessor.h"

#include <gtest/gtest.h>

namespace qzvtest
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kSamplesPerBeat120 = 24000.0; // at 120 BPM and 48 kHz

// A processor prepared on its own play head; table-driven tests make one per case.
struct PreparedProcessor
{
    QzVeskProcessor proc;
    TestPlayHead head;

    PreparedProcessor()
    {
        proc.setPlayHead(&head);
        proc.prepareToPlay(kRate, kBlock);
    }
};

struct ProcessorFixture : ::testing::Test, PreparedProcessor
{
    void setParam(const char* id, float plain) { setPlain(proc, id, plain); }

    void install(const std::vector<qzv::Note>& arranged, const std::vector<qzv::Pedal>& arrangedPedals = {},
                 const std::vector<qzv::Note>& take = {}, const std::vector<qzv::Pedal>& takePedals = {})
    {
        proc.publish(QzVeskProcessor::buildSeq(arranged, arrangedPedals), QzVeskProcessor::buildSeq(take, takePedals));
    }

    std::vector<Sent> block(const MidiIn& in = {}, int numSamples = kBlock)
    {
        return runBlock(proc, &head, numSamples, in.buffer, kRate);
    }

    // Runs blocks until the play head reaches `beat`; returns all that was sent.
    std::vector<Sent> playUntil(double beat)
    {
        std::vector<Sent> all;
        while (head.beat < beat)
            for (auto& e : block())
                all.push_back(e);
        return all;
    }

    // Beat of a sample offset in the block that starts at `start` (120 BPM).
    static double at(double start, int offset) { return start + offset / kSamplesPerBeat120; }
};

inline bool sentNoteOn(const std::vector<Sent>& sent, int pitch)
{
    for (const auto& e : sent)
        if (e.isNoteOn() && e.data1() == pitch)
            return true;
    return false;
}
} // namespace qzvtest
