// Qz Vesk FX as a VST3 plug-in in a host: this program is the host. It loads the
// built bundle with the framework's VST3 hosting, checks what the plug-in
// declares (name, MIDI effect with no buses, the thirty parameters), shows its
// window and arms REC there as a user clicks, records a theme with its own play
// head, stops, plays again and compares the MIDI that comes out with the
// arrangement the processor makes of the same take directly.
// Usage: vst3_host <bundle.vst3>   (on a display; xdotool does the click)
#include "../support/MessagePump.h"
#include "VeskProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kBpm = 120.0;
constexpr double kSamplesPerBeat = kRate * 60.0 / kBpm;
// Where REC sits in the editor: its centre.
constexpr int kRecX = 16 + 50, kRecY = 76 + 17;

int failures = 0;

void check(bool ok, const juce::String& what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.toRawUTF8());
    std::fflush(stdout);
    if (! ok)
        ++failures;
}

struct PlayHead : juce::AudioPlayHead
{
    double beat = 0.0;
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setPpqPosition(beat);
        p.setBpm(kBpm);
        p.setTimeSignature(TimeSignature { 4, 4 });
        p.setIsPlaying(playing);
        return p;
    }
};

struct Sent
{
    juce::int64 frame;
    juce::MidiMessage message;
};

// Four bars: a four-note chord held through each bar, a melody note on each beat.
std::vector<qzv::Note> theme()
{
    std::vector<qzv::Note> notes;
    const int roots[] = { 60, 65, 67, 60 };
    for (int bar = 0; bar < 4; ++bar)
    {
        for (int interval : { 0, 4, 7, 10 })
            notes.push_back({ bar * 4.0, bar * 4.0 + 3.5, roots[bar] - 12 + interval, 70, 0 });
        const int steps[] = { 0, 2, 4, 7 };
        for (int beat = 0; beat < 4; ++beat)
            notes.push_back({ bar * 4.0 + beat, bar * 4.0 + beat + 0.9, roots[bar] + 12 + steps[beat], 90, 0 });
    }
    return notes;
}

juce::int64 frameOf(double beat) { return juce::roundToInt(beat * kSamplesPerBeat); }

// Plays blocks from frame 0 for the given number of beats, feeding the events
// that fall into each block, and returns what came out with its frames.
std::vector<Sent> roll(juce::AudioPluginInstance& plugin, PlayHead& head, const std::vector<Sent>& input, double beats)
{
    std::vector<Sent> out;
    juce::AudioBuffer<float> audio(std::max(1, plugin.getTotalNumOutputChannels()), kBlock);
    head.playing = true;
    const juce::int64 end = frameOf(beats);
    for (juce::int64 start = 0; start < end; start += kBlock)
    {
        head.beat = (double) start / kSamplesPerBeat;
        juce::MidiBuffer midi;
        for (const auto& e : input)
            if (e.frame >= start && e.frame < start + kBlock)
                midi.addEvent(e.message, (int) (e.frame - start));
        audio.clear();
        plugin.processBlock(audio, midi);
        for (const auto m : midi)
            out.push_back({ start + m.samplePosition, m.getMessage() });
    }
    // Two stopped blocks: the host's transport has stopped.
    head.playing = false;
    for (int i = 0; i < 2; ++i)
    {
        juce::MidiBuffer midi;
        audio.clear();
        plugin.processBlock(audio, midi);
    }
    return out;
}

// The arrangement of the take as the plug-in records it: a note joins the take
// when its note-off arrives, note-offs at one instant in the order sent.
std::vector<QzVeskProcessor::Ev> reference(std::vector<qzv::Note> take)
{
    std::stable_sort(take.begin(), take.end(),
                     [](const qzv::Note& a, const qzv::Note& b) {
                         return frameOf(a.end) < frameOf(b.end)
                             || (frameOf(a.end) == frameOf(b.end) && a.pitch < b.pitch);
                     });
    QzVeskProcessor processor;
    processor.prepareToPlay(kRate, kBlock);
    processor.rawTake = take;
    processor.reprocess();
    return processor.pendingArranged != nullptr ? *processor.pendingArranged : std::vector<QzVeskProcessor::Ev> {};
}

bool same(const QzVeskProcessor::Ev& e, const juce::MidiMessage& m)
{
    if (m.getChannel() != 1)
        return false;
    if (e.pedal == 1)
        return m.isController() && m.getControllerNumber() == 64 && m.getControllerValue() == (e.value & 0x7F);
    if (e.on == 1)
        return m.isNoteOn() && m.getNoteNumber() == e.pitch && m.getVelocity() == e.value;
    return m.isNoteOff() && m.getNoteNumber() == e.pitch;
}

