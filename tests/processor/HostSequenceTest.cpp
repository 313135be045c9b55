// The loop as hosts drive it beyond the common road: block starts that jitter
// around the last block's end, tempo ramps, locates and bypass, all read off
// the MIDI that comes out: every arranged note-on once, within a block of its
// time, and every note closed no later than a block after it should end.
#include "PlayedTake.h"
#include "ProcessorFixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>

using namespace qzvtest;

namespace
{
constexpr double kTick = 1.0 / 1920.0; // a host's tick, in beats

// Tells the processor what the case's host reports at a block's start: a
// beat every block, or (as LV2 hosts do) a frame and tempo only in the blocks
// where the position changes otherwise than by playing on.
struct ReportingHead : juce::AudioPlayHead
{
    double beat = 0.0, bpm = 120.0;
    bool playing = false;
    bool frameOnly = false, changed = true;
    juce::int64 frame = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (frameOnly && ! changed)
            return {};
        PositionInfo info;
        info.setIsPlaying(playing);
        if (frameOnly)
            info.setTimeInSamples(frame);
        else
            info.setPpqPosition(beat);
        info.setBpm(bpm);
        return info;
    }
};

struct Jump
{
    double atBeat, toBeat;
};

struct Case
{
    const char* name;
    int blockSize;
    double (*tempoAt)(double seconds);
    double jitterLow, jitterHigh; // of the reported start, in ticks
    std::vector<Jump> locates;
    double bypassFrom = 0.0, bypassTo = 0.0; // true beats; equal for none
    bool lv2 = false;                        // frames, reported only on a change
};

double steady(double) { return 120.0; }
// 120 BPM, then 90 from beat 6 (3 seconds in).
double slower(double seconds) { return seconds < 3.0 ? 120.0 : 90.0; }
// 100 to 200 BPM over the first 8 seconds, then 200.
double ramp(double seconds) { return 100.0 + 100.0 * std::min(seconds, 8.0) / 8.0; }

// Notes on a tick grid, over beats 0..kLength, at least a beat apart on each
// pitch so every note-on that comes out belongs to one arranged note. One
// starts at beat 0, where a transport starts.
constexpr double kLength = 24.0;
std::vector<qzv::Note> tickedNotes()
{
    std::mt19937 rng(11);
    std::vector<double> starts { 0.0 };
    for (int i = 0; i < 320; ++i)
        starts.push_back(std::uniform_int_distribution<int>(1, (int) (kLength / kTick))(rng) * kTick);
    std::sort(starts.begin(), starts.end());
    std::array<double, 128> freeFrom;
    freeFrom.fill(-1e9);
    std::vector<qzv::Note> notes;
    for (double s : starts)
    {
        const double length = std::uniform_int_distribution<int>(10, 1900)(rng) * kTick;
        for (int tries = 0; tries < 200; ++tries)
        {
            const int pitch = std::uniform_int_distribution<int>(36, 96)(rng);
            if (freeFrom[(size_t) pitch] <= s)
            {
                notes.push_back({ s, s + length, pitch, 90, 2 });
                freeFrom[(size_t) pitch] = s + length + 1.0;
                break;
            }
        }
    }
    return notes;
}

struct BlockRun
{
    long firstSample;
    int n;
    double trueStart, trueEnd, reported, bpm;
    bool bypassed;
    int span; // blocks of one span play on without a locate or bypass between
};

struct Out
{
    long sample;
    double beat;
    int block;
    Sent event;
};

struct Run
{
    std::vector<BlockRun> blocks;
    std::vector<Out> out;
};

