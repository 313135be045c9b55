// MIDI files: the arrangement or the take written as a one-track file in the
// temporary "Qz Vesk" folder, and a file read back as a new take.
#include "FileWriting.h"
#include "TextReading.h"
#include "VeskProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
struct MidiFileLimits
{
    static constexpr int ticksPerQuarter = 960;
    // Status bytes on channel 1.
    static constexpr juce::uint8 noteOn = 0x90, noteOff = 0x80, controller = 0xB0;
    static constexpr int pedalController = 64;
    // A delta time is a variable-length number of at most four bytes (28 bits);
    // no tick may lie beyond it, or readers lose their place in the track.
    static constexpr int lastTick = (1 << 28) - 1;
    static constexpr int streamBuffer = 16384;
    // Far above any played theme (a full take is about 130 KB); the reader keeps
    // the whole file and one object per event in memory.
    static constexpr juce::int64 maxFileBytes = 8 * 1024 * 1024;
    static constexpr const char* folderName = "Qz Vesk";
};

using L = MidiFileLimits;

// Ticks from the bar origin, whole and within the file's range: a negative
// tick would turn the writer's delta into a shift of every later event.
int toTick(double ticks)
{
    if (! (ticks > 0.0))
        return 0; // negative, zero or not a number
    if (ticks >= (double) L::lastTick)
        return L::lastTick;
    return juce::roundToInt(ticks);
}

// One channel event on channel 1, kept small while it is sorted.
struct FileEvent
{
    int tick;
    double time; // the tick before rounding: the order within one tick
    bool noteOff;
    juce::uint8 status, data1, data2;
};

// The tick as a real number; its whole tick stands in where the number is
// beyond the file's range or not a number.
double timeOf(double ticks, int tick)
{
    return ticks < (double) L::lastTick && std::isfinite(ticks) ? ticks : (double) tick;
}

juce::MidiMessageSequence exportSequence(const std::vector<qzv::Note>& notes, const std::vector<qzv::Pedal>& pedals,
                                         double quartersPerBar)
{
    const double barLength = quartersPerBar >= 1.0 ? quartersPerBar : 1.0; // also when not a number
    double earliest = 1e300;
    for (const auto& n : notes)
        if (std::isfinite(n.start))
            earliest = std::min(earliest, n.start);
    if (earliest == 1e300)
        earliest = 0.0;
    const double barStart = std::floor(earliest / barLength) * barLength;

    std::vector<FileEvent> events;
    events.reserve(notes.size() * 2 + pedals.size());
    for (const auto& n : notes)
    {
        const int pitch = n.pitch & 0x7F;
        const auto velocity = (juce::uint8) juce::jlimit(1, 127, n.velocity);
        const double onTicks = (n.start - barStart) * L::ticksPerQuarter;
        const double offTicks = (n.end - barStart) * L::ticksPerQuarter;
        const int on = toTick(onTicks);
        int off = toTick(offTicks);
        double offTime = timeOf(offTicks, off);
        // An off on the on's own tick would be read back before it and pair
        // with the next note of that pitch: keep it one tick later at least.
        if (off <= on)
        {
            off = std::min(on + 1, L::lastTick);
            offTime = (double) off;
        }
        events.push_back({ on, timeOf(onTicks, on), false, L::noteOn, (juce::uint8) pitch, velocity });
        events.push_back({ off, offTime, true, L::noteOff, (juce::uint8) pitch, 0 });
    }
    for (const auto& p : pedals)
        if (p.time >= barStart)
        {
            const double ticks = (p.time - barStart) * L::ticksPerQuarter;
            const int tick = toTick(ticks);
            events.push_back({ tick, timeOf(ticks, tick), false, L::controller, (juce::uint8) L::pedalController,
                               (juce::uint8)(p.down ? 127 : 0) });
        }

    // Events follow their unrounded times, as the sequence would sort them. A
    // take need not be sorted by time and hosts pair notes in file order, so
    // within one whole tick every note-off goes before the note-ons and pedal
    // changes.
    std::stable_sort(events.begin(), events.end(),
                     [](const FileEvent& a, const FileEvent& b)
                     {
                         if (a.tick != b.tick)
                             return a.tick < b.tick;
                         if (a.noteOff != b.noteOff)
                             return a.noteOff;
                         return a.time < b.time;
                     });

    juce::MidiMessageSequence sequence;
    for (const auto& e : events)
        sequence.addEvent(juce::MidiMessage(e.status, e.data1, e.data2, (double) e.tick));
    sequence.updateMatchedPairs();
    sequence.sort();
    return sequence;
}

bool writeMidi(const juce::File& file, const juce::MidiFile& midi)
{
    juce::FileOutputStream out(file, L::streamBuffer);
    if (! out.openedOk() || ! midi.writeTo(out, 1))
        return false;
    out.flush();
    return out.getStatus().wasOk();
}

