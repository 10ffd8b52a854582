// The recorder's encoding through libavformat and libavcodec: the picture
// composed into 720x400, converted (swscale) where the codec wants YUV, the
// sound resampled (swresample) where it wants another rate or format and cut
// into the codec's frames. The file is written through a part file of a
// fresh name made here (never an existing file, never through a link), so no
// other recording and nothing planted in the folder is ever written or
// emptied; it takes the file's name only when whole.
#include "tools/record/encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/host/record/record_wire.h"

// Turns palette frames and 44100 Hz mono samples into one video file. A picture is composed in
// RGB, converted or copied into the codec's frame and encoded; sound passes through a resampler
// into a FIFO, from which whole codec frames are cut. Both kinds of packets meet in the muxer,
// which interleaves them by time. An Encoder is opened first, fed in any mix of frames and
// samples, then given to either the finishing or the abandoning call, which frees it. Until a
// successful finish the data lies only in the .part file.
constexpr int input_rate = 44100;
// One keyframe every two seconds in the files for sharing, one a second in
// the lossless one: a player seeks within that.
constexpr int share_keyframe_frames = 2 * record_fps;
constexpr int lossless_keyframe_frames = record_fps;

struct Encoder {
    std::string path, part;  // part: "" until the part file is made
    int part_fd = -1;
    bool live = false;
    AVFormatContext* out = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    AVFrame* picture = nullptr;  // in the codec's pixel format
    AVFrame* sound = nullptr;    // one codec frame of samples
    AVPacket* packet = nullptr;
    SwsContext* scale = nullptr;  // null: the codec takes BGR0 as composed
    SwrContext* resample = nullptr;
    // Resampled sound in the codec's format, waiting until there is enough for a codec frame.
    AVAudioFifo* fifo = nullptr;
    // Kept between frames so that its memory is used again.
    std::vector<uint32_t> composed;
    // The pts last given to the video codec; -1 lets a first frame at 0 pass the test for growth.
    int64_t last_pts = -1;
    int64_t samples_in = 0;   // at 44100 Hz
    int64_t samples_out = 0;  // at the codec's rate, handed to it
    bool header_written = false;
};

// The buffer between the muxer and the part file, as FFmpeg's own file output's.
constexpr int part_buffer_bytes = 32768;

static std::string av_words(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void encoder_compose(int width, int height, const uint32_t* palette, int colours, const uint8_t* pixels,
                     std::vector<uint32_t>& out)
{
    out.assign(static_cast<size_t>(record_width) * record_height, 0xFF000000u);
    if (width <= 0 || height <= 0) return;
    int sx = std::max(1, record_width / width), sy = std::max(1, record_height / height);
    // Whole source pixels and lines shown: the frame fits, or is cut at 720x400.
    int cols = std::min(record_width / sx, width), rows = std::min(record_height / sy, height);
    int x0 = (record_width - cols * sx) / 2, y0 = (record_height - rows * sy) / 2;
    // Each index's colour once, not a test a pixel.
    uint32_t colour[256];
    for (int i = 0; i < 256; ++i) colour[i] = (i < colours ? palette[i] : 0) | 0xFF000000u;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* src = pixels + static_cast<size_t>(y) * width;
        uint32_t* first = &out[static_cast<size_t>(y0 + y * sy) * record_width + x0];
        uint32_t* dst = first;
        if (sx == 1) {
            for (int x = 0; x < cols; ++x) dst[x] = colour[src[x]];
        } else {
            for (int x = 0; x < cols; ++x)
                for (int k = 0; k < sx; ++k) *dst++ = colour[src[x]];
        }
        // The line again for each further time it is shown down.
        for (int k = 1; k < sy; ++k)
            std::memcpy(first + static_cast<size_t>(k) * record_width, first, sizeof(uint32_t) * cols * sx);
    }
}

// Sends what the codec has ready to the file.
static bool drain(Encoder* e, AVCodecContext* codec, AVStream* stream, std::string& why)
{
    for (;;) {
        int got = avcodec_receive_packet(codec, e->packet);
        // Neither is a failure: EAGAIN means the codec wants more input first, EOF that a flush
        // has given its last packet.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) {
            why = "encoding failed: " + av_words(got);
            return false;
        }
        // The muxer may choose another time base for the stream when the header is written, so the
        // packet's times are converted from the codec's units here.
        av_packet_rescale_ts(e->packet, codec->time_base, stream->time_base);
        e->packet->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, so the same one
        // serves the next round.
        int wrote = av_interleaved_write_frame(e->out, e->packet);
        if (wrote < 0) {
            why = "writing failed: " + av_words(wrote);
            return false;
        }
    }
}