Run drive(QzVeskProcessor& proc, const Case& c)
{
    ReportingHead head;
    proc.setPlayHead(&head);
    proc.prepareToPlay(kRate, c.blockSize);

    Run run;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> jitter(c.jitterLow * kTick, c.jitterHigh * kTick);
    double beat = 0.0;
    long sample = 0;
    size_t nextLocate = 0;
    int span = 0;
    bool wasBypassed = false, located = false;
    juce::int64 frame = 0; // the host's own, on its time line
    const double stopAt = kLength + 3.0;
    for (int b = 0; beat < stopAt + 1.0; ++b)
    {
        const bool playing = beat < stopAt;
        const bool bypassed = playing && beat >= c.bypassFrom && beat < c.bypassTo;
        if (bypassed != wasBypassed)
            ++span;
        wasBypassed = bypassed;
        const double seconds = sample / kRate;
        head.bpm = c.tempoAt(seconds);
        head.beat = beat + (b == 0 || ! playing ? 0.0 : jitter(rng));
        head.frameOnly = c.lv2;
        head.frame = frame;
        head.changed = b == 0 || playing != head.playing || located || (b > 0 && head.bpm != run.blocks.back().bpm);
        located = false;
        head.playing = playing;

        juce::AudioBuffer<float> audio(2, c.blockSize);
        audio.clear();
        juce::MidiBuffer midi;
        if (bypassed)
            proc.processBlockBypassed(audio, midi);
        else
            proc.processBlock(audio, midi);

        // The host's true position moves on by the tempo in force at each sample.
        double end = beat;
        if (playing)
            for (int i = 0; i < c.blockSize; ++i)
                end += c.tempoAt((double) (sample + i) / kRate) / 60.0 / kRate;
        else
            end = beat + 1.0 / 64.0; // a stopped host: only to end the run
        run.blocks.push_back({ sample, c.blockSize, beat, end, head.beat, head.bpm, bypassed, span });
        for (auto& e : events(midi))
            run.out.push_back({ sample + e.offset, head.beat + e.offset * head.bpm / 60.0 / kRate, b, e });
        sample += c.blockSize;
        if (playing)
            frame += c.blockSize;
        beat = end;
        if (nextLocate < c.locates.size() && beat >= c.locates[nextLocate].atBeat)
        {
            beat = c.locates[nextLocate++].toBeat;
            frame = (juce::int64) std::llround(beat * kRate * 60.0 / 120.0); // locates are steady cases
            ++span;
            located = true;
        }
    }
    return run;
}

// The sample by which a note of the span that should end at `endBeat` must
// have been closed: the end of the block that reaches that beat, or of the
// first block after the span, plus one block.
long closeDeadline(const Run& run, int fromBlock, double endBeat)
{
    const int span = run.blocks[(size_t) fromBlock].span;
    for (size_t b = (size_t) fromBlock; b < run.blocks.size(); ++b)
    {
        const auto& k = run.blocks[b];
        if (k.span != span || k.trueEnd >= endBeat)
            return k.firstSample + 2L * k.n;
    }
    return run.blocks.back().firstSample + run.blocks.back().n;
}

void check(const Run& run, const std::vector<qzv::Note>& notes)
{
    // Which arranged note each note-on that came out plays.
    std::vector<int> matched(notes.size(), 0);
    std::map<int, std::vector<int>> timesPlayedInSpan; // per span, per note: how often
    for (size_t i = 0; i < run.out.size(); ++i)
    {
        const auto& o = run.out[i];
        if (! o.event.isNoteOn())
            continue;
        const auto& k = run.blocks[(size_t) o.block];
        const double tolerance = k.n * k.bpm / 60.0 / kRate + 1e-9;
        int found = -1;
        for (size_t j = 0; j < notes.size(); ++j)
            if (notes[j].pitch == o.event.data1() && std::abs(notes[j].start - o.beat) <= tolerance)
                found = (int) j;
        ASSERT_GE(found, 0) << "a note-on of " << o.event.data1() << " at beat " << o.beat << " that no note has";
        auto& perNote = timesPlayedInSpan[k.span];
        perNote.resize(notes.size());
        EXPECT_EQ(++perNote[(size_t) found], 1)
            << "note " << notes[(size_t) found].pitch << " at " << notes[(size_t) found].start << " played twice";
        ++matched[(size_t) found];

        // Its note-off, in time.
        const auto off = std::find_if(run.out.begin() + (long) i + 1, run.out.end(),
                                      [&](const Out& later)
                                      { return later.event.isNoteOff() && later.event.data1() == o.event.data1(); });
        ASSERT_NE(off, run.out.end()) << "pitch " << o.event.data1() << " from beat " << o.beat << " never ends";
        EXPECT_LE(off->sample, closeDeadline(run, o.block, notes[(size_t) found].end))
            << "pitch " << o.event.data1() << " from beat " << o.beat << " held to beat " << off->beat;
    }

    // Every note well inside a span that plays on came out.
    for (size_t j = 0; j < notes.size(); ++j)
    {
        bool inside = false;
        for (size_t b = 1; b + 1 < run.blocks.size() && ! inside; ++b)
        {
            const auto& k = run.blocks[b];
            inside = ! k.bypassed && run.blocks[b - 1].span == k.span && run.blocks[b + 1].span == k.span
                && notes[j].start >= k.trueStart && notes[j].start < k.trueEnd && k.reported < kLength + 3.0;
        }
        if (inside)
        {
            EXPECT_GE(matched[j], 1) << "pitch " << notes[j].pitch << " at beat " << notes[j].start << " lost";
        }
    }
}
} // namespace

