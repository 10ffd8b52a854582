// Recordings of real runs, headless, decoded here with FFmpeg's libraries:
// on the virtual clock the lossless file holds one frame per retrace of
// machine time, each exactly the picture the shot of that moment holds, and
// sound as long as the run; the files for sharing decode to the same number
// of frames, close to the shots; a recording that cannot be made is one line
// and the run goes on; SIGTERM on the real clock still leaves a whole file.
// The file: never through a link, never over what is no regular file, never
// shared by two recordings; a recorder stopped or killed never holds a run
// nor leaves a part file behind.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tools/record/encoder.h"

namespace fs = std::filesystem;

namespace {

// What a file decodes to: every frame's pts (70ths of a second), the
// frames asked for as 720x400 RGB, and the sound's length.
struct Decoded {
    bool ok = false;
    std::string video_codec, audio_codec;
    int width = 0, height = 0;
    std::vector<int64_t> pts;
    std::map<int, std::vector<uint8_t>> rgb;  // frame number -> R, G, B bytes
    int64_t samples = 0;
    std::vector<int16_t> sound;  // the samples, where the codec gives 16-bit ones (FLAC)
    int rate = 0;
    int complaints = 0;  // FFmpeg's errors on the way: a torn or mixed file has some
    double seconds() const { return rate > 0 ? static_cast<double>(samples) / rate : 0; }
};

struct Opened {
    AVCodecContext* c = nullptr;
    int stream = -1;
};

bool open_stream(AVFormatContext* f, AVMediaType type, Opened& o)
{
    o.stream = av_find_best_stream(f, type, -1, -1, nullptr, 0);
    if (o.stream < 0) return false;
    const AVCodec* codec = avcodec_find_decoder(f->streams[o.stream]->codecpar->codec_id);
    if (!codec) return false;
    o.c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(o.c, f->streams[o.stream]->codecpar);
    return avcodec_open2(o.c, codec, nullptr) == 0;
}

std::atomic<int> complaints{0};

void count_complaint(void*, int level, const char*, va_list)
{
    if (level <= AV_LOG_ERROR) ++complaints;
}

Decoded decode(const fs::path& path, const std::set<int>& wanted)
{
    Decoded d;
    // The Opus decoder's notes on the encoder's lead-in are no failure.
    av_log_set_level(AV_LOG_ERROR);
    complaints = 0;
    av_log_set_callback(count_complaint);
    struct Back {
        ~Back() { av_log_set_callback(av_log_default_callback); }
    } back;
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) != 0) return d;
    Opened video, audio;
    if (avformat_find_stream_info(f, nullptr) < 0 || !open_stream(f, AVMEDIA_TYPE_VIDEO, video) ||
        !open_stream(f, AVMEDIA_TYPE_AUDIO, audio)) {
        avformat_close_input(&f);
        return d;
    }
    d.video_codec = video.c->codec->name;
    d.audio_codec = audio.c->codec->name;
    d.width = video.c->width;
    d.height = video.c->height;
    d.rate = audio.c->sample_rate;
    AVRational video_base = f->streams[video.stream]->time_base;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* to_rgb = nullptr;
    auto take = [&](Opened& o, bool is_video) {
        while (avcodec_receive_frame(o.c, frame) == 0) {
            if (!is_video) {
                d.samples += frame->nb_samples;
                if (frame->format == AV_SAMPLE_FMT_S16) {
                    const int16_t* s = reinterpret_cast<const int16_t*>(frame->data[0]);
                    d.sound.insert(d.sound.end(), s, s + frame->nb_samples);
                }
                continue;
            }
            int n = static_cast<int>(d.pts.size());
            d.pts.push_back(av_rescale_q(frame->best_effort_timestamp, video_base, AVRational{1, 70}));
            if (!wanted.count(n)) continue;
            to_rgb = sws_getCachedContext(
                to_rgb, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
            std::vector<uint8_t>& rgb = d.rgb[n];
            rgb.resize(static_cast<size_t>(frame->width) * frame->height * 3);
            uint8_t* dst[1] = {rgb.data()};
            int stride[1] = {frame->width * 3};
            sws_scale(to_rgb, frame->data, frame->linesize, 0, frame->height, dst, stride);
        }
    };
    while (av_read_frame(f, packet) >= 0) {
        Opened* o = packet->stream_index == video.stream   ? &video
                    : packet->stream_index == audio.stream ? &audio
                                                           : nullptr;
        if (o && avcodec_send_packet(o->c, packet) == 0)
            take(*o, o == &video);
        else if (o)
            ++complaints;
        av_packet_unref(packet);
    }
    for (Opened* o : {&video, &audio}) {
        avcodec_send_packet(o->c, nullptr);
        take(*o, o == &video);
    }
    d.ok = true;
    d.complaints = complaints.load();
    sws_freeContext(to_rgb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video.c);
    avcodec_free_context(&audio.c);
    avformat_close_input(&f);
    return d;
}

