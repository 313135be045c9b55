// MIDI files: what export puts into the file, read back by another program;
// import of files that other programs wrote; and damaged files handed to import.
#include "Parameters.h"
#include "ScopedTempDirectory.h"
#include "VeskProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>

using namespace qzvtest;

namespace
{
// Fixtures and the reader script are found from this compile-time path, so the tests do not depend
// on the directory they are started in.
const juce::File kTests { QZV_TESTS_DIR };

juce::File fixture(const char* name) { return kTests.getChildFile("fixtures/midi").getChildFile(name); }

// One event as the independent reader lists it.
struct Line
{
    // Counted from the start of the track, not from the event before: the wanted lists below go
    // 1440, 1920, 1920, 2880.
    int tick;
    std::string kind;
    int data1, data2;

    bool operator==(const Line& o) const
    {
        return tick == o.tick && kind == o.kind && data1 == o.data1 && data2 == o.data2;
    }
};

// Found by googletest when a comparison fails, so a mismatch shows as "1440 note_on 60 80" instead
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const Line& l)
{
    return os << l.tick << " " << l.kind << " " << l.data1 << " " << l.data2;
}

// What the reader script reported. The -1 defaults stand when the script could not be started or
// printed no header, so the header checks in the tests fail then instead of passing by chance.
struct ReadBack
{
    int type = -1, ticksPerBeat = -1, tracks = -1;
    std::vector<Line> events; // channel events, in file order
    std::vector<std::string> metas;
    // Runs parallel to `events`: entry i is the channel of event i, counted from 1. It is kept out
    // of `Line` so that the wanted lists need not repeat it.
    std::vector<int> channels;
};

// Reads a file with Debian's python3-mido through tests/support/midi_events.py.
ReadBack readBack(const juce::File& file)
{
    juce::ChildProcess reader;
    ReadBack r;
    const juce::StringArray command { "/usr/bin/python3",
                                      kTests.getChildFile("support/midi_events.py").getFullPathName(),
                                      file.getFullPathName() };
    if (! reader.start(command))
        return r;
    // The output is read to its end before the wait. The other way round, a script with more
    // output than the pipe holds would block on writing while this side waits for it to finish.
    std::istringstream out(reader.readAllProcessOutput().toStdString());
    reader.waitForProcessToFinish(10000);
    std::string word;
    // Parses by words, not by lines. "header" is followed by three numbers; any other leading word
    // is followed by tick, kind, channel and two data values. Meta events must carry the same five
    // fields, or the words after them would be read out of step.
    while (out >> word)
    {
        if (word == "header")
        {
            out >> r.type >> r.ticksPerBeat >> r.tracks;
            continue;
        }
        int tick, channel, d1, d2;
        std::string kind;
        out >> tick >> kind >> channel >> d1 >> d2;
        // rfind with position 0 can only match at the very start, so this is a prefix test. Metas
        // go to their own list, which keeps `events` and `channels` in step.
        if (kind.rfind("meta:", 0) == 0)
            r.metas.push_back(kind);
        else
        {
            r.events.push_back({ tick, kind, d1, d2 });
            r.channels.push_back(channel);
        }
    }
    return r;
}

Line on(int tick, int pitch, int velocity) { return { tick, "note_on", pitch, velocity }; }
Line off(int tick, int pitch) { return { tick, "note_off", pitch, 0 }; }
// The export writes only the two end values, 127 and 0. Values in between occur on import alone.
Line pedal(int tick, bool down) { return { tick, "control_change", 64, down ? 127 : 0 }; }

// `temp` is declared before `proc`, so it is built first and destroyed last: the processor lives
// entirely within the temporary directory's lifetime. Keep that order.
struct MidiFileTest : ::testing::Test
{
    ScopedTempDirectory temp;
    QzVeskProcessor proc;

    // Sets up what writeMidiFile(false) reads: the quantised take, not `rawTake`, plus the pedals
    // and the bar length in quarter notes. All three are overwritten on each call, so one
    // processor can serve many cases.
    juce::File exportTake(const std::vector<qzv::Note>& notes, const std::vector<qzv::Pedal>& pedals, double bar = 4.0)
    {
        proc.quartersPerBar = bar;
        proc.quantisedTake = notes;
        proc.takePedals = pedals;
        return proc.writeMidiFile(false);
    }

