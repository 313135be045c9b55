// Presets: the built-in rows, saving and loading preset files in the user's
// folder, and what damaged files do.
#include "Parameters.h"
#include "Presets.h"
#include "TempHome.h"
#include "VeskProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include <sys/stat.h>

using namespace qzvtest;

namespace
{
// Reads the value in the parameter's own units (a choice index, decibels), not the 0 to 1 form
// that preset files hold. The id must exist: getRawParameterValue returns null for an unknown one,
// and the result is dereferenced unchecked.
float plain(QzVeskProcessor& p, const char* id) { return p.parameters.getRawParameterValue(id)->load(); }

// Members are built in declaration order and destroyed in reverse, so the temporary home is in
// place before the processor is constructed and outlasts it. Googletest builds a new fixture for
// each test.
struct PresetTest : ::testing::Test
{
    TempHome home;
    QzVeskProcessor proc;

    juce::File folder() const { return proc.presetFolder(); }

    // The text goes to disk unchecked, so a test can write any content. A failed ASSERT here
    // returns from this helper only; the calling test runs on.
    void writeFile(const juce::String& name, const juce::String& text) const
    {
        ASSERT_TRUE(folder().getChildFile(name).replaceWithText(text));
    }
};
} // namespace

TEST_F(PresetTest, FolderLiesUnderTheUserConfigFolder)
{
    const auto expected = home.folder.getChildFile(".config/Application Support/Brenvald/Qz Vesk/Preset");
    EXPECT_EQ(folder(), expected);
    // The test creates no directory itself, so the path has to exist by the time presetFolder()
    // has returned.
    EXPECT_TRUE(expected.isDirectory());
}

TEST_F(PresetTest, FactoryTable)
{
    const auto& rows = qzvp::factory();
    ASSERT_EQ(rows.size(), 12u);
    // The same address twice means one shared table rather than a copy per call, so a reference to
    // a row stays good while other code calls factory() again.
    EXPECT_EQ(&rows, &qzvp::factory());
    EXPECT_STREQ(rows[0].name, "Block chords anni '60");
    EXPECT_STREQ(rows[6].name, "Aperto lirico su pedale");
    EXPECT_STREQ(rows[11].name, "Walking bass + block chords");
    // Indices here start at 0, while applyFactoryPreset counts from 1: rows[10] is preset 11.
    EXPECT_EQ(rows[10].leftHand, 6);
    EXPECT_FLOAT_EQ(rows[1].density, 0.95f);
    EXPECT_EQ(qzvp::kPresetParams.size(), 11u);
    EXPECT_STREQ(qzvp::kPresetParams[6], "octave");
}

TEST_F(PresetTest, ApplyingFactoryRows)
{
    // Set once, before the loop: a row that wrote one of these would fail its own check, and the
    // wrong value would stay for the rows after it.
    setPlain(proc, qzvp::id::octave, 2.0f);
    setPlain(proc, qzvp::id::bassMotion, 0.9f);
    setPlain(proc, qzvp::id::sustain, 0.0f);
    const auto& rows = qzvp::factory();
    for (int n = 1; n <= 12; ++n)
    {
        const auto& row = rows[(size_t) n - 1];
        // The pedal starts at the opposite of what the row should leave: off before row 7, on
        // before the others. A row that did not write the pedal at all would therefore fail.
        setPlain(proc, qzvp::id::pedal, n == 7 ? 0.0f : 1.0f);
        // Cleared after the pedal change and right before the call, so the flag checked below
        // cannot be left over from the previous row or from setPlain.
        proc.reprocessPending = false;
        qzvp::applyFactoryPreset(proc, n);
        EXPECT_EQ(proc.presetName, row.name);
        EXPECT_FLOAT_EQ(plain(proc, qzvp::id::style), (float) row.style) << n;
        EXPECT_FLOAT_EQ(plain(proc, qzvp::id::leftHand), (float) row.leftHand) << n;
        EXPECT_NEAR(plain(proc, qzvp::id::density), row.density, 1e-6) << n;
        EXPECT_NEAR(plain(proc, qzvp::id::extensions), row.extensions, 1e-6) << n;
        EXPECT_NEAR(plain(proc, qzvp::id::reharm), row.reharm, 1e-6) << n;
        EXPECT_NEAR(plain(proc, qzvp::id::humanize), row.humanize, 1e-6) << n;
        EXPECT_NEAR(plain(proc, qzvp::id::accent), row.accent, 1e-6) << n;
        // Only row 7 switches the pedal on, and none touches these three.
        EXPECT_EQ(plain(proc, qzvp::id::pedal) > 0.5f, n == 7) << n;
        EXPECT_FLOAT_EQ(plain(proc, qzvp::id::octave), 2.0f) << n;
        EXPECT_FLOAT_EQ(plain(proc, qzvp::id::bassMotion), 0.9f) << n;
        EXPECT_FLOAT_EQ(plain(proc, qzvp::id::sustain), 0.0f) << n;
        EXPECT_TRUE(proc.reprocessPending.load()) << n;
    }
    // 0 and 13 lie just outside the valid 1 to 12. A number that was not refused would index the
    // table out of bounds; -1 would wrap to a huge size_t.
    for (int n : { 0, 13, 98, -1 })
    {
        proc.presetName = "resta";
        qzvp::applyFactoryPreset(proc, n);
        EXPECT_EQ(proc.presetName, "resta") << n;
    }
}