// A shot's PNG as the recording holds it: 720x400, mode 13h doubled both ways
// between 40-pixel bars, 40-column text doubled across.
std::vector<uint8_t> shot_in_recording(const fs::path& png)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, png.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    int sx = 720 / w, sy = 400 / h, x0 = (720 - w * sx) / 2, y0 = (400 - h * sy) / 2;
    std::vector<uint8_t> out(720 * 400 * 3, 0);
    for (int y = 0; y < h * sy; ++y)
        for (int x = 0; x < w * sx; ++x)
            std::memcpy(&out[((y0 + y) * 720 + x0 + x) * 3], &rgb[((y / sy) * w + x / sx) * 3], 3);
    return out;
}

// The frame of retrace k shows the screen at machine time k/70 s, what a
// shot then shows. Every 100 ms is a retrace's moment (the 7th after the
// last); between two, the screen may change after the shot and before the
// next frame (the logo intro steps every 12.3 ms), so shots are taken there.
int frame_at_ms(int64_t ms)
{
    EXPECT_EQ(ms % 100, 0) << "a shot between two retraces";
    return static_cast<int>(ms * 70 / 1000);
}
// Frames of a run that ends at `ms` of machine time: retraces 0 to that moment.
int frames_until_ms(int64_t ms) { return static_cast<int>(ms * 70 / 1000) + 1; }

Run_result record_run(const Stage& s, const std::string& exe, const std::string& keys,
                      const std::string& file, const std::string& timeout_ms)
{
    Run_options options;
    options.folder = s.run;
    options.settings = {{"PC_KEYS", keys},
                        {"PC_SHOTS", s.shots.string()},
                        {"PC_TIMEOUT", timeout_ms},
                        {"PC_RECORD", (s.run / file).string()}};
    return run_program(exe, {}, options);
}

struct Exact_case {
    const char* name;
    const char* exe;
    const char* keys;
    std::vector<std::pair<const char*, int>> shots;  // name, machine time in ms
};

TEST(RecordExact, LosslessFramesAreTheShotsAndTheSoundIsTheRun)
{
    // The logo intro in mode 13h; the starfield's typed tagline in text and
    // its stars in mode 13h. The last wait holds the script past the limit.
    const std::vector<Exact_case> cases = {
        {"logo",
         PACK_PATH "/LOGOINTR.EXE",
         "{wait 1000}{shot a}{wait 1500}{shot b}{wait 9000}x",
         {{"a", 1000}, {"b", 2500}}},
        {"stars",
         PACK_PATH "/STARINTR.EXE",
         "{wait 300}{shot a}{wait 2300}{shot b}{wait 9000}x",
         {{"a", 300}, {"b", 2600}}},
    };
    for (const Exact_case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s{"record_e2e"};
        Run_result r = record_run(s, c.exe, c.keys, "run.mkv", "3000");
        EXPECT_EQ(r.exit_code, 124) << r.err;
        EXPECT_EQ(r.err, "pc: time limit of 3000 ms reached\n");
        std::set<int> wanted;
        for (auto& [name, ms] : c.shots) wanted.insert(frame_at_ms(ms));
        Decoded d = decode(s.run / "run.mkv", wanted);
        ASSERT_TRUE(d.ok);
        EXPECT_FALSE(fs::exists(s.run / "run.mkv.part"));
        EXPECT_EQ(d.video_codec, "ffv1");
        EXPECT_EQ(d.audio_codec, "flac");
        EXPECT_EQ(d.width, 720);
        EXPECT_EQ(d.height, 400);
        // One frame a retrace from machine time 0 to the limit, none missing.
        ASSERT_EQ(static_cast<int>(d.pts.size()), frames_until_ms(3000));
        for (size_t k = 0; k < d.pts.size(); ++k) ASSERT_EQ(d.pts[k], static_cast<int64_t>(k));
        // The sound is the run's 3 s of machine time, to the sample.
        EXPECT_EQ(d.rate, 44100);
        EXPECT_EQ(d.samples, 3 * 44100);
        for (auto& [name, ms] : c.shots) {
            SCOPED_TRACE(name);
            std::vector<uint8_t> expected = shot_in_recording(s.shots / (std::string(name) + ".png"));
            ASSERT_EQ(expected.size(), 720u * 400 * 3);
            const std::vector<uint8_t>& got = d.rgb[frame_at_ms(ms)];
            ASSERT_EQ(got.size(), expected.size());
            size_t differ = 0;
            for (size_t i = 0; i < got.size(); ++i) differ += got[i] != expected[i];
            EXPECT_EQ(differ, 0u);
        }
        // The two shots differ, so the frames are not all one picture.
        EXPECT_NE(d.rgb[frame_at_ms(c.shots[0].second)], d.rgb[frame_at_ms(c.shots[1].second)]);
    }
}

