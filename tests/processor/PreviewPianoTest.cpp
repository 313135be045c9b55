// The preview piano measured on the audio it renders: pitch, decay, partials,
// attack, release, velocity and voice stealing, and its agreement with the
// voice's formula written out term by term.
#include "PreviewPiano.h"
#include "PianoFormula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

namespace
{
constexpr double kPi = juce::MathConstants<double>::pi;

double noteHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }
double expectedDecay(int note) { return std::clamp(9.0 * std::pow(2.0, -(note - 36) / 18.0), 0.6, 9.0); }

struct Key
{
    int note;
    float velocity; // 0: released
};

// The piano as the processor builds it, rendering mono blocks and keeping all it rendered.
struct Piano
{
    PreviewPiano::Synth synth;
    double rate;
    std::vector<float> out;

    explicit Piano(double sampleRate, int voices = 24) : rate(sampleRate)
    {
        for (int i = 0; i < voices; ++i)
            synth.addVoice(new PreviewPiano::Voice());
        synth.addSound(new PreviewPiano::Sound());
        synth.setCurrentPlaybackSampleRate(rate);
    }

    // One block; the keys go down (velocity above 0) or up at its first
    // sample, with their velocities as they are (MIDI bytes could not say 0.5).
    void render(int numSamples, const std::vector<Key>& keys = {})
    {
        for (const auto& k : keys)
        {
            if (k.velocity > 0.0f)
                synth.noteOn(1, k.note, k.velocity);
            else
                synth.noteOff(1, k.note, 0.0f, true);
        }
        juce::AudioBuffer<float> audio(1, numSamples);
        audio.clear();
        synth.renderNextBlock(audio, juce::MidiBuffer(), 0, numSamples);
        out.insert(out.end(), audio.getReadPointer(0), audio.getReadPointer(0) + numSamples);
    }

    void renderSeconds(double seconds, int block = 512)
    {
        const int total = (int) std::lround(seconds * rate);
        for (int done = 0; done < total; done += block)
            render(std::min(block, total - done));
    }

    PreviewPiano::Voice& voice(int i) { return *static_cast<PreviewPiano::Voice*>(synth.getVoice(i)); }

    // Amplitude of the component at `hz` in the Hann-weighted stretch around `centre` seconds.
    double amplitudeAt(double hz, double centre, double width = 0.1) const
    {
        const int n = (int) (width * rate);
        const int first = (int) (centre * rate) - n / 2;
        std::complex<double> acc;
        double weights = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const int s = first + i;
            if (s < 0 || s >= (int) out.size())
                continue;
            const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / (n - 1));
            acc += w * (double) out[(size_t) s] * std::polar(1.0, -2.0 * kPi * hz * s / rate);
            weights += w;
        }
        return weights > 0.0 ? 2.0 * std::abs(acc) / weights : 0.0;
    }

    // Decay time constant of the component at `hz`, from two stretches `apart` seconds apart.
    double decayOf(double hz, double from, double apart, double width) const
    {
        return apart / std::log(amplitudeAt(hz, from, width) / amplitudeAt(hz, from + apart, width));
    }

    float peak(int from, int to) const
    {
        float p = 0.0f;
        for (int i = from; i < to; ++i)
            p = std::max(p, std::abs(out[(size_t) i]));
        return p;
    }
};

Key on(int note, float velocity = 1.0f) { return { note, velocity }; }
Key off(int note) { return { note, 0.0f }; }
} // namespace

TEST(PreviewPiano, Note69IsA440WithItsDecay)
{
    Piano piano(48000.0);
    piano.render(512, { on(69) });
    piano.renderSeconds(2.5);

    auto& v = piano.voice(0);
    EXPECT_DOUBLE_EQ(v.frequency, 440.0);
    EXPECT_FLOAT_EQ(v.brightness, 1.0f);
    EXPECT_NEAR(v.decayTime, 9.0 * std::pow(2.0, -33.0 / 18.0), 1e-12);
    EXPECT_NEAR(v.decayTime, 2.53, 0.005);

    // The strongest component is at 440 Hz, not a few hertz either side.
    const double at440 = piano.amplitudeAt(440.0, 0.5, 0.5);
    for (double hz : { 420.0, 430.0, 450.0, 460.0 })
        EXPECT_GT(at440, 20.0 * piano.amplitudeAt(hz, 0.5, 0.5)) << hz;
    // Full level of the fundamental: 0.16 at velocity 1, decayed by its envelope.
    EXPECT_NEAR(at440, 0.16 * std::exp(-0.5 / v.decayTime), 0.002);
    EXPECT_NEAR(piano.decayOf(440.0, 0.5, 1.5, 0.2), 2.53, 0.03);
}

