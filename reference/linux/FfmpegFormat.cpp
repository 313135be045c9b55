/*
 * Reads MP3 and M4A through FFmpeg from a framework stream and delivers float samples. Opening
 * wires the stream into a custom input, picks an audio track, counts its samples in a pass over
 * the packets and rewinds. Reading then pulls packets through decoder and resampler into a
 * per-channel queue that moves forward; a request behind the queue restarts decoding from the
 * beginning. These steps share one packet, frame and codec, so a reader serves one thread at a
 * time. A stop request on the running thread cuts the long steps short.
 */
#include "FfmpegFormat.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <limits>
#include <vector>

namespace qzref
{
namespace
{
const char* const kFormatName = "MP3 e M4A";
constexpr int kIoBufferSize = 1 << 15;
// Only the demuxers and decoders of the formats offered: a file posing as one of
// them cannot make the library open playlists, other files or the network.
const char* const kDemuxers = "mp3,mov";
const char* const kDecoders = "mp3float,mp3,aac,aac_fixed,alac";

// A stop request of the thread that opens or decodes: probing, the stream
// info and the counting pass each read far into a long file.
bool stopRequested() { return juce::Thread::currentThreadShouldExit(); }

// FFmpeg polls this during its own blocking work, where none of the loops here get a turn; a
// nonzero answer makes it give up.
int interrupted(void*) { return stopRequested() ? 1 : 0; }

// FFmpeg's custom input on top of a framework stream.
int readStream(void* opaque, uint8_t* buffer, int size)
{
    if (stopRequested())
        return AVERROR_EXIT;
    auto* stream = static_cast<juce::InputStream*>(opaque);
    const int got = stream->read(buffer, size);
    // FFmpeg expects an explicit end code, not a count of zero, when the stream has nothing left.
    return got > 0 ? got : AVERROR_EOF;
}

int64_t seekStream(void* opaque, int64_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*>(opaque);
    const juce::int64 total = stream->getTotalLength();
    // AVSEEK_FORCE is a flag that may be combined with the mode, so it is masked off before the
    // cases are compared. AVSEEK_SIZE only asks for the length and must leave the position alone.
    switch (whence & ~AVSEEK_FORCE)
    {
        case AVSEEK_SIZE: return total >= 0 ? total : -1;
        case SEEK_SET: break;
        case SEEK_CUR: offset += stream->getPosition(); break;
        case SEEK_END:
            if (total < 0)
                return -1;
            offset += total;
            break;
        default: return -1;
    }
    // By now the offset is absolute: from position 100, SEEK_CUR with -30 arrives here as 70. A
    // target before the start is refused without moving the stream.
    if (offset < 0 || ! stream->setPosition(offset))
        return -1;
    return offset;
}

// Encoder delay and padding the demuxer marks on a packet, in samples.
void skipSamples(const AVPacket* packet, juce::int64& start, juce::int64& end)
{
    start = end = 0;
    size_t size = 0;
    if (const uint8_t* data = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
        data != nullptr && size >= 8)
    {
        start = (juce::int64)(data[0] | data[1] << 8 | data[2] << 16 | (uint32_t) data[3] << 24);
        end = (juce::int64)(data[4] | data[5] << 8 | data[6] << 16 | (uint32_t) data[7] << 24);
    }
}

class FfmpegReader : public juce::AudioFormatReader
{
public:
    explicit FfmpegReader(juce::InputStream* stream) : juce::AudioFormatReader(stream, kFormatName) {}

    // Also cleans up after an open() that failed halfway, since the FFmpeg free calls accept
    // members that are still null. The base class deletes the stream after this body, so it
    // outlives the input that reads from it.
    ~FfmpegReader() override
    {
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&container);
        // Closing the container leaves a custom input to its owner. The buffer is freed through io
        // because FFmpeg may have replaced the one allocated in open().
        if (io != nullptr)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }

    bool open()
    {
        auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
        if (ioBuffer == nullptr)
            return false;
        io = avio_alloc_context(ioBuffer, kIoBufferSize, 0, input, readStream, nullptr, seekStream);
        if (io == nullptr)
        {
            // Nothing owns the buffer until the input context exists, so the destructor would not
            // find it.
            av_free(ioBuffer);
            return false;
        }
        container = avformat_alloc_context();
        if (container == nullptr)
            return false;
        container->pb = io;
        container->flags |= AVFMT_FLAG_CUSTOM_IO;
        container->interrupt_callback = { interrupted, nullptr };
        AVDictionary* options = nullptr;
        av_dict_set(&options, "format_whitelist", kDemuxers, 0);
        av_dict_set(&options, "codec_whitelist", kDecoders, 0);
        // No protocol bears this name, so the library can open nothing by address; the custom
        // input does not go through a protocol.
        av_dict_set(&options, "protocol_whitelist", "none", 0);
        const int opened = avformat_open_input(&container, nullptr, nullptr, &options);
        av_dict_free(&options);
        if (opened < 0)
            return false; // the library has freed the context
        if (avformat_find_stream_info(container, nullptr) < 0)
            return false;
        const AVCodec* decoder = nullptr;
        streamIndex = av_find_best_stream(container, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex < 0 || decoder == nullptr)
            return false;
        const AVStream* st = container->streams[streamIndex];
        codec = avcodec_alloc_context3(decoder);
        if (codec == nullptr || avcodec_parameters_to_context(codec, st->codecpar) < 0)
            return false;
        codec->thread_count = 1;
        AVDictionary* codecOptions = nullptr;
        // The whitelist set on the container covers the decoders it opens while probing; this
        // context is separate and needs its own.
        av_dict_set(&codecOptions, "codec_whitelist", kDecoders, 0);
        const int codecOpened = avcodec_open2(codec, decoder, &codecOptions);
        av_dict_free(&codecOptions);
        if (codecOpened < 0 || codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0)
            return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (packet == nullptr || frame == nullptr)
            return false;

        sampleRate = codec->sample_rate;
        numChannels = (unsigned int) codec->ch_layout.nb_channels;
        // With the float flag set, the framework takes the int pointers given to readSamples as
        // pointing to 32-bit floats, which is what the resampler produces.
        bitsPerSample = 32;
        usesFloatingPointData = true;
        // Counting needs the codec's sample rate and uses up the packets, so it comes after the
        // codec is opened and before the rewind, which also creates the channel queues.
        lengthInSamples = countSamples(*st);
        // No audio at all is no readable file; a stopped count is no length.
        return lengthInSamples > 0 && ! stopRequested() && rewind();
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        // The framework's caller zero-fills what lies beyond the length.
        if (startSampleInFile < fifoStart && ! rewind())
            return false;
        // A forward jump is not a seek: everything in between is decoded and dropped, which keeps
        // positions exact to the sample. If the queue starts at 0 and samples 5000 to 5999 are
        // asked for, decoding goes on until the queue reaches 6000 or the file ends.
        const juce::int64 wanted = startSampleInFile + numSamples;
        while (fifoStart + fifoLength() < wanted && decodeMore())
        {
            // Drop what lies before the request, so the queue stays small.
            dropBefore(startSampleInFile);
        }
        // The loop may not have run, or its last pass may have ended without a drop, so the front
        // is trimmed once more before the offset is taken.
        dropBefore(startSampleInFile);
        const int offset = (int) (startSampleInFile - fifoStart);
        // When decoding ends before the request starts, the queue is empty and the offset
        // positive, so the clamp gives 0 and the whole destination is filled with silence.
        const int available = (int) std::clamp<juce::int64>(fifoLength() - offset, 0, numSamples);
        for (int c = 0; c < numDestChannels; ++c)
        {
            auto* dest = reinterpret_cast<float*>(destChannels[c]);
            if (dest == nullptr)
                continue;
            dest += startOffsetInDestBuffer;
            if (c < (int) fifo.size() && available > 0)
                std::copy_n(fifo[(size_t) c].begin() + offset, available, dest);
            std::fill(dest + available, dest + numSamples, 0.0f);
        }
        return true;
    }

private:
    juce::int64 fifoLength() const { return fifo.empty() ? 0 : (juce::int64) fifo[0].size(); }

    // Keeps fifoStart equal to the file position of the first queued sample. With 500 samples
    // queued from 1000, position 1200 drops 200 and leaves 300 from 1200; position 5000 drops all
    // 500 and moves the start only to 1500, because the samples after that are still to be
    // decoded.
    void dropBefore(juce::int64 position)
    {
        const juce::int64 drop = std::clamp<juce::int64>(position - fifoStart, 0, fifoLength());
        if (drop == 0)
            return;
        for (auto& channel : fifo)
            channel.erase(channel.begin(), channel.begin() + (std::ptrdiff_t) drop);
        fifoStart += drop;
    }

    // The exact length from a pass over the packets, without decoding: their
    // durations less what the demuxer marks as delay and padding, and never
    // more than the container's stated duration (M4A's edit list).
    juce::int64 countSamples(const AVStream& st)
    {
        const AVRational perSample { 1, codec->sample_rate };
        juce::int64 total = 0;
        while (! stopRequested() && av_read_frame(container, packet) >= 0)
        {
            if (packet->stream_index == streamIndex)
            {
                juce::int64 skipStart = 0, skipEnd = 0;
                skipSamples(packet, skipStart, skipEnd);
                const juce::int64 duration = av_rescale_q(packet->duration, st.time_base, perSample);
                // A packet of 1152 samples with 1105 marked as delay adds 47; one with more marked
                // than it holds adds 0 instead of shortening the total.
                total += std::max<juce::int64>(0, duration - skipStart - skipEnd);
            }
            av_packet_unref(packet);
        }
        if (st.duration != AV_NOPTS_VALUE && st.duration > 0)
        {
            juce::int64 stated = av_rescale_q(st.duration, st.time_base, perSample);
            if (st.start_time != AV_NOPTS_VALUE && st.start_time > 0)
                stated -= av_rescale_q(st.start_time, st.time_base, perSample);
            if (stated > 0)
                total = std::min(total, stated);
        }
        return total;
    }