// The sound is what PC_AUDIO_FILE writes of the same script, sample for
// sample: the viewer playing the demo tune over its menu (from 4.8 s on).
TEST(RecordExact, SoundIsTheWavFilesSound)
{
    Stage s{"record_e2e"};
    fs::copy_file(PACK_PATH "/VORTEQ.MOD", s.run / "VORTEQ.MOD");
    const std::string keys = "2{Enter}{wait 1000}1{wait 500}{Enter}{wait 20000}8";
    Run_result r = record_run(s, PACK_PATH "/VIEWER.EXE", keys, "run.mkv", "6000");
    EXPECT_EQ(r.exit_code, 124) << r.err;
    Run_options options;
    options.folder = s.run;
    options.settings = {
        {"PC_KEYS", keys}, {"PC_TIMEOUT", "6000"}, {"PC_AUDIO_FILE", (s.run / "run.wav").string()}};
    Run_result heard = run_program(PACK_PATH "/VIEWER.EXE", {}, options);
    EXPECT_EQ(heard.exit_code, 124) << heard.err;
    Decoded d = decode(s.run / "run.mkv", {});
    ASSERT_TRUE(d.ok);
    std::vector<uint8_t> wav = read_bytes(s.run / "run.wav");
    ASSERT_EQ(wav.size(), 44 + 6 * 44100 * 2u);
    std::vector<int16_t> expected((wav.size() - 44) / 2);
    std::memcpy(expected.data(), wav.data() + 44, expected.size() * 2);
    ASSERT_EQ(d.sound.size(), expected.size());
    EXPECT_TRUE(d.sound == expected);
    EXPECT_NE(std::count(expected.begin(), expected.end(), 0), static_cast<long>(expected.size()))
        << "silence";
}

TEST(RecordExact, SharingFilesDecodeToEveryFrameCloseToTheShot)
{
    for (const char* file : {"run.webm", "run.mp4"}) {
        SCOPED_TRACE(file);
        Stage s{"record_e2e"};
        Run_result r =
            record_run(s, PACK_PATH "/LOGOINTR.EXE", "{wait 600}{shot a}{wait 9000}x", file, "1000");
        EXPECT_EQ(r.exit_code, 124) << r.err;
        Decoded d = decode(s.run / file, {frame_at_ms(600)});
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.video_codec, std::string(file).ends_with(".webm") ? "vp9" : "h264");
        EXPECT_EQ(d.audio_codec, std::string(file).ends_with(".webm") ? "opus" : "aac");
        EXPECT_EQ(static_cast<int>(d.pts.size()), frames_until_ms(1000));
        // The codecs' frames round the sound's end up a little.
        EXPECT_NEAR(d.seconds(), 1.0, 0.05);
        std::vector<uint8_t> expected = shot_in_recording(s.shots / "a.png");
        const std::vector<uint8_t>& got = d.rgb[frame_at_ms(600)];
        ASSERT_EQ(got.size(), expected.size());
        double sum = 0;
        for (size_t i = 0; i < got.size(); ++i) sum += std::abs(int(got[i]) - int(expected[i]));
        EXPECT_LT(sum / got.size(), 6.0);
    }
}