TEST_F(PresetTest, SavingBallataTwiceReplacesTheFile)
{
    setPlain(proc, qzvp::id::density, 0.25f);
    EXPECT_TRUE(proc.savePreset("Ballata"));
    const auto file = folder().getChildFile("Ballata.qzvesk");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_EQ(proc.presetName, "Ballata");

    setPlain(proc, qzvp::id::density, 0.75f);
    EXPECT_TRUE(proc.savePreset("Ballata"));
    // The second save of the same name must overwrite, not add a numbered sibling. The density
    // read from the file below is then 0.75, not the first 0.25.
    EXPECT_EQ(qzvp::presetFiles(folder()).size(), 1);

    const auto xml = juce::parseXML(file);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "QzVeskPreset");
    EXPECT_EQ(xml->getNumChildElements(), 0);
    // The count is asserted first because the loop pairs attribute i with kPresetParams[i]: the
    // order in the file is the order of the table.
    ASSERT_EQ(xml->getNumAttributes(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(xml->getAttributeName(i), qzvp::kPresetParams[(size_t) i]);
    EXPECT_NEAR(xml->getDoubleAttribute("density"), 0.75, 1e-7);
    // Normalised values: choices are their index over the last index.
    setPlain(proc, qzvp::id::style, 2.0f);
    setPlain(proc, qzvp::id::leftHand, 7.0f);
    proc.savePreset("Ballata");
    const auto again = juce::parseXML(file);
    // Style 2 with last index 5 gives 2 / 5 = 0.4; left hand 7 is itself the last index, so 7 / 7
    // = 1.
    EXPECT_NEAR(again->getDoubleAttribute("style"), 0.4, 1e-7);
    EXPECT_NEAR(again->getDoubleAttribute("lefthand"), 1.0, 1e-7);
    EXPECT_TRUE(file.loadFileAsString().startsWith("<?xml"));
}

TEST_F(PresetTest, IllegalCharactersInTheName)
{
    // The processor keeps the name as typed, while the file name drops the colon, slash and
    // question mark. Loading takes the name from the file, so the dropped characters do not come
    // back.
    EXPECT_TRUE(proc.savePreset("Notte: blu/viola?"));
    EXPECT_EQ(proc.presetName, "Notte: blu/viola?");
    const auto file = folder().getChildFile("Notte bluviola.qzvesk");
    ASSERT_TRUE(file.existsAsFile());
    // Emptied so that the name checked after loading can only come from the load.
    proc.presetName.clear();
    ASSERT_TRUE(qzvp::loadPresetFile(proc, file));
    EXPECT_EQ(proc.presetName, "Notte bluviola");

    // Nothing legal left: no hidden nameless file, and the name stays.
    for (const char* name : { "///", "?*:", "\"<>|" })
    {
        // With every character dropped the stem is empty and the file would be called just
        // ".qzvesk", so the save is refused and presetName keeps its old value.
        EXPECT_FALSE(proc.savePreset(name)) << name;
        EXPECT_EQ(proc.presetName, "Notte bluviola");
    }
    EXPECT_FALSE(folder().getChildFile(".qzvesk").exists());
    EXPECT_EQ(qzvp::presetFiles(folder()).size(), 1);
}

TEST_F(PresetTest, AFileThatCannotBeWrittenIsNotASave)
{
    proc.presetName = "prima";
    // A config folder that is a file: no preset folder can be made in it.
    const auto blocked = home.folder.getChildFile("non-una-cartella");
    ASSERT_TRUE(blocked.replaceWithText("x"));
    // The processor already exists at this point, so the failure depends on the folder being
    // looked up at save time. A directory cannot be made beneath a regular file even by root,
    // which permission bits would not guarantee.
    setenv("XDG_CONFIG_HOME", blocked.getFullPathName().toRawUTF8(), 1);
    EXPECT_FALSE(proc.savePreset("Ballata"));
    EXPECT_EQ(proc.presetName, "prima");
    EXPECT_FALSE(proc.presetFolder().getChildFile("Ballata.qzvesk").exists());
}

TEST_F(PresetTest, RoundTripAndMissingOctave)
{
    setPlain(proc, qzvp::id::style, 3.0f);
    setPlain(proc, qzvp::id::density, 0.33f);
    setPlain(proc, qzvp::id::octave, 0.0f);
    setPlain(proc, qzvp::id::pedal, 1.0f);
    setPlain(proc, qzvp::id::sustain, 1.0f);
    setPlain(proc, qzvp::id::bassMotion, 0.66f);
    proc.savePreset("Tutto");

    QzVeskProcessor other;
    ASSERT_TRUE(qzvp::loadPresetFile(other, folder().getChildFile("Tutto.qzvesk")));
    // Covers all eleven ids, including those not set above, which must match as well.
    for (const char* id : qzvp::kPresetParams)
        EXPECT_FLOAT_EQ(plain(other, id), plain(proc, id)) << id;
    EXPECT_EQ(other.presetName, "Tutto");

    // Without "octave" the other ten are set and the register stays.
    writeFile("SenzaOttava.qzvesk",
              "<QzVeskPreset style=\"0.2\" density=\"0.1\" extensions=\"0.2\" reharm=\"0.3\" "
              "lefthand=\"0.0\" pedal=\"0\" humanize=\"0.4\" accent=\"0.5\" bassmotion=\"0.6\" "
              "sustain=\"0\"/>");
    // The first load left octave at 0, so 2 tells "kept" apart from both that value and a fallback
    // to 0.
    setPlain(other, qzvp::id::octave, 2.0f);
    ASSERT_TRUE(qzvp::loadPresetFile(other, folder().getChildFile("SenzaOttava.qzvesk")));
    EXPECT_FLOAT_EQ(plain(other, qzvp::id::octave), 2.0f);
    // 0.2 in the file times the last style index, 5, gives choice 1.
    EXPECT_FLOAT_EQ(plain(other, qzvp::id::style), 1.0f);
    EXPECT_NEAR(plain(other, qzvp::id::density), 0.1f, 1e-6);
    EXPECT_FLOAT_EQ(plain(other, qzvp::id::pedal), 0.0f);
    EXPECT_FLOAT_EQ(plain(other, qzvp::id::sustain), 0.0f);
    EXPECT_NEAR(plain(other, qzvp::id::bassMotion), 0.6f, 1e-6);
}

TEST_F(PresetTest, FileValues)
{
    // The attributes text is pasted unescaped into the root element; id names the parameter read
    // back, and expected is in that parameter's own units.
    struct Case
    {
        const char* name;
        const char* attributes;
        const char* id;
        float expected;
    };
    // File values are normalised: 0.45 x 5 = 2.25, which rounds to choice 2. Limiting by
    // comparison would not catch nan, since it compares false with both ends, so it needs a rule
    // of its own.
    const Case cases[] = {
        { "style 0.4 is Upper Structure", "style=\"0.4\"", qzvp::id::style, 2.0f },
        { "style 0.45 is still the nearest, 2", "style=\"0.45\"", qzvp::id::style, 2.0f },
        { "above 1 is limited", "density=\"7\"", qzvp::id::density, 1.0f },
        { "below 0 is limited", "density=\"-3\"", qzvp::id::density, 0.0f },
        { "pedal above 1 is on", "pedal=\"5\"", qzvp::id::pedal, 1.0f },
        { "nan is skipped", "density=\"nan\"", qzvp::id::density, 0.5f },
        { "inf is skipped", "humanize=\"inf\"", qzvp::id::humanize, 0.5f },
        { "text reads as 0", "accent=\"molto\"", qzvp::id::accent, 0.0f },
        { "attributes outside the table are ignored", "volume=\"0\"", qzvp::id::volume, -3.0f },
        { "attribute names are exact", "Density=\"0.1\"", qzvp::id::density, 0.5f },
    };
    for (const auto& c : cases)
    {
        QzVeskProcessor p;
        // Starting at 0.5 separates the outcomes: a skipped attribute leaves 0.5, text read as a
        // number gives 0, and limiting gives 0 or 1.
        for (const char* id : { qzvp::id::density, qzvp::id::humanize, qzvp::id::accent })
            setPlain(p, id, 0.5f);
        setPlain(p, qzvp::id::volume, -3.0f);
        writeFile("Caso.qzvesk", juce::String("<QzVeskPreset ") + c.attributes + "/>");
        // A bad value does not reject the file: loading still reports success, and only that
        // attribute is limited or skipped.
        ASSERT_TRUE(qzvp::loadPresetFile(p, folder().getChildFile("Caso.qzvesk"))) << c.name;
        EXPECT_NEAR(plain(p, c.id), c.expected, 1e-6) << c.name;
        EXPECT_TRUE(std::isfinite(p.parameters.getParameter(c.id)->getValue())) << c.name;
        EXPECT_LE(p.parameters.getParameter(c.id)->getValue(), 1.0f) << c.name;
    }
}

TEST_F(PresetTest, DamagedOrForeignFilesChangeNothing)
{
    // A parser that recurses per element needs a stack frame for each of these 100000 levels,
    // about 1.4 million characters in all.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<QzVeskPreset>";
    struct Case
    {
        const char* name;
        // A std::string rather than a char pointer, because the binary case contains a zero byte
        // and needs its length given.
        std::string text;
    };
    const Case cases[] = {
        { "a state root", "<QzVeskState style=\"1\"/>" },
        { "another root", "<Preset style=\"1\"/>" },
        { "not XML", "style=1 density=0.1" },
        { "empty", "" },
        { "cut short", "<?xml version=\"1.0\"?>\r\n<QzVeskPreset style=\"1\" dens" },
        { "nested without end", deep },
        { "binary", std::string("\x01\xff\xfe<Qz\0Vesk", 12) },
    };
    for (const auto& c : cases)
    {
        QzVeskProcessor p;
        p.presetName = "mio";
        // The damaged files that carry a style say 1, which would load as choice 5, so 4 still
        // standing shows that nothing was applied.
        setPlain(p, qzvp::id::style, 4.0f);
        juce::File file = folder().getChildFile("Rotto.qzvesk");
        file.replaceWithData(c.text.data(), c.text.size());
        EXPECT_FALSE(qzvp::loadPresetFile(p, file)) << c.name;
        EXPECT_EQ(p.presetName, "mio") << c.name;
        EXPECT_FLOAT_EQ(plain(p, qzvp::id::style), 4.0f) << c.name;
    }
    QzVeskProcessor p;
    p.presetName = "mio";
    EXPECT_FALSE(qzvp::loadPresetFile(p, folder().getChildFile("manca.qzvesk")));
    // A directory is refused like a missing file.
    EXPECT_FALSE(qzvp::loadPresetFile(p, folder()));
    EXPECT_EQ(p.presetName, "mio");
    // The root is matched regardless of case.
    writeFile("Minuscolo.qzvesk", "<qzveskpreset style=\"1\"/>");
    EXPECT_TRUE(qzvp::loadPresetFile(p, folder().getChildFile("Minuscolo.qzvesk")));
    EXPECT_FLOAT_EQ(plain(p, qzvp::id::style), 5.0f);
}

TEST_F(PresetTest, PipesDevicesAndHugeFilesAreNotRead)
{
    // A pipe nobody writes to would block the open, /dev/zero never ends, and
    // a preset padded to megabytes is not read into memory.
    const auto pipe = folder().getChildFile("Tubo.qzvesk");
    // A loader that opened this for reading in the ordinary way would hang the test here rather
    // than fail a check.
    ASSERT_EQ(mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto huge = folder().getChildFile("Enorme.qzvesk");
    {
        // The enclosing braces close the stream, so all its bytes are on disk before the loop
        // loads the file.
        std::ofstream out(huge.getFullPathName().toStdString(), std::ios::binary);
        // The element is complete and trailing spaces are legal XML, so only the size, just over 2
        // << 20 = 2097152 bytes, can get this file refused.
        out << "<QzVeskPreset style=\"1\"/>" << std::string((size_t) 2 << 20, ' ');
    }
    for (const auto& file : { pipe, juce::File("/dev/zero"), huge })
    {
        QzVeskProcessor p;
        p.presetName = "mio";
        setPlain(p, qzvp::id::style, 4.0f);
        EXPECT_FALSE(qzvp::loadPresetFile(p, file)) << file.getFullPathName();
        EXPECT_EQ(p.presetName, "mio") << file.getFullPathName();
        EXPECT_FLOAT_EQ(plain(p, qzvp::id::style), 4.0f) << file.getFullPathName();
    }
}

TEST_F(PresetTest, FolderListingIsSortedAndFlat)
{
    for (const char* name : { "beta.qzvesk", "Alpha.qzvesk", "gamma.qzvesk", "notes.txt" })
        writeFile(name, "<QzVeskPreset/>");
    folder().getChildFile("sotto").createDirectory();
    folder().getChildFile("sotto/delta.qzvesk").replaceWithText("<QzVeskPreset/>");
    // The extension matches but it is a directory, so the listing has to check the kind of entry
    // as well as the name.
    folder().getChildFile("cartella.qzvesk").createDirectory();
    const auto files = qzvp::presetFiles(folder());
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0].getFileName(), "Alpha.qzvesk");
    EXPECT_EQ(files[1].getFileName(), "beta.qzvesk");
    EXPECT_EQ(files[2].getFileName(), "gamma.qzvesk");
}