// Hands one frame to the codec and writes out whatever that makes ready. A null frame begins the
// flush, after which drain runs until the codec's EOF.
static bool encode(Encoder* e, AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& why)
{
    int sent = avcodec_send_frame(codec, frame);
    if (sent < 0 && sent != AVERROR_EOF) {
        why = "encoding failed: " + av_words(sent);
        return false;
    }
    return drain(e, codec, stream, why);
}

static const AVCodec* find_encoder(const char* name, std::string& why)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) why = std::string("this FFmpeg has no ") + name + " encoder";
    return codec;
}

// Needs e->out already allocated, for the container's flags and the new stream. Leaves e->scale
// null for ffv1, which encoder_put_frame takes as the sign to copy rows unconverted.
static bool open_video(Encoder* e, const Record_format& f, std::string& why)
{
    const AVCodec* codec = find_encoder(f.video_codec, why);
    if (!codec) return false;
    AVCodecContext* c = e->video = avcodec_alloc_context3(codec);
    c->width = record_width;
    c->height = record_height;
    c->time_base = AVRational{1, record_fps};
    c->framerate = AVRational{record_fps, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->thread_count = 2;
    bool lossless = std::strcmp(f.video_codec, "ffv1") == 0;
    if (lossless) {
        // RGB as composed, so every pixel is the shot's.
        c->pix_fmt = AV_PIX_FMT_0RGB32;
        c->gop_size = lossless_keyframe_frames;
        av_opt_set_int(c->priv_data, "level", 3, 0);
        av_opt_set_int(c->priv_data, "slices", 4, 0);
        av_opt_set_int(c->priv_data, "slicecrc", 1, 0);
    } else {
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->gop_size = share_keyframe_frames;
        // These tags match what swscale produces by default: limited range with the BT.601 matrix.
        // Changing the tags or the conversion alone would make players show wrong colours.
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT470BG;
        c->color_primaries = AVCOL_PRI_BT470BG;
        c->color_trc = AVCOL_TRC_BT709;
        if (std::strcmp(f.video_codec, "libvpx-vp9") == 0) {
            // Quick enough to keep up in real time on two cores; constant quality.
            c->bit_rate = 0;
            av_opt_set(c->priv_data, "deadline", "realtime", 0);
            av_opt_set_int(c->priv_data, "cpu-used", 8, 0);
            av_opt_set_int(c->priv_data, "crf", 32, 0);
            av_opt_set_int(c->priv_data, "row-mt", 1, 0);
            // No look-ahead, so the codec does not hold frames back to plan with later ones.
            av_opt_set_int(c->priv_data, "lag-in-frames", 0, 0);
        } else {
            av_opt_set(c->priv_data, "preset", "veryfast", 0);
            av_opt_set(c->priv_data, "tune", "animation", 0);
            av_opt_set_int(c->priv_data, "crf", 20, 0);
        }
        // Both sizes are the same, so only the pixel format changes and the picture is not scaled.
        e->scale = sws_getContext(record_width, record_height, AV_PIX_FMT_0RGB32, record_width, record_height,
                                  AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        if (!e->scale) {
            why = "no colour conversion to YUV";
            return false;
        }
    }
    // Such containers keep the codec's setup data in the file header, not in the packets. The flag
    // must be set before avcodec_open2, which prepares that data.
    if (e->out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int opened = avcodec_open2(c, codec, nullptr);
    if (opened < 0) {
        why = std::string("cannot open the ") + f.video_codec + " encoder: " + av_words(opened);
        return false;
    }
    e->video_stream = avformat_new_stream(e->out, nullptr);
    e->video_stream->time_base = c->time_base;
    e->video_stream->avg_frame_rate = c->framerate;
    e->video_stream->sample_aspect_ratio = c->sample_aspect_ratio;
    // Copied after the codec is open, so that the setup data made by opening reaches the stream.
    avcodec_parameters_from_context(e->video_stream->codecpar, c);
    e->picture = av_frame_alloc();
    e->picture->format = c->pix_fmt;
    e->picture->width = c->width;
    e->picture->height = c->height;
    // The format and size must be set before this call, which allocates by them. The one frame is
    // then used for every picture.
    if (av_frame_get_buffer(e->picture, 0) < 0) {
        why = "out of memory";
        return false;
    }
    return true;
}

// The rate nearest 44100 the codec takes (Opus: 48000).
static int codec_rate(const AVCodec* codec)
{
    // No list means the codec names no limits, so the input rate is kept.
    if (!codec->supported_samplerates) return input_rate;
    int best = 0;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r == input_rate) return input_rate;
        // The list ends with 0. For 48000 and 24000 the distances are 3900 and 20100, so 48000
        // stays; of two equally near the first stays.
        if (best == 0 || std::abs(*r - input_rate) < std::abs(best - input_rate)) best = *r;
    }
    return best;
}

// Prefers the input's own 16-bit samples, else takes the codec's first format. A planar one needs
// no special care later, since mono has a single plane either way.
static AVSampleFormat codec_format(const AVCodec* codec)
{
    if (!codec->sample_fmts) return AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_S16) return *f;
    return codec->sample_fmts[0];
}

