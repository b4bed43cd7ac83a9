// capture_bench.cpp -- intro-capture's costs. Per video frame at 60 fps: its writers (the sink), the
// music of the show's own module, and the lockstep with the real audio thread (which mixes that
// music). Per run: a minute of the show with one still, and the whole default show to MP4 (wall
// time of the tool as a child process; run the binary under taskset -c 0,1 for two cores).
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture_outputs.h"
#include "music/audio_output.h"
#include "data/embedded.h"
#include "music/load.h"
#include "music/playback.h"
#include "music/song.h"
#include "platform/headless/headless_audio.h"
#include "platform/process.h"

namespace {

constexpr int32_t RATE = 44100;
constexpr int32_t FPS = 60;
constexpr int32_t WIDTH = 400;
constexpr int32_t HEIGHT = 300;
constexpr uint32_t WAIT_MS = 10000;

// A picture of the show's size with every pixel different from its neighbours.
std::vector<uint32_t> busy_picture()
{
    std::vector<uint32_t> pixels(static_cast<size_t>(WIDTH) * HEIGHT);
    uint32_t seed = 12345;
    for (uint32_t& pixel : pixels) {
        seed = seed * 1103515245u + 12345u;
        pixel = seed >> 8;
    }
    return pixels;
}

FrameView view_of(const std::vector<uint32_t>& pixels)
{
    return {pixels.data(), WIDTH, HEIGHT, WIDTH * 4};
}

// The audio frames the capture plays after video frame n.
uint32_t audio_frames_after(uint64_t n)
{
    return static_cast<uint32_t>((n + 1) * RATE / FPS - n * RATE / FPS);
}

void BM_SinkTraceHash(benchmark::State& state)
{
    std::vector<uint32_t> pixels = busy_picture();
    for (auto _ : state) benchmark::DoNotOptimize(picture_hash(view_of(pixels)));
}
BENCHMARK(BM_SinkTraceHash)->Unit(benchmark::kMicrosecond);

// --out FILE.y4m at the scale given, into /dev/null.
void BM_SinkY4mFrame(benchmark::State& state)
{
    std::vector<uint32_t> pixels = busy_picture();
    Y4mWriter y4m;
    std::string error;
    if (!y4m_open(y4m, "/dev/null", WIDTH, HEIGHT, static_cast<int32_t>(state.range(0)), FPS, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!y4m_write(y4m, view_of(pixels), error)) state.SkipWithError(error.c_str());
    }
    y4m_finish(y4m, false, error);
}
BENCHMARK(BM_SinkY4mFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// --out FILE.mp4: the frame packed and piped to a child that only reads (the encoder's own work is
// another process's).
void BM_SinkMp4Frame(benchmark::State& state)
{
    std::vector<uint32_t> pixels = busy_picture();
    Mp4Writer mp4;
    mp4.rows.resize(static_cast<size_t>(WIDTH) * HEIGHT);
    const char* argv[] = {"cat", nullptr};
    int32_t code = 0;
    mp4.video_encoder = process_start(argv, true, "/dev/null", &code);
    if (!mp4.video_encoder) {
        state.SkipWithError(std::strerror(code));
        return;
    }
    std::string error;
    for (auto _ : state) {
        if (!mp4_write(mp4, view_of(pixels), error)) state.SkipWithError(error.c_str());
    }
    process_finish(mp4.video_encoder);
}
BENCHMARK(BM_SinkMp4Frame)->Unit(benchmark::kMicrosecond);

// A frame's sound into a WAV file (/dev/null).
void BM_SinkWavFrame(benchmark::State& state)
{
    std::vector<int16_t> sound(2 * 736, 1234);
    WavWriter wav;
    std::string error;
    if (!wav_open(wav, "/dev/null", RATE, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    uint64_t n = 0;
    for (auto _ : state) {
        if (!wav_write(wav, sound.data(), audio_frames_after(n++), error)) state.SkipWithError(error.c_str());
    }
    wav_finish(wav, false, error);
}
BENCHMARK(BM_SinkWavFrame)->Unit(benchmark::kMicrosecond);

// The module built into the program, in the intro's playback mode.
Song* load_show_module()
{
    Song* song = load_song(embedded_module(), embedded_module_size(), nullptr);
    if (song) song_use_playback(song, &PLAYBACK_INTRO);
    return song;
}

// The show's module mixed block by block as the audio thread does, as much per iteration as one
// video frame owes.
void BM_MusicPerFrame(benchmark::State& state)
{
    Song* song = audio_init_offline(RATE) ? load_show_module() : nullptr;
    if (!song || !song_start_offline(song)) {
        state.SkipWithError("the show's module did not load");
        free_song(song);
        return;
    }
    uint64_t n = 0, owed = 0, mixed = 0;
    for (auto _ : state) {
        owed += audio_frames_after(n++);
        for (; mixed < owed; mixed += static_cast<uint64_t>(audio_block_frames())) fill_block();
    }
    song_stop(song);
    free_song(song);
    audio_close();
}
BENCHMARK(BM_MusicPerFrame)->Unit(benchmark::kMicrosecond);

// The capture's step per frame: its 1/60 s played on the virtual card and the wait until the real
// audio thread has refilled the ring behind it. The CPU column is the whole process's (both
// threads): the music plus the lockstep; the time column is the wall time per frame.
void BM_LockstepPerFrame(benchmark::State& state)
{
    headless_audio_fail_open(false);
    Song* song = audio_init(RATE) ? load_show_module() : nullptr;
    if (!song || !song_play(song)) {
        state.SkipWithError("the show's music did not start");
        free_song(song);
        audio_close();
        return;
    }
    std::vector<int16_t> sound(2 * 736);
    uint64_t n = 0;
    for (auto _ : state) {
        headless_audio_advance(audio_frames_after(n++), sound.data());
        if (!headless_audio_wait_polled(WAIT_MS)) {
            state.SkipWithError("the audio thread stopped answering");
            break;
        }
    }
    song_stop(song);
    free_song(song);
    audio_close();
}
BENCHMARK(BM_LockstepPerFrame)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

// Runs the tool with the arguments; the output folder is emptied first.
void run_capture(benchmark::State& state, std::vector<std::string> arguments, uint32_t frames)
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "intro-tools-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::vector<const char*> argv{INTRO_CAPTURE, "-q"};
    for (std::string& argument : arguments) {
        if (argument[0] == '@') argument = (folder / argument.substr(1)).string();
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    for (auto _ : state) {
        int32_t error = 0;
        ProcessHandle process = process_start(argv.data(), false, nullptr, &error);
        if (!process || process_finish(process) != 0) {
            state.SkipWithError(process ? "intro-capture failed" : std::strerror(error));
            break;
        }
    }
    state.counters["frames"] = frames;
    std::filesystem::remove_all(folder);
}

// Without Escape the presentation runs the whole minute.
void BM_CaptureMinuteOneStill(benchmark::State& state)
{
    run_capture(state, {"--seconds", "60", "--close-at", "60", "--png", "@shots", "--at", "30"}, 3600);
}
BENCHMARK(BM_CaptureMinuteOneStill)->UseRealTime()->Iterations(3)->Unit(benchmark::kSecond);

// Needs ffmpeg on PATH.
void BM_CaptureWholeShowMp4(benchmark::State& state)
{
    run_capture(state, {"--out", "@show.mp4"}, 2727);
}
BENCHMARK(BM_CaptureWholeShowMp4)->UseRealTime()->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