TEST(HostSequence, EveryEventOnceAndEveryNoteClosed)
{
    const Case cases[] = {
        { "steady 512-sample blocks", 512, steady, 0.0, 0.0, {} },
        { "starts jittering around the last end, 256-sample blocks", 256, steady, -0.44, 0.56, {} },
        { "starts jittering around the last end, 1024-sample blocks", 1024, steady, -0.44, 0.56, {} },
        { "a tempo ramp, 4096-sample blocks", 4096, ramp, 0.0, 0.0, {} },
        { "a tempo ramp, 1024-sample blocks", 1024, ramp, 0.0, 0.0, {} },
        { "a ramp with jitter, 333-sample blocks", 333, ramp, -0.44, 0.56, {} },
        { "locates back and forward", 512, steady, -0.44, 0.56, { { 6.3, 2.0 }, { 9.0, 15.5 }, { 17.0, 0.0 } } },
        { "bypassed for two beats", 256, steady, -0.44, 0.56, {}, 7.2, 9.2 },
        { "bypassed during a ramp", 1024, ramp, 0.0, 0.0, {}, 3.0, 4.5 },
        { "an LV2 host bypassing for two beats", 512, steady, 0.0, 0.0, {}, 5.0, 7.0, true },
        { "an LV2 host locating", 256, steady, 0.0, 0.0, { { 6.3, 2.0 }, { 9.0, 15.5 } }, 0.0, 0.0, true },
        { "an LV2 host slowing from 120 to 90 BPM", 512, slower, 0.0, 0.0, {}, 0.0, 0.0, true },
        { "an LV2 host slowing, bypassed across the change", 1024, slower, 0.0, 0.0, {}, 5.0, 8.0, true },
    };
    const auto notes = tickedNotes();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::AudioProcessor::setTypeOfNextNewPlugin(c.lv2 ? juce::AudioProcessor::wrapperType_LV2
                                                           : juce::AudioProcessor::wrapperType_Undefined);
        QzVeskProcessor proc;
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        proc.publish(QzVeskProcessor::buildSeq(notes, {}), nullptr);
        const auto run = drive(proc, c);
        check(run, notes);
        for (bool s : proc.sounding)
            EXPECT_FALSE(s);
    }
}

namespace
{
// What a list holds at `beat` when it plays from its start: the pitches whose
// last event before that beat is a note-on, and the pedal.
struct Held
{
    std::array<bool, 128> pitch {};
    bool pedal = false;
};
Held heldAt(const QzVeskProcessor::EvList& list, double beat)
{
    Held h;
    if (list != nullptr)
        for (const auto& e : *list)
            if (e.time < beat)
            {
                if (e.pedal == 1)
                    h.pedal = e.value >= 64;
                else
                    h.pitch[e.pitch] = e.on == 1;
            }
    return h;
}

// What sounds at the host's instrument after the MIDI that came out.
struct Sounding
{
    std::array<bool, 128> pitch {};
    bool pedal = false;

    void hear(const std::vector<Sent>& sent)
    {
        for (const auto& e : sent)
        {
            if (e.isPedal())
                pedal = e.data2() >= 64;
            else if (e.isNoteOn())
                pitch[(size_t) e.data1()] = true;
            else if (e.isNoteOff())
                pitch[(size_t) e.data1()] = false;
        }
    }
    bool any() const { return pedal || std::find(pitch.begin(), pitch.end(), true) != pitch.end(); }
};
} // namespace