TEST(RecordRefused, OneLineAndTheRunGoesOn)
{
    struct Case {
        const char* name;
        std::string record;  // under the run folder unless absolute
        std::string says;
    };
    const std::vector<Case> cases = {
        {"no such folder", "missing/run.mkv", "No such file or directory"},
        {"a folder in its place", "taken.mp4", "not a regular file"},
        {"unknown kind", "run.avi", "the name must end in .mkv, .webm or .mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s{"record_e2e"};
        fs::create_directory(s.run / "taken.mp4");
        Run_options options;
        options.folder = s.run;
        options.settings = {{"PC_KEYS", "{wait 300}x"}, {"PC_RECORD", (s.run / c.record).string()}};
        Run_result r = run_program(PACK_PATH "/LOGOINTR.EXE", {}, options);
        EXPECT_EQ(r.exit_code, 0);
        std::string line = "pc: cannot record to " + (s.run / c.record).string() + ": ";
        EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The credits the blob leads to were shown all the same.
        EXPECT_NE(r.out.find_first_not_of(" \n"), std::string::npos);
        // Nothing was left behind.
        EXPECT_TRUE(fs::is_empty(s.run / "taken.mp4"));
        for (const auto& entry : fs::directory_iterator(s.run))
            EXPECT_EQ(entry.path().filename(), "taken.mp4");
    }
}

// A recording in real time ends with its picture and its sound together,
// whichever came short: the sound padded with silence, or the last picture
// standing until the sound's end (frames a busy host took late or not at all).
TEST(RecordRealTime, PictureAndSoundEndTogether)
{
    struct Case {
        const char* name;
        int64_t last_pts;  // of the frames put
        int samples;       // of sound put
    };
    const Case cases[] = {
        {"sound short", 69, 22050},
        {"picture short", 34, 44100},
        {"both alike", 69, 44100},
    };
    const uint32_t palette[2] = {0xFF000000u, 0xFFFFFFFFu};
    std::vector<uint8_t> pixels(320 * 200, 1);
    std::vector<int16_t> sound(4410, 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s{"record_e2e"};
        const fs::path file = s.run / "live.mkv";
        std::string why;
        Encoder* e = encoder_open(file.string(), true, why);
        ASSERT_NE(e, nullptr) << why;
        for (int64_t pts = 0; pts <= c.last_pts; pts += 5)
            ASSERT_TRUE(encoder_put_frame(e, pts, 320, 200, palette, 2, pixels.data(), why)) << why;
        ASSERT_TRUE(encoder_put_frame(e, c.last_pts, 320, 200, palette, 2, pixels.data(), why)) << why;
        for (int done = 0; done < c.samples; done += 4410)
            ASSERT_TRUE(encoder_put_samples(e, sound.data(), std::min(4410, c.samples - done), why)) << why;
        ASSERT_TRUE(encoder_finish(e, why)) << why;
        Decoded d = decode(file, {});
        ASSERT_TRUE(d.ok);
        ASSERT_FALSE(d.pts.empty());
        const double picture_s = static_cast<double>(d.pts.back() + 1) / 70.0;
        EXPECT_NEAR(d.seconds(), picture_s, 1.5 / 70) << d.pts.back();
        EXPECT_NEAR(picture_s, std::max(c.last_pts + 1, int64_t{c.samples} * 70 / 44100) / 70.0, 1.5 / 70);
    }
}

TEST(RecordRealTime, SigtermLeavesAWholeFile)
{
    Stage s{"record_e2e"};
    Run_options options;
    options.folder = s.run;
    options.settings = {
        {"PC_CLOCK", "real"}, {"PC_KEYS", "{wait 20000}x"}, {"PC_RECORD", (s.run / "run.webm").string()}};
    options.signal_after_s = 1.5;
    Run_result r = run_program(PACK_PATH "/LOGOINTR.EXE", {}, options);
    EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.err;
    Decoded d = decode(s.run / "run.webm", {});
    ASSERT_TRUE(d.ok);
    EXPECT_FALSE(fs::exists(s.run / "run.webm.part"));
    // About 1.5 s of frames by the host's clock, with the sound as long.
    EXPECT_GT(d.pts.size(), 40u);
    ASSERT_FALSE(d.pts.empty());
    EXPECT_NEAR(d.seconds(), (d.pts.back() + 1) / 70.0, 0.1);
}

// --- The file and the recorder's troubles ---------------------------------------------

std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The recorder writing `file` (its first argument); 0 when none runs.
pid_t recorder_of(const fs::path& file)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmdline = read_text(entry.path() / "cmdline");
        std::vector<std::string> args;
        for (size_t at = 0; at < cmdline.size();) {
            size_t end = std::min(cmdline.find('\0', at), cmdline.size());
            args.push_back(cmdline.substr(at, end - at));
            at = end + 1;
        }
        if (args.size() >= 2 && fs::path(args[0]).filename() == "vorteq-record" && args[1] == file.string())
            return std::stoi(pid);
    }
    return 0;
}