static bool open_audio(Encoder* e, const Record_format& f, std::string& why)
{
    const AVCodec* codec = find_encoder(f.audio_codec, why);
    if (!codec) return false;
    AVCodecContext* c = e->audio = avcodec_alloc_context3(codec);
    c->sample_rate = codec_rate(codec);
    c->sample_fmt = codec_format(codec);
    av_channel_layout_default(&c->ch_layout, 1);
    // One tick is one sample, so samples_out can serve directly as a frame's pts.
    c->time_base = AVRational{1, c->sample_rate};
    // FLAC is lossless and has no bit rate to aim at.
    if (std::strcmp(f.audio_codec, "flac") != 0)
        c->bit_rate = std::strcmp(f.audio_codec, "aac") == 0 ? 128000 : 64000;
    if (e->out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int opened = avcodec_open2(c, codec, nullptr);
    if (opened < 0) {
        why = std::string("cannot open the ") + f.audio_codec + " encoder: " + av_words(opened);
        return false;
    }
    e->audio_stream = avformat_new_stream(e->out, nullptr);
    e->audio_stream->time_base = c->time_base;
    avcodec_parameters_from_context(e->audio_stream->codecpar, c);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&e->resample, &c->ch_layout, c->sample_fmt, c->sample_rate, &mono,
                            AV_SAMPLE_FMT_S16, input_rate, 0, nullptr) < 0 ||
        swr_init(e->resample) < 0) {
        why = "no resampling to the sound codec";
        return false;
    }
    // 4096 is only the starting size; the FIFO grows when more is written.
    e->fifo = av_audio_fifo_alloc(c->sample_fmt, 1, 4096);
    e->sound = av_frame_alloc();
    if (!e->fifo || !e->sound) {
        why = "out of memory";
        return false;
    }
    return true;
}

// The codec's frame size (codecs that take any: 4096 samples).
static int sound_frame_size(const Encoder* e)
{
    int n = e->audio->frame_size;
    return n > 0 && !(e->audio->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) ? n : 4096;
}