    juce::File folder() const { return temp.folder.getChildFile("Qz Vesk"); }

    // Gives the processor a take that is easy to recognise and clears the pending flag. After an
    // import, either the seed is still there with the flag clear, or it was replaced and the flag
    // is set.
    void seedTake()
    {
        proc.rawTake = { { 1.0, 2.0, 50, 60, 0 } };
        proc.takePedals = { { 1.5, true } };
        proc.reprocessPending = false;
    }

    // The counterpart of seedTake(): a refused import must leave notes, pedals and flag alone. The
    // ASSERTs on size guard the indexing, but they return only from this helper, so the caller
    // goes on with its next case.
    void expectSeededTake(const char* name)
    {
        ASSERT_EQ(proc.rawTake.size(), 1u) << name;
        EXPECT_EQ(proc.rawTake[0].pitch, 50) << name;
        ASSERT_EQ(proc.takePedals.size(), 1u) << name;
        EXPECT_FALSE(proc.reprocessPending.load()) << name;
    }

    // replaceWithData overwrites, so a name can be used again in a later case.
    juce::File writeBytes(const char* name, const void* data, size_t size)
    {
        auto f = temp.folder.getChildFile(name);
        f.replaceWithData(data, size);
        return f;
    }
};

// Compares index by index, so the order of the notes counts too. Role must be 0 on every note,
// whatever `want` says.
void expectNotes(const std::vector<qzv::Note>& got, const std::vector<qzv::Note>& want, const char* name)
{
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < got.size(); ++i)
    {
        SCOPED_TRACE(std::string(name) + " note " + std::to_string(i));
        EXPECT_NEAR(got[i].start, want[i].start, 1e-9);
        EXPECT_NEAR(got[i].end, want[i].end, 1e-9);
        EXPECT_EQ(got[i].pitch, want[i].pitch);
        EXPECT_EQ(got[i].velocity, want[i].velocity);
        EXPECT_EQ(got[i].role, 0);
    }
}

void expectPedals(const std::vector<qzv::Pedal>& got, const std::vector<qzv::Pedal>& want, const char* name)
{
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_NEAR(got[i].time, want[i].time, 1e-9) << name << " pedal " << i;
        EXPECT_EQ(got[i].down, want[i].down) << name << " pedal " << i;
    }
}
} // namespace