void compare(const std::vector<QzVeskProcessor::Ev>& expected, std::vector<Sent> got, double endBeat)
{
    int wanted = 0, missed = 0;
    for (const auto& e : expected)
    {
        if (e.time < 0.0 || e.time >= endBeat)
            continue;
        ++wanted;
        const auto frame = frameOf(e.time);
        auto best = got.end();
        for (auto it = got.begin(); it != got.end(); ++it)
            if (same(e, it->message) && std::abs(it->frame - frame) <= kBlock
                && (best == got.end() || std::abs(it->frame - frame) < std::abs(best->frame - frame)))
                best = it;
        if (best == got.end())
        {
            if (++missed <= 5)
                std::printf("  missing at beat %.4f: on %d pitch %d value %d pedal %d\n", e.time, e.on, e.pitch,
                            e.value, e.pedal);
        }
        else
        {
            got.erase(best);
        }
    }
    int extraNotes = 0;
    for (const auto& s : got)
        if (s.message.isNoteOn())
            ++extraNotes;
    check(wanted > 0, "the arrangement holds events (" + juce::String(wanted) + ")");
    check(missed == 0,
          juce::String(wanted - missed) + " of " + juce::String(wanted) + " arranged events came out within one block");
    check(extraNotes == 0, juce::String(extraNotes) + " notes came out that the arrangement does not hold");
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::printf("usage: vst3_host <bundle.vst3>\n");
        return 2;
    }
    // A window without a window manager draws some X errors the framework can live with.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    juce::ScopedJuceInitialiser_GUI framework;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]).getFullPathName());
    if (types.size() != 1)
    {
        check(false, "the bundle holds one plug-in");
        return 1;
    }
    check(types[0]->name == "Qz Vesk FX", "name " + types[0]->name);
    check(! types[0]->isInstrument, "not an instrument");

    juce::String error;
    auto plugin = format.createInstanceFromDescription(*types[0], kRate, kBlock, error);
    if (plugin == nullptr)
    {
        check(false, "loads: " + error);
        return 1;
    }
    check(plugin->getBusCount(true) == 0 && plugin->getBusCount(false) == 0, "no audio buses");
    check(plugin->acceptsMidi() && plugin->producesMidi(), "MIDI in and out");
    const auto& params = plugin->getParameters();
    check(params.size() >= 30 && params[0]->getName(100) == "Stile" && params[29]->getName(100) == "Volume click",
          "the thirty parameters first");

    PlayHead head;
    plugin->setPlayHead(&head);
    plugin->prepareToPlay(kRate, kBlock);

    // The plug-in's window, as a host shows it; REC is clicked there.
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    if (editor == nullptr)
    {
        check(false, "the plug-in has a window");
        return 1;
    }
    editor->setTopLeftPosition(0, 0);
    editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    editor->setVisible(true);
    qzvtest::pumpFor(1500);
    auto* peer = editor->getPeer();
    if (peer == nullptr)
    {
        check(false, "the window is on the desktop");
        return 1;
    }
    const auto window = juce::String((juce::pointer_sized_uint) peer->getNativeHandle());
    juce::ChildProcess click;
    const bool started = click.start(juce::StringArray { "xdotool", "mousemove", "--window", window,
                                                         juce::String(kRecX), juce::String(kRecY), "click", "1" });
    for (int i = 0; started && click.isRunning() && i < 100; ++i)
        qzvtest::pumpFor(50);
    check(started && click.getExitCode() == 0, "REC clicked in the plug-in's window");
    qzvtest::pumpFor(500);

    const auto notes = theme();
    std::vector<Sent> input;
    for (const auto& n : notes)
    {
        input.push_back({ frameOf(n.start), juce::MidiMessage::noteOn(1, n.pitch, (juce::uint8) n.velocity) });
        input.push_back({ frameOf(n.end), juce::MidiMessage::noteOff(1, n.pitch, (juce::uint8) 0) });
    }
    std::stable_sort(input.begin(), input.end(),
                     [](const Sent& a, const Sent& b)
                     {
                         return a.frame < b.frame
                             || (a.frame == b.frame && a.message.getRawData()[0] < b.message.getRawData()[0])
                             || (a.frame == b.frame && a.message.getRawData()[0] == b.message.getRawData()[0]
                                 && a.message.getNoteNumber() < b.message.getNoteNumber());
                     });

    roll(*plugin, head, input, 17.0);
    qzvtest::pumpFor(800); // the plug-in's timer takes the take over and arranges it

    const auto expected = reference(notes);
    double endBeat = 0.0;
    for (const auto& e : expected)
        endBeat = std::max(endBeat, e.time);
    endBeat += 1.0;
    compare(expected, roll(*plugin, head, {}, endBeat + 0.5), endBeat);

    editor.reset();
    plugin->releaseResources();
    plugin.reset();
    std::printf(failures == 0 ? "PASS\n" : "FAILED\n");
    return failures == 0 ? 0 : 1;
}