// Encodes whole codec frames from the FIFO; with `last`, what is left too
// (padded with silence where the codec takes no short last frame).
static bool encode_sound(Encoder* e, bool last, std::string& why)
{
    const int size = sound_frame_size(e);
    for (;;) {
        int have = av_audio_fifo_size(e->fifo);
        if (have == 0 || (have < size && !last)) return true;
        int n = std::min(have, size);
        bool short_ok = e->audio->codec->capabilities &
                        (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        int frame_n = n < size && !short_ok ? size : n;
        av_frame_unref(e->sound);
        e->sound->nb_samples = frame_n;
        e->sound->format = e->audio->sample_fmt;
        e->sound->sample_rate = e->audio->sample_rate;
        av_channel_layout_copy(&e->sound->ch_layout, &e->audio->ch_layout);
        if (av_frame_get_buffer(e->sound, 0) < 0) {
            why = "out of memory";
            return false;
        }
        av_samples_set_silence(e->sound->data, 0, frame_n, 1, e->audio->sample_fmt);
        av_audio_fifo_read(e->fifo, reinterpret_cast<void**>(e->sound->data), n);
        e->sound->pts = e->samples_out;
        e->samples_out += frame_n;
        if (!encode(e, e->audio, e->audio_stream, e->sound, why)) return false;
    }
}

// --- The part file ------------------------------------------------------------------

// FFmpeg 7 hands the bytes over as const.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using Muxed_bytes = const uint8_t*;
#else
using Muxed_bytes = uint8_t*;
#endif

static int write_part(void* opaque, Muxed_bytes bytes, int size)
{
    const int fd = static_cast<Encoder*>(opaque)->part_fd;
    for (int done = 0; done < size;) {
        ssize_t n = write(fd, bytes + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
        done += static_cast<int>(n);
    }
    return size;
}

static int64_t seek_part(void* opaque, int64_t offset, int whence)
{
    const int fd = static_cast<Encoder*>(opaque)->part_fd;
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// Makes PATH.XXXXXXXX.part, a name of no existing file (nor link) beside the
// file; a name someone else made meanwhile is passed over.
static bool make_part(Encoder* e, std::string& why)
{
    static std::random_device random;
    for (int tries = 0; tries < 100; ++tries) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
        std::string part = e->path + suffix;
        int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            e->part = part;
            e->part_fd = fd;
            return true;
        }
        if (errno != EEXIST) {
            why = std::strerror(errno);
            return false;
        }
    }
    why = "no free name for its part file";
    return false;
}

// Flushes what the muxer holds and closes the part file; an AVERROR or errno
// code of the first failure, 0 for none.
static int close_part(Encoder* e)
{
    int failed = 0;
    if (e->out && e->out->pb) {
        avio_flush(e->out->pb);
        failed = e->out->pb->error;
        av_freep(&e->out->pb->buffer);
        avio_context_free(&e->out->pb);
    }
    if (e->part_fd >= 0) {
        if (close(e->part_fd) != 0 && failed == 0) failed = AVERROR(errno);
        e->part_fd = -1;
    }
    return failed;
}

// The whole part file takes the file's name: over nothing, or over a regular
// file (an older take); a link or a folder standing there stays as it is.
static bool put_in_place(const Encoder* e, std::string& why)
{
    for (int tries = 0; tries < 10; ++tries) {
        struct stat st {};
        if (lstat(e->path.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                why = "it is not a regular file";
                return false;
            }
            if (std::rename(e->part.c_str(), e->path.c_str()) == 0) return true;
        } else if (errno == ENOENT) {
            // Nothing there: taken only while nothing has come meanwhile.
            if (renameat2(AT_FDCWD, e->part.c_str(), AT_FDCWD, e->path.c_str(), RENAME_NOREPLACE) == 0)
                return true;
            if (errno == EEXIST) continue;
            // A file system without it: the plain rename, just after the look.
            if ((errno == EINVAL || errno == ENOSYS) && std::rename(e->part.c_str(), e->path.c_str()) == 0)
                return true;
        }
        why = std::string("cannot name the file: ") + std::strerror(errno);
        return false;
    }
    why = "cannot name the file: what stands at its name keeps changing";
    return false;
}

static void free_encoder(Encoder* e)
{
    close_part(e);
    avformat_free_context(e->out);
    avcodec_free_context(&e->video);
    avcodec_free_context(&e->audio);
    av_frame_free(&e->picture);
    av_frame_free(&e->sound);
    av_packet_free(&e->packet);
    sws_freeContext(e->scale);
    swr_free(&e->resample);
    if (e->fifo) av_audio_fifo_free(e->fifo);
    delete e;
}

Encoder* encoder_open(const std::string& path, bool live, std::string& why)
{
    const Record_format* f = record_format_of(path.c_str());
    if (!f) {
        why = "the name must end in .mkv, .webm or .mp4";
        return nullptr;
    }
    // A link is not followed, nor replaced: the file goes where it is named.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        return nullptr;
    }
    av_log_set_level(AV_LOG_ERROR);
    Encoder* e = new Encoder;
    e->path = path;
    e->live = live;
    e->packet = av_packet_alloc();
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    if (!format || avformat_alloc_output_context2(&e->out, format, nullptr, path.c_str()) < 0) {
        why = "this FFmpeg cannot write " + std::string(f->extension) + " files";
        free_encoder(e);
        return nullptr;
    }
    if (!open_video(e, *f, why) || !open_audio(e, *f, why)) {
        free_encoder(e);
        return nullptr;
    }
    if (!make_part(e, why)) {
        free_encoder(e);
        return nullptr;
    }
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(part_buffer_bytes));
    e->out->pb = buffer ? avio_alloc_context(buffer, part_buffer_bytes, 1, e, nullptr, write_part, seek_part)
                        : nullptr;
    if (!e->out->pb) {
        av_free(buffer);
        why = "out of memory";
        encoder_abandon(e);
        return nullptr;
    }
    e->out->flags |= AVFMT_FLAG_CUSTOM_IO;
    int header = avformat_write_header(e->out, nullptr);
    if (header < 0) {
        why = "cannot write the file's header: " + av_words(header);
        encoder_abandon(e);
        return nullptr;
    }
    e->header_written = true;
    return e;
}