TEST_F(MidiFileTest, ExportedEventsAsAnotherReaderSeesThem)
{
    struct Case
    {
        const char* name;
        // Quarter notes per bar: 3/4 is 3.0 and 1/8 is 0.5.
        double bar;
        std::vector<qzv::Note> notes;
        std::vector<qzv::Pedal> pedals;
        std::vector<Line> want;
    };
    // The two short bars at the end show why the minimum of one quarter matters. For 3/16 with a
    // note at 2.9, whole quarters give origin 2 and tick 0.9 * 960 = 864; bars of 0.75 would give
    // origin 2.25 and tick 624. For 1/8 with a note at 2.75, the same minimum gives 720 instead of
    // 240.
    const Case cases[] = {
        { "4/4, notes from beat 5.5: tick 0 is beat 4",
          4.0,
          { { 5.5, 6.0, 60, 80, 0 }, { 6.0, 7.0, 64, 90, 0 } },
          {},
          { on(1440, 60, 80), off(1920, 60), on(1920, 64, 90), off(2880, 64) } },
        { "3/4, earliest 2.9: tick 0 is beat 0",
          3.0,
          { { 2.9, 3.5, 62, 100, 0 } },
          {},
          { on(2784, 62, 100), off(3360, 62) } },
        { "3/4, earliest 3.0: tick 0 is beat 3",
          3.0,
          { { 3.0, 3.5, 62, 100, 0 } },
          {},
          { on(0, 62, 100), off(480, 62) } },
        { "pedal before the bar start dropped, at it kept",
          4.0,
          { { 4.5, 5.0, 60, 80, 0 } },
          { { 3.9, true }, { 4.0, true }, { 5.0, false } },
          { pedal(0, true), on(480, 60, 80), off(960, 60), pedal(960, false) } },
        { "velocities limited to 1..127",
          4.0,
          { { 0.0, 1.0, 60, 0, 0 }, { 0.0, 1.0, 64, 200, 0 } },
          {},
          { on(0, 60, 1), on(0, 64, 127), off(960, 60), off(960, 64) } },
        { "a note of no length ends one tick after it starts",
          4.0,
          { { 1.0, 1.0, 60, 90, 0 }, { 2.0, 3.0, 60, 70, 0 } },
          {},
          { on(960, 60, 90), off(961, 60), on(1920, 60, 70), off(2880, 60) } },
        { "a take out of time order: the note-off first at one tick",
          4.0,
          { { 1.0, 2.0, 60, 90, 0 }, { 0.0, 1.0, 60, 80, 0 }, { 1.0, 1.5, 62, 70, 0 }, { 0.5, 1.0, 62, 60, 0 } },
          {},
          { on(0, 60, 80), on(480, 62, 60), off(960, 60), off(960, 62), on(960, 60, 90), on(960, 62, 70), off(1440, 62),
            off(1920, 60) } },
        { "a note ending before the bar origin moves no other event",
          4.0,
          { { 4.5, 3.5, 60, 90, 0 }, { 5.0, 6.0, 62, 90, 0 } },
          {},
          { on(480, 60, 90), off(481, 60), on(960, 62, 90), off(1920, 62) } },
        // Ticks 960.384 and 960.096 both round to 960; the earlier time goes first.
        { "within one tick the unrounded times set the order",
          4.0,
          { { 1.0004, 2.0, 60, 90, 0 }, { 1.0001, 2.0, 62, 80, 0 } },
          {},
          { on(960, 62, 80), on(960, 60, 90), off(1920, 60), off(1920, 62) } },
        { "a pedal change just before a note-on in its tick goes first",
          4.0,
          { { 1.0004, 2.0, 60, 90, 0 } },
          { { 1.0001, true } },
          { pedal(960, true), on(960, 60, 90), off(1920, 60) } },
        { "note-offs within one tick follow their unrounded times",
          4.0,
          { { 0.0, 2.0004, 60, 90, 0 }, { 0.0, 2.0001, 62, 80, 0 } },
          {},
          { on(0, 60, 90), on(0, 62, 80), off(1920, 62), off(1920, 60) } },
        // Ticks 960.576, 1440.672 and 1920.864: to the nearest tick, not down.
        { "tick fractions above a half round up",
          4.0,
          { { 1.0006, 2.0009, 60, 90, 0 } },
          { { 1.5007, true } },
          { on(961, 60, 90), pedal(1441, true), off(1921, 60) } },
        // Bars shorter than a quarter count as one quarter: tick 0 is a whole beat.
        { "1/8, earliest 2.75: tick 0 is beat 2",
          0.5,
          { { 2.75, 3.0, 60, 90, 0 } },
          {},
          { on(720, 60, 90), off(960, 60) } },
        { "3/16, earliest 2.9: tick 0 is beat 2",
          0.75,
          { { 2.9, 3.2, 60, 90, 0 } },
          {},
          { on(864, 60, 90), off(1152, 60) } },
    };
    for (const auto& c : cases)
    {
        const auto file = exportTake(c.notes, c.pedals, c.bar);
        ASSERT_TRUE(file.existsAsFile()) << c.name;
        const auto r = readBack(file);
        // These three read -1 if the script gave no header, so a broken reader shows up here
        // first.
        EXPECT_EQ(r.type, 1) << c.name;
        EXPECT_EQ(r.ticksPerBeat, 960) << c.name;
        EXPECT_EQ(r.tracks, 1) << c.name;
        // No tempo, time-signature or name: the track only ends.
        EXPECT_EQ(r.metas, std::vector<std::string> { "meta:end_of_track" }) << c.name;
        // A vector comparison in file order, so the order of events that share a tick is checked
        // as well as their ticks.
        EXPECT_EQ(r.events, c.want) << c.name;
        for (int channel : r.channels)
            EXPECT_EQ(channel, 1) << c.name;
    }
}