TEST(ReArrangedWhilePlaying, NothingSoundsOnThatTheNewListsDoNotHold)
{
    struct Case
    {
        const char* name;
        void (*change)(QzVeskProcessor&);
    };
    const Case cases[] = {
        { "a style knob moved", [](QzVeskProcessor& p) { setPlain(p, qzvp::id::style, 3.0f); } },
        { "CANCELLA",
          [](QzVeskProcessor& p)
          {
              p.rawTake.clear();
              p.takePedals.clear();
              p.reprocessPending = true;
          } },
        { "a state with another take restored",
          [](QzVeskProcessor& p)
          {
              QzVeskProcessor other;
              const auto take = playedTake(40, 99, 0.0);
              other.rawTake = take.notes;
              other.takePedals = take.pedals;
              juce::MemoryBlock state;
              other.getStateInformation(state);
              p.setStateInformation(state.getData(), (int) state.getSize());
          } },
        { "a theme imported",
          [](QzVeskProcessor& p) { p.loadTakeFromMidiFile(juce::File(QZV_TESTS_DIR "/fixtures/midi/type1.mid")); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PreparedProcessor prepared;
        auto& p = prepared.proc;
        auto& head = prepared.head;
        p.stopTimer();
        const auto take = playedTake(64);
        p.rawTake = take.notes;
        p.takePedals = take.pedals;
        p.timerCallback();
        ASSERT_NE(p.pendingArranged, nullptr);

        Sounding heard;
        head.play();
        while (head.beat < 1.5)
            heard.hear(runBlock(p, &head, kBlock));
        ASSERT_TRUE(heard.any()) << "the old arrangement sounds when the change comes";

        c.change(p);
        p.timerCallback();
        ASSERT_TRUE(p.swapPending.load());
        const double takeOverAt = head.beat;
        heard.hear(runBlock(p, &head, kBlock));
        ASSERT_FALSE(p.swapPending.load());
        const auto held = heldAt(p.liveArranged, takeOverAt);
        for (int pitch = 0; pitch < 128; ++pitch)
            EXPECT_FALSE(heard.pitch[(size_t) pitch] && ! held.pitch[(size_t) pitch])
                << "pitch " << pitch << " sounds on after the take-over";
        EXPECT_FALSE(heard.pedal && ! held.pedal) << "the pedal stays down after the take-over";

        // Long after the new arrangement has ended, still playing: nothing sounds.
        while (head.beat < 200.0)
            heard.hear(runBlock(p, &head, kBlock));
        EXPECT_FALSE(heard.any());
    }
}

TEST(Bypass, ReleasesOnceThenPassesTheMidiAsItCame)
{
    PreparedProcessor prepared;
    auto& p = prepared.proc;
    auto& head = prepared.head;
    p.publish(QzVeskProcessor::buildSeq({ { 0.0, 16.0, 60, 90, 2 }, { 0.0, 16.0, 67, 90, 2 } }, { { 0.0, true } }),
              nullptr);
    head.play();
    runBlock(p, &head, kBlock);
    ASSERT_TRUE(p.sounding[60] && p.sounding[67] && p.pedalDown);

    std::vector<juce::uint8> sysex(6000, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    const auto bypassed = [&](const MidiIn& in)
    {
        juce::AudioBuffer<float> audio(2, kBlock);
        juce::MidiBuffer midi(in.buffer);
        p.processBlockBypassed(audio, midi);
        head.advance(kBlock, kRate);
        return events(midi);
    };
    const auto in = [&] { return MidiIn().on(72, 100, 3).add(sysex, 10).add({ 0xE0, 0, 64 }, 20); };

    // The first bypassed block: the pedal and both notes released at 0, then
    // what came in.
    const auto first = bypassed(in());
    ASSERT_EQ(first.size(), 6u);
    EXPECT_TRUE(first[0].isPedal() && first[0].data2() == 0 && first[0].offset == 0);
    EXPECT_TRUE(first[1].isNoteOff() && first[1].data1() == 60 && first[1].offset == 0);
    EXPECT_TRUE(first[2].isNoteOff() && first[2].data1() == 67 && first[2].offset == 0);
    const auto incoming = events(in().buffer);
    for (size_t i = 0; i < incoming.size(); ++i)
    {
        EXPECT_EQ(first[3 + i].bytes, incoming[i].bytes);
        EXPECT_EQ(first[3 + i].offset, incoming[i].offset);
    }
    // Later bypassed blocks pass it on untouched and release nothing more.
    const auto second = bypassed(MidiIn().off(72, 5).add(sysex, 6));
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(second[0].isNoteOff() && second[0].data1() == 72);
    EXPECT_EQ(second[1].bytes, sysex);

    // Back from bypass, the held notes are not restarted (they began before),
    // and a key pressed in the bypass gets its note-off through.
    bypassed(MidiIn().on(74, 100, 0));
    const auto back = runBlock(p, &head, kBlock, MidiIn().off(74, 9).buffer);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0].isNoteOff() && back[0].data1() == 74);
}
