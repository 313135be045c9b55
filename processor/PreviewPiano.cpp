#include "PreviewPiano.h"

#include <algorithm>
#include <cmath>

namespace PreviewPiano
{
const std::array<Partial, Voice::kPartials> kPartialTable = { {
    { 1.0, 1.0f, false, 1.0 },
    { 2.0 * 1.0004, 0.42f, true, 1.8 },
    { 3.0 * 1.0016, 0.22f, true, 2.6 },
    { 4.0 * 1.0036, 0.12f, true, 3.4 },
    { 5.0 * 1.0064, 0.06f, true, 4.2 },
    { 6.0 * 1.01, 0.03f, true, 5.0 },
} };

namespace
{
constexpr double kTwoPi = 2.0 * juce::MathConstants<double>::pi;
constexpr int kReferenceNote = 69; // A 440
constexpr double kReferenceHz = 440.0;
// The decay time halves every 18 semitones above this note, from the longest.
constexpr int kLongestDecayNote = 36;
constexpr double kDecayHalvingSemitones = 18.0;
constexpr float kBrightnessPerVelocity = 0.65f, kBrightnessFloor = 0.35f;
} // namespace

juce::SynthesiserVoice* Synth::findVoiceToSteal(juce::SynthesiserSound* sound, int, int note) const
{
    // Called with the synthesiser's lock held, from its note-on.
    const int count = getNumVoices();
    juce::SynthesiserVoice* low = nullptr;  // lowest held (not released) note
    juce::SynthesiserVoice* high = nullptr; // highest held note
    for (int i = 0; i < count; ++i)
    {
        auto* v = getVoice(i);
        if (v == nullptr || ! v->canPlaySound(sound) || v->isPlayingButReleased())
            continue;
        const int playing = v->getCurrentlyPlayingNote();
        if (low == nullptr || playing < low->getCurrentlyPlayingNote())
            low = v;
        if (high == nullptr || playing > high->getCurrentlyPlayingNote())
            high = v;
    }
    if (high == low)
        high = nullptr; // a single held note: only it is spared

    enum class Choice
    {
        sameNote,
        released,
        keyUp,
        any
    };
    auto oldest = [&](Choice choice) -> juce::SynthesiserVoice*
    {
        juce::SynthesiserVoice* best = nullptr;
        for (int i = 0; i < count; ++i)
        {
            auto* v = getVoice(i);
            if (v == nullptr || ! v->canPlaySound(sound))
                continue;
            const bool spared = v == low || v == high;
            bool fits = false;
            switch (choice)
            {
                case Choice::sameNote: fits = v->getCurrentlyPlayingNote() == note; break;
                case Choice::released: fits = ! spared && v->isPlayingButReleased(); break;
                case Choice::keyUp: fits = ! spared && ! v->isKeyDown(); break;
                case Choice::any: fits = ! spared; break;
            }
            if (fits && (best == nullptr || v->wasStartedBefore(*best)))
                best = v;
        }
        return best;
    };

    for (auto choice : { Choice::sameNote, Choice::released, Choice::keyUp, Choice::any })
        if (auto* v = oldest(choice))
            return v;
    // Only the spared notes are left: the high one goes, so the bass stays.
    return high != nullptr ? high : low;
}

bool Sound::appliesToNote(int) { return true; }
bool Sound::appliesToChannel(int) { return true; }

bool Voice::canPlaySound(juce::SynthesiserSound* sound) { return dynamic_cast<Sound*>(sound) != nullptr; }

void Voice::startNote(int note, float vel, juce::SynthesiserSound*, int)
{
    frequency = kReferenceHz * std::pow(2.0, (note - kReferenceNote) / 12.0);
    velocity = vel;
    phases.fill(0.0);
    elapsed = 0.0;
    releasing = false;
    releaseLevel = 1.0f;
    decayTime = std::clamp(kMaxDecaySeconds * std::pow(2.0, -(note - kLongestDecayNote) / kDecayHalvingSemitones),
                           kMinDecaySeconds, kMaxDecaySeconds);
    brightness = kBrightnessPerVelocity * velocity + kBrightnessFloor;
}

void Voice::stopNote(float, bool allowTailOff)
{
    if (allowTailOff)
        releasing = true;
    else
        clearCurrentNote();
}

void Voice::pitchWheelMoved(int) {}
void Voice::controllerMoved(int, int) {}

void Voice::renderNextBlock(juce::AudioBuffer<float>& out, int startSample, int numSamples)
{
    const double rate = getSampleRate();
    if (! isVoiceActive() || numSamples <= 0 || ! (rate > 0.0))
        return;

    const double dt = 1.0 / rate;
    const double releaseFactor = std::exp(-dt / kReleaseSeconds);
    const double limit = kPartialLimit * rate;

    // Each partial is a decaying phasor: its imaginary part is the partial's
    // sine times its level and decay envelope, and one complex multiplication
    // per sample turns it by the partial's phase step and decays it by one
    // sample. It starts from the stored phase and elapsed time at every
    // block, so rounding cannot build up. Partials above the limit stay zero.
    std::array<double, kPartials> re {}, im {}, turnRe {}, turnIm {}, step {};
    for (int k = 0; k < kPartials; ++k)
    {
        const auto& partial = kPartialTable[(size_t) k];
        const double hz = frequency * partial.ratio;
        if (! (hz <= limit))
            break; // the frequencies rise with k: the rest are above it too
        const float level = partial.scaledByBrightness ? partial.level * brightness : partial.level;
        const double amplitude = level * std::exp(-partial.decay * elapsed / decayTime);
        const double decayPerSample = std::exp(-partial.decay * dt / decayTime);
        step[(size_t) k] = kTwoPi * hz * dt;
        re[(size_t) k] = amplitude * std::cos(phases[(size_t) k]);
        im[(size_t) k] = amplitude * std::sin(phases[(size_t) k]);
        turnRe[(size_t) k] = decayPerSample * std::cos(step[(size_t) k]);
        turnIm[(size_t) k] = decayPerSample * std::sin(step[(size_t) k]);
    }

    const int channels = out.getNumChannels();
    auto* const* data = out.getArrayOfWritePointers();
    const float gain = velocity * kOutputLevel;
    int rendered = 0;
    for (; rendered < numSamples; ++rendered)
    {
        float sum = 0.0f;
        for (size_t k = 0; k < (size_t) kPartials; ++k)
        {
            sum += (float) im[k];
            const double r = re[k] * turnRe[k] - im[k] * turnIm[k];
            im[k] = re[k] * turnIm[k] + im[k] * turnRe[k];
            re[k] = r;
        }

        if (releasing)
        {
            releaseLevel = (float) (releaseLevel * releaseFactor);
            if (releaseLevel < kReleaseEnd)
            {
                clearCurrentNote();
                break;
            }
        }

        const float attack = (float) std::min(elapsed / kAttackSeconds, 1.0);
        const float value = sum * attack * releaseLevel * gain;
        for (int c = 0; c < channels; ++c)
            data[c][startSample + rendered] += value;
        elapsed += dt;
    }

    // The phases move on by the samples rendered (the sample that freed the
    // voice included), as the partials did.
    const int advanced = std::min(rendered + 1, numSamples);
    for (size_t k = 0; k < (size_t) kPartials; ++k)
        if (step[k] > 0.0)
            phases[k] = std::fmod(phases[k] + advanced * step[k], kTwoPi);
}
} // namespace PreviewPiano