TEST_F(MidiFileTest, FileNamesAndPlace)
{
    // The style picks the name in the arranged file's name: 2 gives "Upper Structure" below.
    setPlain(proc, qzvp::id::style, 2.0f);
    // Filled in by hand, with no arranging run. writeMidiFile(true) takes its events from
    // `result`, writeMidiFile(false) from `quantisedTake`; the different pitches, 60 and 62, tell
    // the two sources apart.
    proc.result.notes = { { 0.0, 1.0, 60, 90, 1 } };
    proc.result.pedals = { { 0.0, true } };
    proc.quantisedTake = { { 0.0, 1.0, 62, 90, 0 } };

    const auto arranged = proc.writeMidiFile(true);
    const auto take = proc.writeMidiFile(false);
    EXPECT_EQ(arranged, folder().getChildFile("Qz Vesk - Upper Structure.mid"));
    EXPECT_EQ(take, folder().getChildFile("Qz Vesk - originale.mid"));
    // At one tick the note-on goes before the pedal change, as notes are added first.
    EXPECT_EQ(readBack(arranged).events, (std::vector<Line> { on(0, 60, 90), pedal(0, true), off(960, 60) }));

    // Writing again replaces the file and leaves nothing else behind.
    proc.quantisedTake = { { 0.0, 2.0, 65, 90, 0 } };
    // The same path comes back, and reading it shows only the new note: the old content is neither
    // appended to nor kept.
    EXPECT_EQ(proc.writeMidiFile(false), take);
    EXPECT_EQ(readBack(take).events, (std::vector<Line> { on(0, 65, 90), off(1920, 65) }));
    // Two exports, two files. The count is taken first without hidden files and then with them; if
    // only the second were above 2, a hidden temporary file would have been left.
    EXPECT_EQ(folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
              2);
    EXPECT_EQ(folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 2); // no hidden sibling
}