TEST(PreviewPiano, DecayTimeLimits)
{
    struct Case
    {
        const char* name;
        int note;
        double decay;
        double apart; // seconds between the two measurements
    };
    const Case cases[] = {
        { "below the lowest decay note: 9 s", 24, 9.0, 2.0 },
        { "the lowest decay note: 9 s", 36, 9.0, 2.0 },
        { "18 semitones up: half", 54, 4.5, 1.5 },
        { "high: limited to 0.6 s", 120, 0.6, 0.5 },
        { "the top note: 0.6 s", 127, 0.6, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Piano piano(48000.0);
        piano.render(512, { on(c.note) });
        piano.renderSeconds(0.4 + c.apart + 0.2);
        EXPECT_NEAR(piano.voice(0).decayTime, c.decay, 1e-12);
        EXPECT_NEAR(piano.decayOf(noteHz(c.note), 0.3, c.apart, 0.2) / c.decay, 1.0, 0.02);
    }
}

TEST(PreviewPiano, PartialsAboveTheLimitAreLeftOut)
{
    struct Case
    {
        const char* name;
        double rate;
        int note;
        bool secondSounds;
    };
    // 0.45 x 44100 = 19845 Hz: note 123's second partial (19920 Hz) is above it,
    // note 122's (18803 Hz) is below; at 48 kHz (limit 21600 Hz) both sound.
    const Case cases[] = {
        { "44.1 kHz, note 122", 44100.0, 122, true },
        { "44.1 kHz, note 123: the fundamental alone", 44100.0, 123, false },
        { "48 kHz, note 123", 48000.0, 123, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Piano piano(c.rate);
        piano.render(512, { on(c.note) });
        piano.renderSeconds(0.3);
        const double f = noteHz(c.note);
        const double fundamental = piano.amplitudeAt(f, 0.15);
        const double second = piano.amplitudeAt(2.0 * f * 1.0004, 0.15);
        EXPECT_GT(fundamental, 0.1);
        if (c.secondSounds)
            EXPECT_NEAR(second / fundamental, 0.42 * std::exp(-0.8 * 0.15 / expectedDecay(c.note)), 0.01);
        else
            EXPECT_LT(second / fundamental, 1e-4);
    }
}

TEST(PreviewPiano, FirstSampleIsSilentAndTheAttackTakesTwoMilliseconds)
{
    // Note 93 (1760 Hz) repeats every 27 samples, so every quarter of the
    // 96-sample attack holds almost a period.
    Piano piano(48000.0);
    piano.render(512, { on(93) });
    EXPECT_EQ(piano.out[0], 0.0f);
    EXPECT_NE(piano.out[1], 0.0f);

    const float full = piano.peak(96, 192);
    EXPECT_GT(full, 0.1f);
    for (int quarter = 0; quarter < 4; ++quarter)
    {
        const float p = piano.peak(quarter * 24, (quarter + 1) * 24);
        EXPECT_LE(p, full * (quarter + 1) / 4.0f * 1.01f) << quarter;
        EXPECT_GE(p, 0.9f * full * quarter / 4.0f) << quarter;
    }
    EXPECT_GT(piano.peak(72, 96), 0.75f * full);
}

TEST(PreviewPiano, ReleaseFadesToMinus80DecibelsInAboutOnePointOneSeconds)
{
    Piano piano(48000.0);
    piano.render(512, { on(60) });
    piano.renderSeconds(0.3 - 512 / 48000.0);
    const int releasedAt = (int) piano.out.size();
    piano.render(512, { off(60) });
    EXPECT_TRUE(piano.voice(0).releasing);
    piano.renderSeconds(1.3);

    int last = releasedAt;
    for (int i = releasedAt; i < (int) piano.out.size(); ++i)
        if (piano.out[(size_t) i] != 0.0f)
            last = i;
    const double fade = (last - releasedAt) / 48000.0;
    EXPECT_NEAR(fade, std::log(1.0e4) * 0.12, 0.002);
    EXPECT_FALSE(piano.voice(0).isVoiceActive());

    // A 120 ms time constant, on top of the note's own decay.
    const double t0 = releasedAt / 48000.0 + 0.05;
    const double ratio = piano.amplitudeAt(noteHz(60), t0 + 0.12, 0.02) / piano.amplitudeAt(noteHz(60), t0, 0.02);
    EXPECT_NEAR(ratio, std::exp(-1.0) * std::exp(-0.12 / expectedDecay(60)), 0.01);
}

TEST(PreviewPiano, HalfVelocityHalvesTheOutputAndDimsTheUpperPartials)
{
    Piano loud(48000.0), soft(48000.0);
    loud.render(512, { on(57, 1.0f) });
    soft.render(512, { on(57, 0.5f) });
    loud.renderSeconds(0.5);
    soft.renderSeconds(0.5);
    EXPECT_FLOAT_EQ(soft.voice(0).brightness, 0.675f);
    EXPECT_FLOAT_EQ(soft.voice(0).velocity, 0.5f);

    const double f = noteHz(57);
    EXPECT_NEAR(soft.amplitudeAt(f, 0.3) / loud.amplitudeAt(f, 0.3), 0.5, 0.002);
    const double second = 2.0 * f * 1.0004;
    EXPECT_NEAR(soft.amplitudeAt(second, 0.3) / loud.amplitudeAt(second, 0.3), 0.5 * 0.675, 0.002);
}

TEST(PreviewPiano, TheTwentyFifthNoteStealsAVoice)
{
    // Twenty-four held notes a whole tone apart (36 to 82), then one more.
    Piano piano(48000.0);
    std::vector<Key> chord;
    for (int i = 0; i < 24; ++i)
        chord.push_back(on(36 + 2 * i));
    piano.render(4800, chord);
    piano.render(4800, { on(85) });
    piano.renderSeconds(0.6);

    std::vector<int> playing;
    for (int i = 0; i < 24; ++i)
        playing.push_back(piano.voice(i).getCurrentlyPlayingNote());
    EXPECT_EQ(std::count(playing.begin(), playing.end(), -1), 0);
    EXPECT_EQ(std::count(playing.begin(), playing.end(), 85), 1);
    // The oldest note goes, sparing the lowest and the highest held ones.
    EXPECT_EQ(std::count(playing.begin(), playing.end(), 38), 0);
    EXPECT_EQ(std::count(playing.begin(), playing.end(), 36), 1);
    EXPECT_EQ(std::count(playing.begin(), playing.end(), 82), 1);

    // Heard: the new note sounds, the stolen one has stopped, its neighbours ring on.
    const double after = 9600 / 48000.0 + 0.3;
    EXPECT_GT(piano.amplitudeAt(noteHz(85), after, 0.5), 0.05);
    EXPECT_LT(piano.amplitudeAt(noteHz(38), after, 0.5), 0.002);
    for (int neighbour : { 36, 40 })
        EXPECT_GT(piano.amplitudeAt(noteHz(neighbour), after, 0.5), 0.1) << neighbour;
}

TEST(PreviewPiano, StealsTheVoicesTheFrameworkWould)
{
    // The same random playing, pedal included, on our synthesiser and on the
    // framework's own with the same voices: every voice plays the same note.
    PreviewPiano::Synth ours;
    juce::Synthesiser theirs;
    for (auto* s : { (juce::Synthesiser*) &ours, &theirs })
    {
        for (int i = 0; i < 8; ++i)
            s->addVoice(new PreviewPiano::Voice());
        s->addSound(new PreviewPiano::Sound());
        s->setCurrentPlaybackSampleRate(48000.0);
    }
    std::mt19937 random(11);
    juce::AudioBuffer<float> audio(2, 256);
    for (int step = 0; step < 3000; ++step)
    {
        juce::MidiBuffer midi;
        const int kind = (int) (random() % 10);
        const int note = 40 + (int) (random() % 24);
        if (kind < 6)
            midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        else if (kind < 9)
            midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
        else
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, random() % 2 == 0 ? 127 : 0), 0);
        const int samples = 32 + (int) (random() % 4000);
        for (auto* s : { (juce::Synthesiser*) &ours, &theirs })
            for (int done = 0; done < samples; done += 256)
            {
                audio.clear();
                s->renderNextBlock(audio, done == 0 ? midi : juce::MidiBuffer(), 0, std::min(256, samples - done));
            }
        for (int v = 0; v < 8; ++v)
            ASSERT_EQ(ours.getVoice(v)->getCurrentlyPlayingNote(), theirs.getVoice(v)->getCurrentlyPlayingNote())
                << "step " << step << ", voice " << v;
    }
}

