// The audio thread and the message thread at once: blocks run on a thread of
// their own while the message thread records, hands over lists and re-arranges.
// Under the thread sanitizer this shows the two sides share nothing unguarded.
#include "PlayedTake.h"
#include "ProcessorFixture.h"

#include <atomic>
#include <thread>

using namespace qzvtest;

TEST(Concurrency, BlocksRunWhileTheMessageThreadHandsOverAndReArranges)
{
    PreparedProcessor prepared;
    auto& proc = prepared.proc;
    auto& head = prepared.head;
    head.play();

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> badEvents { 0 };

    // The audio thread owns the play head: it loops over eight beats, playing
    // whatever lists it holds and recording what it is sent.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, kBlock);
            juce::MidiBuffer midi;
            midi.ensureSize(8192);
            for (int b = 0; ! done.load() || b < 400; ++b)
            {
                midi.clear();
                const int pitch = 48 + b % 24;
                midi.addEvent(juce::MidiMessage::noteOn(1, pitch, (juce::uint8) 90), 0);
                midi.addEvent(juce::MidiMessage::noteOff(1, pitch), kBlock / 2);
                proc.processBlock(buffer, midi);
                for (const auto m : midi)
                {
                    const auto msg = m.getMessage();
                    if (msg.getChannel() != 1 || m.samplePosition < 0 || m.samplePosition >= kBlock)
                        ++badEvents;
                }
                head.advance(kBlock, kRate);
                if (head.beat > 8.0)
                    head.jumpTo(0.0);
                ++blocks;
            }
        });

    // The message thread: arms and stops recording, publishes lists of its own
    // and lets the timer take takes over and re-arrange.
    for (int round = 0; round < 60; ++round)
    {
        const auto arranged = playedTake(16 + round, (std::uint32_t) round);
        const auto take = playedTake(8);
        proc.publish(QzVeskProcessor::buildSeq(arranged.notes, arranged.pedals),
                     QzVeskProcessor::buildSeq(take.notes, take.pedals));
        if (round % 10 == 0)
            proc.recordState = 1;
        if (round % 10 == 5)
            proc.stopRequest = true;
        proc.reprocessPending = true;
        proc.timerCallback();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    audio.join();

    EXPECT_GE(blocks.load(), 400);
    EXPECT_EQ(badEvents.load(), 0);
    EXPECT_LE(proc.recordedNotes.size(), (size_t) QzVeskProcessor::kMaxNotes);
    EXPECT_EQ(proc.recordedNotes.capacity(), (size_t) QzVeskProcessor::kMaxNotes);
}
