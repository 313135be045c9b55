// The instrument build of the processor: its buses, its preparation and the
// output stage that sounds the MIDI (hosted instrument or preview piano, volume,
// reference and click). The MIDI-effect build defines these in fx/.
#include "VeskProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int kPianoVoices = 24;

// The click: when it sounds ("click_mode"), and its voice, a decaying sine
// with a shorter noise burst.
constexpr int kClickWhileRecording = 1;
constexpr int kClickAlways = 2;
constexpr double kClickToneDecay = 0.018; // seconds to 1/e
constexpr double kClickNoiseDecay = 0.002;
constexpr double kClickToneMix = 0.55;
constexpr double kClickNoiseMix = 0.25;
constexpr double kClickSilent = 1e-5; // below this a level is no longer rendered

bool approximatelyEqual(float a, float b)
{
    const float diff = std::abs(a - b);
    return diff <= std::numeric_limits<float>::min()
        || diff <= std::ldexp(1.0f, -23) * std::max(std::abs(a), std::abs(b));
}
} // namespace

juce::AudioProcessor::BusesProperties QzVeskProcessor::busLayout()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), false)
        .withInput("Contesto", juce::AudioChannelSet::mono(), false)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

const juce::String QzVeskProcessor::getName() const { return "Qz Vesk"; }
bool QzVeskProcessor::isMidiEffect() const { return false; }

void QzVeskProcessor::setUpOutput()
{
    for (int i = 0; i < kPianoVoices; ++i)
        piano.addVoice(new PreviewPiano::Voice());
    piano.addSound(new PreviewPiano::Sound());
}

void QzVeskProcessor::prepareToPlay(double rate, int blockSize)
{
    prepareLoop(rate);
    pianoMidi.ensureSize(kMidiBytes);
    instrumentSlot.prepare(sampleRate, blockSize);
    piano.setCurrentPlaybackSampleRate(sampleRate);
    sideChain.prepare(sampleRate);

    // No ramp runs after a preparation: the volume starts where it stands.
    // Limited so that an absurd rate cannot overflow the step count.
    outputGain.length = (int) std::min(std::floor(0.05 * sampleRate), (double) std::numeric_limits<int>::max());
    outputGain.current = outputGain.target = qzvp::dbToGain(volumeValue->load());
    outputGain.stepsLeft = 0;
    outputGain.step = 0.0f;
}

void QzVeskProcessor::releaseResources() { instrumentSlot.release(); }

qzv::Context QzVeskProcessor::sideChainContext() const { return sideChain.toContext(); }
void QzVeskProcessor::resetSideChain() { sideChain.reset(); }

void QzVeskProcessor::loadInstrument(const juce::PluginDescription& description, const juce::MemoryBlock& state)
{
    instrumentSlot.load(description, state,
                        [this, alive = std::weak_ptr<bool>(aliveToken)](bool, const juce::String&)
                        {
                            if (alive.lock() != nullptr)
                                sendChangeMessage();
                        });
    sendChangeMessage();
}

bool QzVeskProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    if (layout.outputBuses.isEmpty() || layout.outputBuses.getReference(0) != juce::AudioChannelSet::stereo())
        return false;
    for (const auto& in : layout.inputBuses)
        if (! in.isDisabled() && in != juce::AudioChannelSet::mono() && in != juce::AudioChannelSet::stereo())
            return false;
    return true;
}

void QzVeskProcessor::renderOutput(juce::AudioBuffer<float>& audio, int n, const Transport& t, RecordState phase,
                                   double end, double samplesPerBeat)
{
    // The side-chain is heard before the buffer becomes the output.
    feedSideChain(audio, n);

    // The hosted instrument, or the preview piano when none is hosted or loading.
    audio.clear();
    instrumentMidi.clear();
    for (const auto m : generatedMidi)
        if (m.samplePosition >= 0 && m.samplePosition < n)
            addIfRoom(instrumentMidi, m.data, m.numBytes, m.samplePosition);
    const int mainOutputs = getBus(false, 0) != nullptr ? getBus(false, 0)->getNumberOfChannels() : 0;
    const auto hosted = instrumentSlot.renderInto(audio, mainOutputs, instrumentMidi, n);
    const bool pianoIsOutput = hosted == qzl::InstrumentSlot::Render::empty && ! instrumentSlot.loading.load();
    if (pianoIsOutput)
    {
        // Voices left sounding while an instrument loaded or was hosted are
        // stale: what released them never reached the piano.
        if (! pianoWasOutput)
            piano.allNotesOff(0, false);
        renderPreviewPiano(audio, n);
    }
    pianoWasOutput = pianoIsOutput;
    applyVolume(audio, n);
    // The reference and the click come after the volume: "volume" leaves them alone.
    playReference(audio, t.start, t.bpm > 1.0 ? t.bpm : 1.0, t.playing, n);
    clickBlock(audio, n, t.playing, phase, t.start, end, samplesPerBeat);
}

