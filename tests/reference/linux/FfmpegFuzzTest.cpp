// The system decoder's reader on damaged MP3 and M4A bytes.
#include "FfmpegFormat.h"
#include "TrackFixture.h"

using namespace qzreftest;

using ReferenceDecoder = TrackFixture;

// Damaged MP3 and M4A bytes: the reader opens or refuses, never crashes, and
// reads only finite samples.
TEST_F(ReferenceDecoder, DamagedCompressedFilesNeverBreakTheReader)
{
    Piece p;
    p.seconds = 6.0;
    p.bars = { { 60, 64, 67 } };
    const auto wav = writeWav(folder.getChildFile("short.wav"), render(p), 44100.0, 2);
    const auto mp3 = folder.getChildFile("short.mp3"), m4a = folder.getChildFile("short.m4a");
    ASSERT_TRUE(runTool({ "lame", "--quiet", "-b", "128", wav.getFullPathName(), mp3.getFullPathName() }));
    ASSERT_TRUE(
        runTool({ "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(), "-c:a", "aac", m4a.getFullPathName() }));

    qzref::FfmpegFormat format;
    // The fixed seed repeats the same choices on each run, so a failure comes back as long as the
    // encoders write the same bytes.
    juce::Random random(1234);
    juce::AudioBuffer<float> buffer(2, 4096);
    int opened = 0;
    for (const auto& source : { mp3, m4a })
    {
        juce::MemoryBlock original;
        ASSERT_TRUE(source.loadFileAsData(original));
        for (int round = 0; round < 60; ++round)
        {
            // Each round damages a fresh copy, so errors don't pile up from one round to the next.
            juce::MemoryBlock bytes = original;
            auto* d = static_cast<juce::uint8*>(bytes.getData());
            // Sixty rounds give fifteen of each kind per source. Scattered errors grow with the
            // round, from 1 write in round 0 to 57 in round 56. A cut keeps 0 to size - 1 bytes,
            // so the stream may be empty.
            const int kind = round % 4;
            if (kind == 0) // scattered byte errors
                for (int k = 0; k < 1 + round; ++k)
                    d[random.nextInt((int) bytes.getSize())] = (juce::uint8) random.nextInt(256);
            else if (kind == 1) // a burst of noise
            {
                // Needs a file of more than 600 bytes: the bound must be positive, and the margin
                // keeps all 512 bytes of the burst inside the block.
                const int at = random.nextInt((int) bytes.getSize() - 600);
                for (int k = 0; k < 512; ++k)
                    d[at + k] = (juce::uint8) random.nextInt(256);
            }
            else if (kind == 2) // cut short
                bytes.setSize((size_t) random.nextInt((int) bytes.getSize()));
            else // header damaged
                for (int k = 0; k < 64 && k < (int) bytes.getSize(); ++k)
                    if (random.nextInt(3) == 0)
                        d[k] = (juce::uint8) random.nextInt(256);

            std::unique_ptr<juce::AudioFormatReader> reader(
                format.createReaderFor(new juce::MemoryInputStream(bytes, true), true));
            // Refusing damaged bytes is a valid outcome.
            if (reader == nullptr)
                continue;
            ++opened;
            ASSERT_GE(reader->numChannels, 1u);
            ASSERT_GT(reader->sampleRate, 0.0);
            // Damaged bytes can yield a huge length, so at most 441000 samples are read, which is
            // 108 blocks of 4096.
            const auto length = std::min<juce::int64>(reader->lengthInSamples, 44100 * 10);
            for (juce::int64 pos = 0; pos < length; pos += buffer.getNumSamples())
            {
                buffer.clear();
                reader->read(&buffer, 0, buffer.getNumSamples(), pos, true, true);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
            }
            // Reading again from the start and from the middle works too.
            reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
            // These two reads check only that the jumps are survived, not the samples.
            reader->read(&buffer, 0, buffer.getNumSamples(), length / 2, true, true);
        }
    }
    // Without this, a reader that refused every input would pass.
    EXPECT_GT(opened, 0);
}
