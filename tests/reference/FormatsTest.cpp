// One piece of music written in every format a user has: each reads back to
// the same tempo, key and chords, and to the same time line (gapless).
#include "TrackFixture.h"

using qzref::Track;
using namespace qzreftest;

namespace
{
// Builds a four-bar loop: the chord lists spell Dm7, G7, Cmaj7 and A7, and the sixteen bass
// pitches walk through the notes of those same chords one beat at a time, so both cycles wrap
// together. At 126 BPM a bar lasts 1.905 s, so eleven bars start within the 20 s, the last one cut
// short at about 19.4 s.
Piece song()
{
    Piece p;
    p.rate = 44100.0;
    p.seconds = 20.0;
    p.bpm = 126.0;
    p.lead = 0.35;
    p.click = 0.35f;
    p.downbeatClick = 0.2f;
    p.bars = { { 62, 65, 69, 72 }, { 67, 71, 74, 77 }, { 60, 64, 67, 71 }, { 57, 61, 64, 67 } };
    p.bassLine = { 38, 41, 45, 48, 43, 47, 50, 53, 36, 40, 43, 47, 45, 49, 52, 55 };
    p.bassLineLevel = 0.25f;
    return p;
}

struct Loaded
{
    qzref::Analysis analysis;
    int samples = 0;
};
} // namespace

using ReferenceFormats = TrackFixture;

TEST_F(ReferenceFormats, EveryFormatReadsToTheSameMusic)
{
    const auto wav = writeWav(folder.getChildFile("song.wav"), render(song()), 44100.0, 2);
    auto path = [&](const char* name) { return folder.getChildFile(name).getFullPathName(); };
    struct Case
    {
        const char* name;
        juce::StringArray encode;
    };
    {
        // AIFF through the framework's own writer.
        juce::AiffAudioFormat aiff;
        // The `true` has the stream deleted if no reader can be made; otherwise the reader owns
        // it.
        std::unique_ptr<juce::AudioFormatReader> in(
            juce::WavAudioFormat().createReaderFor(new juce::FileInputStream(wav), true));
        std::unique_ptr<juce::AudioFormatWriter> out(
            aiff.createWriterFor(new juce::FileOutputStream(folder.getChildFile("song.aiff")), 44100.0, 2, 16, {}, 0));
        ASSERT_TRUE(in != nullptr && out != nullptr);
        // A length of -1 copies everything up to the end. Leaving this block destroys the writer,
        // which completes the file before the loop below loads it.
        out->writeFromAudioReader(*in, 0, -1);
    }
    // An empty command marks a file that already exists; the other commands run in the loop, just
    // before their file is loaded.
    const std::vector<Case> cases {
        { "song.aiff", {} },
        { "song.flac", { "flac", "-s", "-f", "-o", path("song.flac"), wav.getFullPathName() } },
        { "song.ogg",
          { "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(), "-c:a", "libvorbis", "-q:a", "6",
            path("song.ogg") } },
        { "song.mp3", { "lame", "--quiet", "-b", "192", wav.getFullPathName(), path("song.mp3") } },
        { "aac.m4a",
          { "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(), "-c:a", "aac", "-b:a", "192k",
            path("aac.m4a") } },
        { "alac.m4a",
          { "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(), "-c:a", "alac", path("alac.m4a") } },
    };

    ASSERT_EQ(load(wav), Track::ready) << track.analysis.message;
    // A copy, because each later load overwrites track.analysis.
    const auto reference = track.analysis;
    const int referenceSamples = published()->buffer.getNumSamples();
    ASSERT_NEAR(reference.bpm, 126.0, 1.3);
    ASSERT_GE(reference.chordNames.size(), 8u);
    const std::vector<juce::String> cycle { "Dm7", "G7", "Cmaj7", "A7" };
    for (size_t bar = 0; bar < reference.chordNames.size(); ++bar)
        EXPECT_EQ(reference.chordNames[bar], cycle[bar % 4]) << "bar " << bar;
    EXPECT_NEAR(reference.firstDownbeatSeconds, 0.35, 0.01);
    EXPECT_EQ(reference.keyRoot, 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The empty check comes first, so the AIFF case runs no tool.
        ASSERT_TRUE(c.encode.isEmpty() || runTool(c.encode))
            << "the encoder " << c.encode[0] << " is missing or failed (scripts/deps.sh)";
        ASSERT_EQ(load(folder.getChildFile(c.name)), Track::ready) << track.analysis.message;
        const auto& a = track.analysis;
        EXPECT_NEAR(a.bpm, reference.bpm, reference.bpm * 0.005);
        EXPECT_EQ(a.keyRoot, reference.keyRoot);
        EXPECT_EQ(a.keyMinor, reference.keyMinor);
        EXPECT_EQ(a.chordNames, reference.chordNames);
        // 5 ms is about 220 samples at 44100 Hz, so an AAC priming of 1024 samples (23 ms) left in
        // the audio would fail here.
        EXPECT_NEAR(a.firstDownbeatSeconds, reference.firstDownbeatSeconds, 0.005);
        // Gapless: neither the encoder's delay nor its padding is part of the audio.
        EXPECT_EQ(published()->buffer.getNumSamples(), referenceSamples);
    }
}