TEST_F(PresetTest, MutatedFilesLeaveEveryParameterInRange)
{
    proc.savePreset("Base");
    const auto base = folder().getChildFile("Base.qzvesk").loadFileAsString().toStdString();
    // In memory where the system offers it: a disk would make this slow.
    const juce::File shm("/dev/shm");
    const auto file = (shm.isDirectory() ? shm : home.folder)
                          .getNonexistentChildFile(
                              "qzv-mutato-" + juce::String(juce::Random::getSystemRandom().nextInt64()), ".qzvesk");
    // The file may lie outside the temporary home, so it is deleted here. The destructor also runs
    // when a failed ASSERT returns early from the test.
    struct Remove
    {
        juce::File f;
        ~Remove() { f.deleteFile(); }
    } remove { file };
    // The fixed seed repeats the same sequence of mutations on every run.
    std::mt19937 random(7);
    const char alphabet[] = "<>/=\"&;.-+e0123456789nanifQzVeskPreset \x80\xc3\xff";
    for (int i = 0; i < 5000; ++i)
    {
        auto text = base;
        // The bound is drawn again at each pass. The first always runs, since 0 is below any
        // bound, and a fourth never does, since the bound is at most 3: one to three edits per
        // file.
        for (int m = 0; m < 1 + (int) (random() % 3); ++m)
        {
            // The position may equal the size, which is valid for an insertion but not for the
            // other two edits; hence their checks. The + 1 also keeps the modulus above zero if
            // the text is ever empty.
            const auto at = (size_t) (random() % (text.size() + 1));
            switch (random() % 3)
            {
                case 0: text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]); break;
                case 1:
                    if (at < text.size())
                        text.erase(at, 1 + random() % 8);
                    break;
                default:
                    if (at < text.size())
                        text[at] = alphabet[random() % (sizeof alphabet - 1)];
                    break;
            }
        }
        // The temporary stream closes at the end of this statement, so the load below sees the
        // whole text.
        std::ofstream(file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc) << text;
        // The result is ignored, because a mutated file may be accepted or refused. The processor
        // is shared by all 5000 rounds, so values from accepted files carry over.
        qzvp::loadPresetFile(proc, file);
        for (auto* parameter : proc.getParameters())
        {
            // getValue() is normalised, so the same 0 to 1 range applies to every parameter
            // whatever its own units.
            const float v = parameter->getValue();
            ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << text;
        }
    }
}