bool encoder_put_frame(Encoder* e, int64_t pts, int width, int height, const uint32_t* palette, int colours,
                       const uint8_t* pixels, std::string& why)
{
    // A frame that comes late or twice is dropped without being an error. Gaps are allowed: the
    // picture before simply stands longer.
    if (pts <= e->last_pts) return true;
    encoder_compose(width, height, palette, colours, pixels, e->composed);
    // The codec may still refer to the last picture's buffer; this gives the frame a copy of its
    // own in that case, so that drawing does not change a picture not yet encoded.
    if (av_frame_make_writable(e->picture) < 0) {
        why = "out of memory";
        return false;
    }
    if (e->scale) {
        const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(e->composed.data())};
        int stride[1] = {record_width * 4};
        sws_scale(e->scale, src, stride, 0, record_height, e->picture->data, e->picture->linesize);
    } else {
        // Copied row by row because FFmpeg may pad its rows beyond the 2880 bytes of 720 pixels.
        for (int y = 0; y < record_height; ++y)
            std::memcpy(e->picture->data[0] + static_cast<size_t>(y) * e->picture->linesize[0],
                        &e->composed[static_cast<size_t>(y) * record_width], record_width * 4);
    }
    e->picture->pts = pts;
    e->last_pts = pts;
    return encode(e, e->video, e->video_stream, e->picture, why);
}

// Resamples `count` samples (null: what the resampler still holds) into the FIFO.
static bool queue_sound(Encoder* e, const int16_t* samples, int count, std::string& why)
{
    // An upper bound that includes what the resampler holds from earlier calls, so the conversion
    // below has room for all its output.
    int room = swr_get_out_samples(e->resample, count);
    if (room <= 0) return true;
    std::vector<uint8_t> buffer(static_cast<size_t>(room) * av_get_bytes_per_sample(e->audio->sample_fmt));
    uint8_t* out[1] = {buffer.data()};
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples)};
    int got = swr_convert(e->resample, out, room, samples ? in : nullptr, count);
    if (got < 0) {
        why = "resampling failed";
        return false;
    }
    if (got > 0 && av_audio_fifo_write(e->fifo, reinterpret_cast<void**>(out), got) < got) {
        why = "out of memory";
        return false;
    }
    return true;
}

bool encoder_put_samples(Encoder* e, const int16_t* samples, int count, std::string& why)
{
    if (count <= 0) return true;
    // Counted at the input rate, before resampling, so that encoder_finish can compare the sound's
    // length with the picture's.
    e->samples_in += count;
    return queue_sound(e, samples, count, why) && encode_sound(e, false, why);
}

bool encoder_finish(Encoder* e, std::string& why)
{
    bool ok = true;
    // In real time the picture and the sound end together: the sound may have
    // begun late (silence makes it as long as the picture), and a busy host
    // may have taken the last frames late or not at all (the last picture
    // stands until the sound's end).
    if (e->live && e->last_pts >= 0) {
        int64_t want = (e->last_pts + 1) * input_rate / record_fps;
        std::vector<int16_t> silence(4096, 0);
        while (ok && e->samples_in < want) {
            int n = static_cast<int>(std::min<int64_t>(4096, want - e->samples_in));
            ok = encoder_put_samples(e, silence.data(), n, why);
        }
        const int64_t last = (e->samples_in * record_fps + input_rate - 1) / input_rate - 1;
        if (ok && last > e->last_pts) {
            e->picture->pts = last;
            e->last_pts = last;
            ok = encode(e, e->video, e->video_stream, e->picture, why);
        }
    }
    ok = ok && queue_sound(e, nullptr, 0, why) && encode_sound(e, true, why);
    ok = ok && encode(e, e->video, e->video_stream, nullptr, why) &&
         encode(e, e->audio, e->audio_stream, nullptr, why);
    if (ok) {
        int trailer = av_write_trailer(e->out);
        if (trailer < 0) {
            why = "cannot finish the file: " + av_words(trailer);
            ok = false;
        }
    }
    int closed = close_part(e);
    if (ok && closed < 0) {
        why = "cannot finish the file: " + av_words(closed);
        ok = false;
    }
    ok = ok && put_in_place(e, why);
    if (!ok) unlink(e->part.c_str());
    free_encoder(e);
    return ok;
}

void encoder_abandon(Encoder* e)
{
    std::string part = e->part;
    free_encoder(e);
    if (!part.empty()) unlink(part.c_str());
}

const std::string& encoder_part(const Encoder* e) { return e->part; }