// Whatever the piano holds when a bypass ends was never released there.
void QzVeskProcessor::bypassOutput() { pianoWasOutput = false; }

void QzVeskProcessor::applyVolume(juce::AudioBuffer<float>& audio, int numSamples)
{
    auto& g = outputGain;
    const float target = qzvp::dbToGain(volumeValue->load());
    if (! approximatelyEqual(target, g.target))
    {
        g.target = target;
        if (g.length < 1)
        {
            g.current = target;
            g.stepsLeft = 0;
        }
        else
        {
            g.stepsLeft = g.length;
            g.step = (target - g.current) / (float) g.length;
        }
    }

    int channels = 0;
    if (auto* out = getBus(false, 0))
        channels = std::min(out->getNumberOfChannels(), audio.getNumChannels());

    int i = 0;
    for (; i < numSamples && g.stepsLeft > 0; ++i)
    {
        --g.stepsLeft;
        g.current += g.step;
        if (g.stepsLeft == 0)
            g.current = g.target;
        for (int c = 0; c < channels; ++c)
            audio.getWritePointer(c)[i] *= g.current;
    }
    if (i < numSamples && channels > 0)
    {
        for (int c = 0; c < channels; ++c)
        {
            if (g.target == 0.0f)
                audio.clear(c, i, numSamples - i);
            else if (g.target != 1.0f)
                audio.applyGain(c, i, numSamples - i, g.target);
        }
    }
}

void QzVeskProcessor::clickBlock(juce::AudioBuffer<float>& audio, int numSamples, bool playing, RecordState phase,
                                 double start, double end, double samplesPerBeat)
{
    clickEvents.clear();
    const int mode = qzvp::roundedIndex(clickModeValue->load());
    const bool heard = mode == kClickAlways || (mode == kClickWhileRecording && (phase == armed || phase == recording));
    // Offline renders (a bounce) stay free of the click.
    if (playing && heard && ! isNonRealtime())
    {
        const double db = clickVolValue->load();
        ClickEvents::Settings settings;
        settings.beats = qzvp::roundedIndex(clickBeatsValue->load());
        settings.subdivision = qzvp::roundedIndex(clickSubValue->load());
        settings.gain = qzvp::dbToGain(db);
        settings.quartersPerBar = quartersPerBar.load();
        clickEvents.build(settings, start, end, samplesPerBeat, numSamples);
    }
    // A tail still sounding finishes even after a stop or with the click off.
    if (! clickEvents.empty() || clickToneLevel >= kClickSilent || clickNoiseLevel >= kClickSilent)
        renderClick(audio, numSamples);
}

void QzVeskProcessor::renderClick(juce::AudioBuffer<float>& audio, int numSamples)
{
    int channels = 0;
    if (auto* out = getBus(false, 0))
        channels = std::min(out->getNumberOfChannels(), audio.getNumChannels());

    const double dt = 1.0 / sampleRate;
    const double toneFactor = std::exp(-dt / kClickToneDecay);
    const double noiseFactor = std::exp(-dt / kClickNoiseDecay);

    const auto* next = clickEvents.begin();
    for (int i = 0; i < numSamples; ++i)
    {
        // A later event at the same sample overrides an earlier one.
        for (; next != clickEvents.end() && next->offset <= i; ++next)
            if (next->offset == i)
            {
                clickFrequency = next->frequency;
                clickToneLevel = clickNoiseLevel = next->amplitude;
                clickPhase = 0.0;
            }
        if (clickToneLevel < kClickSilent && clickNoiseLevel < kClickSilent)
            continue;

        const double u = clickRandom.nextFloat();
        const auto s = (float) (std::sin(clickPhase) * clickToneLevel * kClickToneMix
                                + (2.0 * u - 1.0) * clickNoiseLevel * kClickNoiseMix);
        clickPhase += clickFrequency * juce::MathConstants<double>::twoPi * dt; // never wrapped
        clickToneLevel *= toneFactor;
        clickNoiseLevel *= noiseFactor;
        for (int c = 0; c < channels; ++c)
            audio.getWritePointer(c)[i] += s;
    }
}