    bool rewind()
    {
        const AVStream* st = container->streams[streamIndex];
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        // The target is also the upper limit, so the seek lands at or before the stream's start,
        // never after it.
        if (avformat_seek_file(container, streamIndex, std::numeric_limits<int64_t>::min(), start, start, 0) < 0)
            return false;
        // A drained codec takes no more packets until it is flushed. The resampler goes too, as it
        // may hold samples from the old position; append() builds a new one.
        avcodec_flush_buffers(codec);
        swr_free(&resampler);
        fifo.assign(numChannels, {});
        fifoStart = 0;
        draining = finished = false;
        return true;
    }

    // Decodes the next packet's worth into the queue; false at the end.
    bool decodeMore()
    {
        if (finished)
            return false;
        while (true)
        {
            // Frames are collected before another packet is sent, because one packet can yield
            // several and a full decoder refuses input. Errors other than the end lead on to the
            // next packet, unless the codec is already draining.
            const int got = avcodec_receive_frame(codec, frame);
            if (got == 0)
            {
                append();
                av_frame_unref(frame);
                return true;
            }
            if (got == AVERROR_EOF || draining)
            {
                finished = true;
                return false;
            }
            if (stopRequested())
            {
                // A stop request ends decoding here; what is not read stays silent.
                finished = true;
                return false;
            }
            if (av_read_frame(container, packet) < 0)
            {
                draining = true;
                // The null packet tells the codec that no input follows, so the loop can collect
                // the frames it still holds back.
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == streamIndex)
                avcodec_send_packet(codec, packet); // a damaged packet is skipped
            av_packet_unref(packet);
        }
    }

    void append()
    {
        if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0)
            return;
        // The converter is built at the first frame and again whenever format, rate or layout
        // changes mid-file. Its output keeps the rate and channel count announced in open(), so
        // the queue never mixes layouts.
        if (resampler == nullptr || frame->format != inFormat || frame->sample_rate != inRate
            || av_channel_layout_compare(&frame->ch_layout, &inLayout) != 0)
        {
            swr_free(&resampler);
            av_channel_layout_uninit(&inLayout);
            if (av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0)
                return;
            inFormat = frame->format;
            inRate = frame->sample_rate;
            AVChannelLayout outLayout {};
            av_channel_layout_default(&outLayout, (int) numChannels);
            const int made = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_FLTP, (int) sampleRate,
                                                 &inLayout, (AVSampleFormat) inFormat, inRate, 0, nullptr);
            av_channel_layout_uninit(&outLayout);
            if (made < 0 || swr_init(resampler) < 0)
            {
                swr_free(&resampler);
                return;
            }
        }
        // This is an upper bound on the output. The queues grow by it and are then cut to what was
        // made: with 2000 queued, room for 1200 and 1152 made, they end at 3152. A failed
        // conversion counts as 0 and restores the old length.
        const int room = swr_get_out_samples(resampler, frame->nb_samples);
        if (room <= 0)
            return;
        const size_t end = (size_t) fifoLength();
        std::vector<uint8_t*> out(numChannels);
        for (size_t c = 0; c < fifo.size(); ++c)
        {
            fifo[c].resize(end + (size_t) room);
            out[c] = reinterpret_cast<uint8_t*>(fifo[c].data() + end);
        }
        const int made = swr_convert(resampler, out.data(), room, const_cast<const uint8_t**>(frame->extended_data),
                                     frame->nb_samples);
        for (auto& channel : fifo)
            channel.resize(end + (size_t) std::max(0, made));
    }

    AVIOContext* io = nullptr;
    AVFormatContext* container = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* resampler = nullptr;
    AVChannelLayout inLayout {};
    int inFormat = -1, inRate = 0;
    int streamIndex = -1;
    std::vector<std::vector<float>> fifo; // decoded samples from fifoStart on, per channel
    juce::int64 fifoStart = 0;
    bool draining = false, finished = false;
};
} // namespace

FfmpegFormat::FfmpegFormat() : juce::AudioFormat(kFormatName, juce::StringArray { ".mp3", ".m4a" })
{
    av_log_set_level(AV_LOG_QUIET); // the program logs nothing, the library neither
}

juce::Array<int> FfmpegFormat::getPossibleSampleRates() { return {}; }
juce::Array<int> FfmpegFormat::getPossibleBitDepths() { return {}; }
bool FfmpegFormat::canDoStereo() { return true; }
bool FfmpegFormat::canDoMono() { return true; }
bool FfmpegFormat::isCompressed() { return true; }

// On success the returned reader owns the stream. On failure the local reader is destroyed and
// takes the stream with it, unless the pointer is cleared first.
juce::AudioFormatReader* FfmpegFormat::createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    if (stream == nullptr)
        return nullptr;
    auto reader = std::make_unique<FfmpegReader>(stream);
    if (reader->open())
        return reader.release();
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr; // the caller keeps its stream
    return nullptr;
}

juce::AudioFormatWriter* FfmpegFormat::createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                                       const juce::StringPairArray&, int)
{
    return nullptr;
}
} // namespace qzref