TEST_F(MidiFileTest, NothingToWriteOrNowhereToWriteGivesNoFile)
{
    // Pedal changes alone are never written.
    EXPECT_EQ(exportTake({}, { { 0.0, true } }), juce::File());
    // The empty juce::File reports the refusal, and this makes sure that no file was created on
    // the way to it.
    EXPECT_FALSE(folder().getChildFile("Qz Vesk - originale.mid").exists());

    // A folder where the file should be cannot be replaced: no file, nothing half-written.
    const auto blocked = folder().getChildFile("Qz Vesk - originale.mid");
    // create() also makes the missing parent folders, so the file's own path becomes a folder, and
    // one that is not empty.
    blocked.getChildFile("inside").create();
    EXPECT_EQ(exportTake({ { 0.0, 1.0, 60, 90, 0 } }, {}), juce::File());
    EXPECT_TRUE(blocked.isDirectory());
    // The count does not look into subfolders, so the 1 is the blocking folder itself. A temporary
    // file left beside it would make it 2.
    EXPECT_EQ(folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
    blocked.deleteRecursively();

    // A link in place of the "Qz Vesk" folder would send the file elsewhere.
    folder().deleteRecursively();
    const auto elsewhere = temp.folder.getChildFile("elsewhere");
    elsewhere.createDirectory();
    // The link is made at the path of the "Qz Vesk" folder and points to `elsewhere`, so the real
    // folder has to be gone by now. The ASSERT matters: without the link, the export below would
    // simply succeed in a new folder.
    ASSERT_TRUE(elsewhere.createSymbolicLink(folder(), true));
    EXPECT_EQ(exportTake({ { 0.0, 1.0, 60, 90, 0 } }, {}), juce::File());
    // Looks at the link's target: the export must not have written through it and then reported
    // failure.
    EXPECT_EQ(elsewhere.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 0);
}

TEST_F(MidiFileTest, ExportThenImportStartsTheTakeAtBarZero)
{
    const std::vector<qzv::Note> take = {
        { 5.5, 6.25, 60, 80, 0 }, { 5.5, 7.0, 64, 1, 0 }, { 6.0, 6.0, 67, 127, 0 }, { 8.125, 9.0, 72, 100, 0 }
    };
    const auto file = exportTake(take, { { 4.0, true }, { 7.5, false } });
    // Cleared so that the flag checked at the end can only have been set by the import.
    proc.reprocessPending = false;
    proc.loadTakeFromMidiFile(file);

    // The note of no length comes back one tick long, not stretched to another note.
    expectNotes(proc.rawTake,
                { { 1.5, 2.25, 60, 80, 0 },
                  { 1.5, 3.0, 64, 1, 0 },
                  { 2.0, 2.0 + 1.0 / 960, 67, 127, 0 },
                  { 4.125, 5.0, 72, 100, 0 } },
                "round trip");
    // exportTake left the pedals in the processor at 4.0 and 7.5, so finding 0.0 and 3.5 shows
    // that the import replaced them.
    expectPedals(proc.takePedals, { { 0.0, true }, { 3.5, false } }, "round trip");
    EXPECT_TRUE(proc.reprocessPending.load());
}

// Times are in beats from the start of the file, with no shift to a bar. Notes come in track
// order, not sorted by time: in type1.mid the notes at beat 4 and 5 stand before those at beat 0.
// Channels do not filter anything, so notes and pedal changes from different channels land in one
// take.
TEST_F(MidiFileTest, ImportsFilesOtherProgramsWrote)
{
    struct Case
    {
        const char* file;
        std::vector<qzv::Note> notes;
        std::vector<qzv::Pedal> pedals;
    };
    const Case cases[] = {
        // Type 0 at 480 ticks, running status, note-ons of velocity 0 as note-offs, meta events.
        { "type0.mid",
          { { 0.0, 1.0, 60, 90, 0 }, { 0.5, 1.5, 64, 70, 0 }, { 2.0, 3.0, 67, 100, 0 } },
          { { 0.0, true }, { 3.0, false } } },
        // Type 1 at 96 ticks: a tempo track, then a track that starts later, then one
        // on channels 3 and 10 with pedal changes on channel 2. First track's notes first.
        { "type1.mid",
          { { 4.0, 5.0, 72, 100, 0 }, { 5.0, 6.0, 74, 100, 0 }, { 0.0, 2.0, 48, 60, 0 }, { 0.0, 2.0, 55, 61, 0 } },
          { { 0.0, true }, { 2.0, false } } },
        // Frame-based time (25 frames of 40): ticks read as 960 per beat.
        { "smpte.mid", { { 1.0, 2.0, 62, 80, 0 } }, {} },
        // Pitch 133 dropped, velocity 200 limited, a note-on nothing ends skipped.
        { "baddata.mid", { { 0.0, 1.0, 60, 127, 0 } }, {} },
        // Controller values 63, 64, 65 and 0: from 64 on the pedal is down.
        { "halfpedal.mid",
          { { 0.0, 1.0, 60, 90, 0 } },
          { { 0.0, false }, { 0.5, true }, { 1.0, true }, { 1.5, false } } },
    };
    for (const auto& c : cases)
    {
        // Seeding anew for each file keeps the result of the last one from passing for this one's.
        seedTake();
        proc.loadTakeFromMidiFile(fixture(c.file));
        expectNotes(proc.rawTake, c.notes, c.file);
        expectPedals(proc.takePedals, c.pedals, c.file);
        EXPECT_TRUE(proc.reprocessPending.load()) << c.file;
    }
}

// The two limits differ: notes stop at kMaxNotes, while pedal changes have to come through in
// full. The second case offers six notes too many and expects exactly kMaxNotes.
TEST_F(MidiFileTest, LargeFilesKeepEveryPedalChange)
{
    // A continuous pedal sends a controller value at every step of its travel:
    // a played theme easily holds more of them than a recording keeps changes.
    // Notes stop where a recording would.
    struct Case
    {
        const char* name;
        int pedals, notes;
        size_t wantNotes;
    };
    const Case cases[] = {
        { "9000 pedal values, a few notes", 9000, 3, 3 },
        { "more notes than a recording holds", 10, QzVeskProcessor::kMaxNotes + 6,
          (size_t) QzVeskProcessor::kMaxNotes },
    };
    for (const auto& c : cases)
    {
        // Type 0 at 960 ticks: pedal values 10 ticks apart, then notes 480 ticks long.
        std::vector<juce::uint8> track;
        // The delta comes before each event, so change i lies at tick (i + 1) * 10 and the last of
        // 9000 at 90000, beat 93.75. Values sweep 0 to 127 over and over; the last is 8999 % 128 =
        // 39, below 64, so the pedal ends up.
        for (int i = 0; i < c.pedals; ++i)
            track.insert(track.end(), { 10, 0xB0, 64, (juce::uint8)(i % 128) });
        // 0x83 0x60 is a variable-length delta: 3 * 128 + 96 = 480 ticks, half a beat. The notes
        // follow each other on one pitch without a gap, so each note-off shares its tick with the
        // next note-on and must be paired with the earlier one.
        for (int i = 0; i < c.notes; ++i)
            track.insert(track.end(), { 0, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0 });
        // The end-of-track meta event, which closes a track chunk.
        track.insert(track.end(), { 0, 0xFF, 0x2F, 0 });
        // Header length 6, format 0, one track, and 0x03C0 = 960 ticks per beat.
        std::vector<juce::uint8> bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xC0, 'M', 'T', 'r', 'k' };
        const auto size = (juce::uint32) track.size();
        // The chunk length is big-endian and counts the end-of-track event too, so it can be
        // written only once the track is complete.
        bytes.insert(
            bytes.end(),
            { (juce::uint8)(size >> 24), (juce::uint8)(size >> 16), (juce::uint8)(size >> 8), (juce::uint8) size });
        bytes.insert(bytes.end(), track.begin(), track.end());

        seedTake();
        proc.loadTakeFromMidiFile(writeBytes("large.mid", bytes.data(), bytes.size()));
        ASSERT_EQ(proc.takePedals.size(), (size_t) c.pedals) << c.name;
        const auto& last = proc.takePedals.back();
        EXPECT_NEAR(last.time, c.pedals * 10 / 960.0, 1e-9) << c.name;
        EXPECT_EQ(last.down, (c.pedals - 1) % 128 >= 64) << c.name;
        ASSERT_EQ(proc.rawTake.size(), c.wantNotes) << c.name;
        // The last note kept has its full length, so the limit falls between notes and does not
        // cut one short.
        EXPECT_NEAR(proc.rawTake.back().end - proc.rawTake.back().start, 0.5, 1e-9) << c.name;
    }
}