// A part file of a recording of `file` in its folder: a regular file FILE.*.part.
bool part_beside(const fs::path& file)
{
    const std::string stem = file.filename().string() + ".";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(stem) && name.ends_with(".part") && fs::is_regular_file(entry.symlink_status()))
            return true;
    }
    return false;
}

// Runs the program on a thread of its own and, once its recorder has its
// part file open, calls `act` here with the recorder's process. No recorder
// may outlive the run.
Run_result run_meddled(const std::string& exe, const Run_options& options, const fs::path& file,
                       const std::function<void(pid_t)>& act)
{
    Run_result r;
    std::atomic<bool> over{false};
    std::thread run([&] {
        r = run_program(exe, {}, options);
        over = true;
    });
    bool acted = false;
    while (!over && !acted) {
        pid_t pid = part_beside(file) ? recorder_of(file) : 0;
        if (pid > 0) {
            act(pid);
            acted = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    run.join();
    EXPECT_TRUE(acted) << "the recorder never opened its file: " << r.err;
    pid_t left = recorder_of(file);
    for (int i = 0; i < 200 && left > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = recorder_of(file);
    }
    if (left > 0) {
        ADD_FAILURE() << "the recorder outlived the run";
        kill(left, SIGKILL);
    }
    return r;
}

// A planted link or folder is never followed, emptied or replaced: where the
// part file would be, the recording goes on beside it; where the file is to
// be, nothing is recorded and the run goes on.
TEST(RecordFile, NeverThroughALinkNorOverWhatIsNoFile)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& run)> plant;
        bool made;  // the video is made all the same
    };
    const std::vector<Case> cases = {
        {"a link at the part's name",
         [](const fs::path& d) { fs::create_symlink("victim.txt", d / "run.mkv.part"); }, true},
        {"a folder at the part's name", [](const fs::path& d) { fs::create_directory(d / "run.mkv.part"); },
         true},
        {"a link at the file's name",
         [](const fs::path& d) { fs::create_symlink("victim.txt", d / "run.mkv"); }, false},
        {"a dangling link at the file's name",
         [](const fs::path& d) { fs::create_symlink("nowhere/at/all", d / "run.mkv"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s{"record_e2e"};
        write_text(s.run / "victim.txt", "another's words\n");
        c.plant(s.run);
        std::set<std::string> planted = names_in(s.run);
        std::map<std::string, std::string> links;
        for (const std::string& name : planted)
            if (fs::is_symlink(s.run / name)) links[name] = fs::read_symlink(s.run / name).string();
        const fs::path file = s.run / "run.mkv";
        Run_options options;
        options.folder = s.run;
        options.settings = {{"PC_KEYS", "{wait 500}x"}, {"PC_RECORD", file.string()}};
        Run_result r = run_program(PACK_PATH "/LOGOINTR.EXE", {}, options);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(read_text(s.run / "victim.txt") == "another's words\n") << "the link was followed";
        for (const auto& [name, target] : links) {
            ASSERT_TRUE(fs::is_symlink(s.run / name)) << name;
            EXPECT_EQ(fs::read_symlink(s.run / name).string(), target) << name;
        }
        if (c.made) {
            EXPECT_EQ(r.err, "");
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
            Decoded d = decode(file, {});
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(d.complaints, 0);
            ASSERT_GT(d.pts.size(), 30u);
            for (size_t k = 0; k < d.pts.size(); ++k) ASSERT_EQ(d.pts[k], static_cast<int64_t>(k));
            planted.insert("run.mkv");
        } else {
            EXPECT_EQ(r.err, "pc: cannot record to " + file.string() + ": it is not a regular file\n");
        }
        EXPECT_EQ(names_in(s.run), planted);
    }
}

// What stands at the file's name when the recording ends: nothing or a
// regular file is replaced; a link or a folder made meanwhile stays, and the
// recording is given up with nothing left of it.
TEST(RecordFile, FinishedOnlyOverNothingOrARegularFile)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> meanwhile;
        bool finished;
    };
    const std::vector<Case> cases = {
        {"nothing", [](const fs::path&) {}, true},
        {"a regular file", [](const fs::path& f) { write_text(f, "an older take"); }, true},
        {"a link", [](const fs::path& f) { fs::create_symlink("victim.txt", f); }, false},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, false},
    };
    const uint32_t palette[2] = {0xFF000000u, 0xFFFFFFFFu};
    std::vector<uint8_t> pixels(320 * 200, 1);
    std::vector<int16_t> sound(630, 500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s{"record_e2e"};
        write_text(s.run / "victim.txt", "another's words\n");
        const fs::path file = s.run / "take.mkv";
        std::string why;
        Encoder* e = encoder_open(file.string(), false, why);
        ASSERT_NE(e, nullptr) << why;
        for (int k = 0; k < 10; ++k) {
            ASSERT_TRUE(encoder_put_frame(e, k, 320, 200, palette, 2, pixels.data(), why)) << why;
            ASSERT_TRUE(encoder_put_samples(e, sound.data(), 630, why)) << why;
        }
        c.meanwhile(file);
        const fs::file_status before = fs::symlink_status(file);
        EXPECT_EQ(encoder_finish(e, why), c.finished) << why;
        EXPECT_EQ(names_in(s.run), (std::set<std::string>{"take.mkv", "victim.txt"}));
        EXPECT_TRUE(read_text(s.run / "victim.txt") == "another's words\n") << "the link was followed";
        if (c.finished) {
            Decoded d = decode(file, {});
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(d.complaints, 0);
            EXPECT_EQ(d.pts.size(), 10u);
        } else {
            EXPECT_EQ(why, "it is not a regular file");
            EXPECT_EQ(fs::symlink_status(file).type(), before.type());
        }
    }
}