// Notes of one track: each note-on with a velocity pairs with the next note-off
// of its channel and pitch, or ends where that key is struck again; the file's
// own reader has already put note-offs first at equal ticks.
void readTrack(const juce::MidiMessageSequence& track, double ticksPerBeat, std::vector<qzv::Note>& notes,
               std::vector<qzv::Pedal>& pedals)
{
    constexpr int none = -1;
    std::array<std::array<int, 128>, 16> open;
    for (auto& channel : open)
        channel.fill(none);
    const std::size_t first = notes.size();
    std::vector<bool> closed;

    for (const auto* holder : track)
    {
        const auto& m = holder->message;
        const double time = m.getTimeStamp() / ticksPerBeat;
        if (m.isController())
        {
            if (m.getControllerNumber() == L::pedalController)
                pedals.push_back({ time, m.getControllerValue() >= 64 });
            continue;
        }
        const bool noteOn = m.isNoteOn();
        if (! noteOn && ! m.isNoteOff())
            continue;
        // Damaged files carry data bytes of 128 and more: such a key is no pitch.
        const int pitch = m.getNoteNumber();
        if (pitch > 127)
            continue;
        int& slot = open[(std::size_t)(m.getChannel() - 1)][(std::size_t) pitch];
        if (slot != none)
        {
            notes[(std::size_t) slot].end = time;
            closed[(std::size_t) slot - first] = true;
            slot = none;
        }
        if (noteOn)
        {
            slot = (int) notes.size();
            notes.push_back({ time, time, pitch, juce::jlimit(1, 127, (int) m.getVelocity()), 0 });
            closed.push_back(false);
        }
    }

    // Note-ons that no note-off follows are not notes.
    std::size_t kept = first;
    for (std::size_t i = first; i < notes.size(); ++i)
        if (closed[i - first])
            notes[kept++] = notes[i];
    notes.resize(kept);
}
} // namespace

juce::File QzVeskProcessor::writeMidiFile(bool arranged) const
{
    const auto& notes = arranged ? result.notes : quantisedTake;
    std::vector<qzv::Pedal> playedPedals;
    if (! arranged)
    {
        const juce::ScopedLock held(stateLock);
        playedPedals = takePedals;
    }
    const auto& pedals = arranged ? result.pedals : playedPedals;
    if (notes.empty())
        return {};

    // Only ever a real folder: a link planted under the shared temporary folder
    // would send the file somewhere else.
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(L::folderName);
    if (folder.isSymbolicLink() || ! folder.createDirectory().wasOk() || ! folder.isDirectory())
        return {};

    const juce::String title = arranged ? juce::String("Qz Vesk - ")
            + qzv::styleName(juce::roundToInt(parameters.getRawParameterValue(qzvp::id::style)->load()))
                                        : juce::String("Qz Vesk - originale");
    const auto file = folder.getChildFile(juce::File::createLegalFileName(title) + ".mid");
    if (! file.deleteFile())
        return {};

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(L::ticksPerQuarter);
    midi.addTrack(exportSequence(notes, pedals, quartersPerBar.load()));
    if (! qzvp::writeThroughSibling(file, [&midi](const juce::File& sibling) { return writeMidi(sibling, midi); }))
        return {};
    return file;
}

void QzVeskProcessor::loadTakeFromMidiFile(const juce::File& file)
{
    juce::MemoryBlock data;
    if (! qzvp::readRegularFile(file, (std::size_t) L::maxFileBytes, data))
        return;
    juce::MemoryInputStream bytes(data, false);
    juce::MidiFile midi;
    // Note-offs are paired below, in one pass per track.
    if (! midi.readFrom(bytes, false))
        return;

    const short timeFormat = midi.getTimeFormat();
    const double ticksPerBeat = timeFormat > 0 ? (double) timeFormat : (double) L::ticksPerQuarter;

    std::vector<qzv::Note> notes;
    std::vector<qzv::Pedal> pedals;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        readTrack(*midi.getTrack(t), ticksPerBeat, notes, pedals);
    if (notes.empty())
        return;

    // A take holds as many notes as a recording could. Pedal changes are not
    // limited: a file keeps every controller value a continuous pedal sent,
    // where a recording keeps only the presses and releases.
    if (notes.size() > (std::size_t) kMaxNotes)
        notes.resize((std::size_t) kMaxNotes);
    std::stable_sort(pedals.begin(), pedals.end(),
                     [](const qzv::Pedal& a, const qzv::Pedal& b) { return a.time < b.time; });

    {
        const juce::ScopedLock held(stateLock);
        rawTake.swap(notes);
        takePedals.swap(pedals);
    }
    reprocessPending = true;
}