TEST(PreviewPiano, AgreesWithThePartialFormula)
{
    struct Case
    {
        const char* name;
        int note;
        float velocity;
        double rate;
        double seconds, releaseAfter;
        int block;
    };
    const Case cases[] = {
        { "A 440, full velocity", 69, 1.0f, 48000.0, 2.0, 1.0, 512 },
        { "low A, soft, odd blocks", 21, 0.3f, 48000.0, 2.0, 1.2, 37 },
        { "middle C at 44.1 kHz", 60, 0.8f, 44100.0, 2.0, 0.5, 441 },
        { "fundamental alone at 44.1 kHz", 123, 1.0f, 44100.0, 1.5, 0.7, 256 },
        { "top note at 96 kHz", 127, 0.6f, 96000.0, 1.0, 0.4, 1000 },
        { "barely touched", 84, 0.02f, 48000.0, 1.5, 0.5, 512 },
        { "held for twenty seconds", 36, 1.0f, 48000.0, 21.0, 20.0, 2048 },
    };
    double largest = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int length = (int) (c.seconds * c.rate);
        // The release lands on a block start, where the synthesiser stops the note.
        const int releaseAt = (int) (c.releaseAfter * c.rate) / c.block * c.block;
        const auto expected = qzvtest::pianoFormula(c.note, c.velocity, c.rate, length, releaseAt);

        Piano piano(c.rate, 1);
        for (int done = 0; done < length; done += c.block)
        {
            std::vector<Key> keys;
            if (done == 0)
                keys.push_back(on(c.note, c.velocity));
            if (done == releaseAt)
                keys.push_back(off(c.note));
            piano.render(std::min(c.block, length - done), keys);
        }
        ASSERT_EQ(piano.out.size(), expected.size());
        double worst = 0.0;
        for (size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, (double) std::abs(piano.out[i] - expected[i]));
        EXPECT_LE(worst, 1.0e-5);
        largest = std::max(largest, worst);
    }
    RecordProperty("largest_difference", juce::String(largest, 10).toStdString());
    std::printf("largest difference from the partial formula: %.3g\n", largest);
}