// Two recordings into one name at once each write a part file of their own:
// the one finished last is the file, whole; neither part file is left.
TEST(RecordFile, TwoRecordingsOfOneNameNeverShareAPart)
{
    Stage s{"record_e2e"};
    const fs::path file = s.run / "same.mkv";
    const uint32_t palette[2] = {0xFF000000u, 0xFFFFFFFFu};
    std::vector<uint8_t> white(320 * 200, 1), black(320 * 200, 0);
    std::vector<int16_t> sound(630, 500);
    std::string why;
    Encoder* first = encoder_open(file.string(), false, why);
    ASSERT_NE(first, nullptr) << why;
    Encoder* second = encoder_open(file.string(), false, why);
    ASSERT_NE(second, nullptr) << why;
    for (int k = 0; k < 70; ++k) {
        ASSERT_TRUE(encoder_put_frame(first, k, 320, 200, palette, 2, white.data(), why)) << why;
        ASSERT_TRUE(encoder_put_samples(first, sound.data(), 630, why)) << why;
        if (k >= 35) continue;
        ASSERT_TRUE(encoder_put_frame(second, k, 320, 200, palette, 2, black.data(), why)) << why;
        ASSERT_TRUE(encoder_put_samples(second, sound.data(), 630, why)) << why;
    }
    ASSERT_TRUE(encoder_finish(first, why)) << why;
    ASSERT_TRUE(encoder_finish(second, why)) << why;
    EXPECT_EQ(names_in(s.run), std::set<std::string>{"same.mkv"});
    Decoded d = decode(file, {0, 34});
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.complaints, 0);
    EXPECT_EQ(d.pts.size(), 35u);
    EXPECT_EQ(d.samples, 35 * 630);
    for (int k : {0, 34}) {
        const std::vector<uint8_t>& rgb = d.rgb[k];
        ASSERT_EQ(rgb.size(), 720u * 400 * 3);
        EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 0), static_cast<long>(rgb.size())) << k;
    }
}