TEST_F(MidiFileTest, FilesWithoutANoteLeaveTheTake)
{
    // Format 0, one track announced, 0x01E0 = 480 ticks per beat, and then nothing.
    const juce::uint8 header[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0 };
    // Differs from `header` in the first four bytes only.
    const juce::uint8 wrongMagic[] = { 'R', 'I', 'F', 'X', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0 };
    // A track chunk that claims 0xFFFFFFF0 bytes and has four. A reader that believed the length
    // would run far past the end of the data.
    const juce::uint8 absurdChunk[] = { 'M',  'T', 'h', 'd', 0,   0,    0,    6,    0,    0, 0,    1,  1,
                                        0xE0, 'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xF0, 0, 0x90, 60, 100 };
    // Format 1 with 0xFFFF = 65535 tracks announced and no track chunk at all.
    const juce::uint8 manyTracks[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0xFF, 0xFF, 1, 0xE0 };
    juce::MemoryBlock type0;
    fixture("type0.mid").loadFileAsData(type0);

    const auto missing = temp.folder.getChildFile("gone.mid");
    const auto folderFile = temp.folder.getChildFile("cartella.mid");
    folderFile.createDirectory();
    const auto fifo = temp.folder.getChildFile("fifo.mid");
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does. An import that opened it like a plain file would hang the test instead of failing
    // it.
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // A huge file with a valid start; its tail is never read.
    const auto huge = temp.folder.getChildFile("huge.mid");
    huge.replaceWithData(type0.getData(), type0.getSize());
    // Extends the file with zeros to 64 MiB. The start is still the whole of type0.mid, which
    // imports well on its own, so it is the size that has to get it refused.
    std::filesystem::resize_file(huge.getFullPathName().toStdString(), 64u * 1024 * 1024);

    struct Case
    {
        const char* name;
        juce::File file;
    };
    const Case cases[] = {
        { "missing file", missing },
        { "folder", folderFile },
        { "pipe", fifo },
        { "empty file", writeBytes("empty.mid", "", 0) },
        { "header only", writeBytes("header.mid", header, sizeof(header)) },
        { "wrong header", writeBytes("wrong.mid", wrongMagic, sizeof(wrongMagic)) },
        { "absurd chunk length", writeBytes("absurd.mid", absurdChunk, sizeof(absurdChunk)) },
        { "tracks announced, none there", writeBytes("tracks.mid", manyTracks, sizeof(manyTracks)) },
        { "truncated", writeBytes("cut.mid", type0.getData(), type0.getSize() - 20) },
        { "huge", huge },
        { "pedals only", fixture("pedals.mid") },
    };
    for (const auto& c : cases)
    {
        // Seeded again for every file, so a wrongly accepted one fails under its own name and does
        // not upset the cases after it.
        seedTake();
        proc.loadTakeFromMidiFile(c.file);
        expectSeededTake(c.name);
    }
}

// Two outcomes are allowed for a damaged file: it is refused and the seeded take stays, or it is
// imported and the take keeps the ranges checked below. Anything between, such as notes replaced
// without the flag, fails.
TEST_F(MidiFileTest, DamagedFilesNeverBreakTheTake)
{
    std::vector<juce::MemoryBlock> sources;
    // emplace_back() returns the new empty block, which the load then fills in place.
    for (const char* name : { "type0.mid", "type1.mid", "smpte.mid", "baddata.mid" })
        fixture(name).loadFileAsData(sources.emplace_back());
    // The plugin's own export is the fifth source, so its layout is damaged as well as that of the
    // fixtures.
    exportTake({ { 0.0, 1.0, 60, 90, 0 }, { 0.5, 3.0, 64, 80, 0 }, { 1.0, 1.25, 67, 100, 0 } }, { { 0.5, true } })
        .loadFileAsData(sources.emplace_back());

    // A fixed seed, and mt19937 gives the same numbers everywhere, so the run number i printed by
    // a failing check leads back to the same damaged file.
    std::mt19937 random(20261231);
    const auto file = temp.folder.getChildFile("damaged.mid");
    int imported = 0;
    for (int i = 0; i < 3000; ++i)
    {
        const auto& source = sources[random() % sources.size()];
        // A copy, as the source is drawn again in later runs and has to stay whole.
        std::vector<juce::uint8> bytes((const juce::uint8*) source.getData(),
                                       (const juce::uint8*) source.getData() + source.getSize());
        const int damages = 1 + (int) (random() % 4);
        // One to four damages on top of each other. A cut at position 0 leaves nothing, and the
        // loop must stop then: the next position is taken modulo the size, which would be a
        // division by zero.
        for (int d = 0; d < damages && ! bytes.empty(); ++d)
        {
            const size_t at = random() % bytes.size();
            switch (random() % 4)
            {
                case 0: bytes[at] = (juce::uint8) random(); break;
                // `at` is below the size, so a cut removes at least one byte.
                case 1: bytes.resize(at); break;
                case 2: bytes.insert(bytes.begin() + (long) at, (juce::uint8) random()); break;
                // Up to four bytes of 0xFF, fewer near the end. Over a chunk length this gives a
                // huge number, and in a delta time each such byte says that another one follows.
                default:
                    for (size_t k = at; k < std::min(at + 4, bytes.size()); ++k)
                        bytes[k] = 0xFF;
            }
        }
        {
            // Not through the framework's stream, which waits for the disk on every flush.
            std::ofstream out(file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
            // The stream is closed at the end of this inner block, which puts the bytes into the
            // file before the import opens it.
            out.write((const char*) bytes.data(), (std::streamsize) bytes.size());
        }
        seedTake();
        proc.loadTakeFromMidiFile(file);
        // The flag tells the two outcomes apart, since seedTake() has just cleared it.
        if (proc.reprocessPending.load())
        {
            ++imported;
            // A file without a note has to be refused, so a set flag with an empty take is an
            // error.
            ASSERT_FALSE(proc.rawTake.empty());
            for (const auto& n : proc.rawTake)
            {
                ASSERT_TRUE(n.pitch >= 0 && n.pitch <= 127) << i;
                ASSERT_TRUE(n.velocity >= 1 && n.velocity <= 127) << i;
                // A note may have no length, but it may not end before it starts. isfinite also
                // rules out an infinite end time only through the start, so both bounds are
                // checked on the start and the end is held against it.
                ASSERT_TRUE(std::isfinite(n.start) && n.start >= 0.0 && n.end >= n.start) << i;
                ASSERT_EQ(n.role, 0);
            }
            // Pedal changes have to be in time order even when they come from several tracks;
            // equal times are allowed. The notes get no such check, as they come in track order.
            for (size_t k = 1; k < proc.takePedals.size(); ++k)
                ASSERT_LE(proc.takePedals[k - 1].time, proc.takePedals[k].time) << i;
        }
        else
            expectSeededTake("damaged file");
    }
    // Some damage leaves a readable file: both ways were taken.
    EXPECT_GT(imported, 100);
    // With the bound above, more than 100 of the 3000 runs went each way. Without these bounds the
    // test could pass with every file refused, and the range checks would never have run.
    EXPECT_LT(imported, 2900);
}