// Two runs in two folders recording to one absolute name: each finishes its
// own file, the last one stands whole, and neither says anything of it.
TEST(RecordFile, TwoRunsOnOneNameEachFinishTheirOwn)
{
    Stage a{"record_e2e"}, b{"record_e2e"};
    Scratch out{"record_e2e"};
    const fs::path file = out.root / "same.mkv";
    Run_options first, second;
    first.folder = a.run;
    first.settings = {{"PC_KEYS", "{wait 9000}x"}, {"PC_TIMEOUT", "3000"}, {"PC_RECORD", file.string()}};
    second.folder = b.run;
    second.settings = {{"PC_KEYS", "{wait 9000}x"}, {"PC_TIMEOUT", "1000"}, {"PC_RECORD", file.string()}};
    Run_result later;
    std::thread run_later;
    // The second starts once the first has its part file open.
    Run_result r = run_meddled(PACK_PATH "/LOGOINTR.EXE", first, file, [&](pid_t) {
        run_later = std::thread([&] { later = run_program(PACK_PATH "/STARINTR.EXE", {}, second); });
    });
    if (run_later.joinable()) run_later.join();
    EXPECT_EQ(r.err, "pc: time limit of 3000 ms reached\n");
    EXPECT_EQ(later.err, "pc: time limit of 1000 ms reached\n");
    EXPECT_EQ(names_in(out.root), std::set<std::string>{"same.mkv"});
    Decoded d = decode(file, {});
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.complaints, 0);
    for (size_t k = 0; k < d.pts.size(); ++k) ASSERT_EQ(d.pts[k], static_cast<int64_t>(k));
    // One run's file or the other's, its sound as long as its frames.
    const bool long_run = static_cast<int>(d.pts.size()) == frames_until_ms(3000);
    if (!long_run) {
        EXPECT_EQ(static_cast<int>(d.pts.size()), frames_until_ms(1000));
    }
    EXPECT_EQ(d.samples, (long_run ? 3 : 1) * 44100);
}

// A recorder stopped (SIGSTOP) or killed never holds the run: by machine
// time it is given up after 5 s without taking anything, in real time the
// frames it cannot take are dropped and the end waits 5 s for it at most. A
// recording that cannot be finished is one line and nothing left behind; one
// stopped a while and let go is finished, the line saying how many frames
// were dropped.
TEST(RecordTrouble, AStoppedOrKilledRecorderNeverHoldsTheRun)
{
    struct Case {
        const char* name;
        const char* clock;
        std::function<void(pid_t)> act;
        bool whole;
        std::string says;
    };
    const auto stop = [](pid_t pid) { kill(pid, SIGSTOP); };
    const auto kill_it = [](pid_t pid) { kill(pid, SIGKILL); };
    const std::vector<Case> cases = {
        {"stopped, machine time", "virtual", stop, false, " given up: the recorder took nothing for 5 s\n"},
        {"stopped, real time", "real", stop, false, " given up: the recorder took nothing for 5 s\n"},
        {"killed, machine time", "virtual", kill_it, false, " lost: the recorder ended by signal 9\n"},
        {"killed, real time", "real", kill_it, false, " lost: the recorder ended by signal 9\n"},
        {"stopped a while, real time", "real",
         [](pid_t pid) {
             kill(pid, SIGSTOP);
             // Longer than the queue and the socket's buffer hold.
             std::this_thread::sleep_for(std::chrono::milliseconds(3000));
             kill(pid, SIGCONT);
         },
         true, " frames dropped (the encoder could not keep up)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s{"record_e2e"};
        const fs::path file = s.run / "run.mkv";
        Run_options options;
        options.folder = s.run;
        options.settings = {{"PC_KEYS", "{wait 4000}x"}, {"PC_CLOCK", c.clock}, {"PC_RECORD", file.string()}};
        options.wall_limit_s = 60;
        Run_result r = run_meddled(PACK_PATH "/LOGOINTR.EXE", options, file, c.act);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.err.ends_with(c.says)) << r.err;
        if (!c.whole) {
            EXPECT_EQ(r.err, "pc: recording to " + file.string() + c.says);
            EXPECT_TRUE(fs::is_empty(s.run)) << *names_in(s.run).begin();
            continue;
        }
        EXPECT_EQ(names_in(s.run), std::set<std::string>{"run.mkv"});
        long long dropped = 0, all = 0;
        const std::string head = "pc: " + file.string() + ": %lld of %lld";
        ASSERT_EQ(std::sscanf(r.err.c_str(), head.c_str(), &dropped, &all), 2) << r.err;
        Decoded d = decode(file, {});
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.complaints, 0);
        // The line is true: what it does not count as dropped is in the file
        // (the last picture standing once more till the sound's end).
        EXPECT_GT(dropped, 0);
        EXPECT_GE(static_cast<long long>(d.pts.size()), all - dropped);
        EXPECT_LE(static_cast<long long>(d.pts.size()), all - dropped + 1);
    }
}

}  // namespace

namespace {

// No program of the pack loads FFmpeg's libraries at its start: only the
// recorder links them, and it is started only for a recording.
TEST(RecordLight, NoProgramLoadsTheCodecLibraries)
{
    for (const char* program :
         {"VIEWER.EXE", "LOGOINTR.EXE", "STARINTR.EXE", "FLYOVER.EXE", "COMMAND.COM", "PKUNZIP.EXE"}) {
        SCOPED_TRACE(program);
        Stage s{"record_e2e"};
        Run_options options;
        options.folder = s.run;
        options.settings = {{"LD_DEBUG", "libs"}};
        Run_result r = run_program(std::string(PACK_PATH "/") + program, {"--help"}, options);
        ASSERT_NE(r.err.find("libc.so"), std::string::npos) << "no loader log: " << r.err;
        for (const char* library : {"libavcodec", "libavformat", "libswscale", "libswresample", "libavutil"})
            EXPECT_EQ(r.err.find(library), std::string::npos) << library;
    }
    // The recorder itself does load them, so the log would show them.
    Stage s{"record_e2e"};
    Run_options options;
    options.folder = s.run;
    options.settings = {{"LD_DEBUG", "libs"}};
    Run_result r = run_program(PACK_PATH "/vorteq-record", {}, options);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("libavcodec"), std::string::npos);
}

}  // namespace

// The composed frame for each kind of screen and for odd sizes: every
// source pixel a whole block of sx by sy, the blocks centred, black around
// them, an index past the palette black, a frame too big cut at 720x400.
TEST(RecordCompose, WholeBlocksCentredOnBlack)
{
    struct Case {
        int width, height, sx, sy;
    };
    const Case cases[] = {
        {720, 400, 1, 1},   // 80-column text
        {360, 400, 2, 1},   // 40-column text
        {320, 200, 2, 2},   // mode 13h
        {7, 3, 102, 133},   // odd sizes: uneven black borders
        {1000, 500, 1, 1},  // larger than the frame: cut
    };
    const uint32_t palette[3] = {0xFF102030, 0xFF405060, 0xFF708090};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>((i * 7 + i / c.width) % 4);
        std::vector<uint32_t> out;
        encoder_compose(c.width, c.height, palette, 3, pixels.data(), out);
        ASSERT_EQ(out.size(), 720u * 400u);
        const int cols = std::min(720 / c.sx, c.width), rows = std::min(400 / c.sy, c.height);
        const int x0 = (720 - cols * c.sx) / 2, y0 = (400 - rows * c.sy) / 2;
        int wrong = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 720; ++x) {
                const int sx = x - x0, sy = y - y0;
                uint32_t want = 0xFF000000u;
                if (sx >= 0 && sy >= 0 && sx < cols * c.sx && sy < rows * c.sy) {
                    const uint8_t index = pixels[static_cast<size_t>(sy / c.sy) * c.width + sx / c.sx];
                    want = index < 3 ? palette[index] : 0xFF000000u;
                }
                if (out[static_cast<size_t>(y) * 720 + x] != want && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0);
    }
}
