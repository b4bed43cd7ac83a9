// fill_block_bench.cpp -- seconds of audio mixed per CPU second through fill_block: a module with
// 18 busy channels, the largest module of the test corpus and each hostile module (whose loading is
// timed too).
//
// With MUSIC_BENCH_SAVE_MODULE=path set, the 18-channel module is also written to path (to time
// other players on the same song). INTRO_CORPUS_DIR overrides the corpus folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "music/audio_output.h"
#include "music/mixer.h"
#include "music/playback.h"
#include "music/song.h"
#include "support/xm_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t RATE = 44100;
constexpr int32_t CHANNELS = 18;

// 18 channels, a new note on every channel every other row, over four looping samples (8- and
// 16-bit, forward and ping-pong) with a volume envelope and a vibrato running.
std::vector<uint8_t> busy_module()
{
    XmModule module;
    module.num_channels = CHANNELS;
    module.default_speed = 6;
    module.default_bpm = 140;
    module.song_length = 2;
    module.orders[0] = 0;
    module.orders[1] = 1;
    for (int p = 0; p < 2; p++) {
        XmPattern pattern;
        pattern.rows = 64;
        pattern.cells.resize(64 * CHANNELS);
        for (int r = 0; r < 64; r++)
            for (int c = 0; c < CHANNELS; c++) {
                XmCell& cell = pattern.cells[static_cast<size_t>(r) * CHANNELS + c];
                if ((r + c) % 2 == 0) {
                    cell.note = static_cast<uint8_t>(25 + (r * 7 + c * 5 + p * 3) % 60);
                    cell.instrument = static_cast<uint8_t>(1 + c % 4);
                    cell.volume = static_cast<uint8_t>(0x20 + (c * 3) % 0x30);
                }
                cell.effect = 4;
                cell.param = 0x46;
            }
        module.patterns.push_back(pattern);
    }
    for (int i = 0; i < 4; i++) {
        XmSample sample;
        int length = 3000 + i * 1700;
        if (i % 2 == 0) {
            std::vector<int8_t> values(static_cast<size_t>(length));
            for (int k = 0; k < length; k++)
                values[static_cast<size_t>(k)] = static_cast<int8_t>((k * (i + 3)) % 200 - 100);
            sample.data = xm_delta_8(values);
            sample.loop_start = static_cast<uint32_t>(length / 4);
            sample.loop_length = static_cast<uint32_t>(length / 2);
        } else {
            std::vector<int16_t> values(static_cast<size_t>(length));
            for (int k = 0; k < length; k++)
                values[static_cast<size_t>(k)] = static_cast<int16_t>((k * 97 * (i + 1)) % 50000 - 25000);
            sample.data = xm_delta_16(values);
            sample.type = 16;
            sample.loop_start = static_cast<uint32_t>(length / 4) * 2;
            sample.loop_length = static_cast<uint32_t>(length / 2) * 2;
        }
        sample.type |= i < 2 ? 1 : 2;
        sample.pan = static_cast<uint8_t>(40 + i * 50);
        XmInstrument instrument;
        instrument.samples.push_back(sample);
        instrument.num_volume_points = 3;
        instrument.volume_points[0] = {0, 64};
        instrument.volume_points[1] = {20, 40};
        instrument.volume_points[2] = {80, 32};
        instrument.volume_sustain = 1;
        instrument.volume_type = 1 | 2;
        instrument.fadeout = 300;
        module.instruments.push_back(instrument);
    }
    return build_xm(module);
}

fs::path corpus_dir()
{
    const char* override_dir = std::getenv("INTRO_CORPUS_DIR");
    return override_dir ? fs::path(override_dir) : fs::path(INTRO_CORPUS_DIR);
}

fs::path largest_corpus_module()
{
    fs::path largest;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(corpus_dir() / "real", error))
        if (entry.path().extension() == ".xm" && (largest.empty() || entry.file_size() > fs::file_size(largest)))
            largest = entry.path();
    return largest;
}

// Mixes the module block by block as the audio thread does, in the playback mode given; reports
// the real-time factor, the voices in use and those sounding (a target above zero: the mixer skips
// the others) after each block on average. The two modes play one song with more or fewer notes
// sounding, and the mixing time follows those.
void mix_module(benchmark::State& state, const std::vector<uint8_t>& bytes, const Playback* playback = &PLAYBACK_INTRO)
{
    if (!audio_init_offline(RATE)) {
        state.SkipWithError("mixer set-up failed");
        return;
    }
    Song* song = load_memory_module(bytes);
    if (song)
        song_use_playback(song, playback);
    if (!song || !song_start_offline(song)) {
        state.SkipWithError("module did not load");
        free_song(song);
        return;
    }
    int64_t in_use = 0;
    int64_t sounding = 0;
    for (auto _ : state) {
        fill_block();
        for (int32_t v = 0; v < MIXED_VOICES; v++) {
            const MixVoice& voice = voices[v];
            in_use += voice.sample != nullptr;
            sounding += voice.sample != nullptr && (voice.left_volume != 0 || voice.right_volume != 0);
        }
    }
    double seconds = static_cast<double>(state.iterations()) * audio_block_frames() / RATE;
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    const double blocks = static_cast<double>(state.iterations());
    state.counters["voices"] = benchmark::Counter(static_cast<double>(in_use) / blocks);
    state.counters["sounding"] = benchmark::Counter(static_cast<double>(sounding) / blocks);
    song_stop(song);
    free_song(song);
    audio_close();
}

// The hostile corpus, each module loaded (loads per second) and mixed: what a file made to cost
// memory or time costs this player.
void BM_LoadHostileModule(benchmark::State& state, const std::string& path)
{
    const std::vector<uint8_t> bytes = read_file_bytes(path);
    for (auto _ : state) {
        Song* song = load_song(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr);
        benchmark::DoNotOptimize(song);
        free_song(song);
    }
    state.SetLabel(std::to_string(bytes.size()) + " bytes");
}

void BM_FillBlockHostileModule(benchmark::State& state, const std::string& path)
{
    mix_module(state, read_file_bytes(path));
}

const bool HOSTILE_REGISTERED = [] {
    std::error_code error;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(corpus_dir() / "hostile", error))
        if (entry.path().extension() == ".xm")
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        const std::string name = path.stem().string();
        benchmark::RegisterBenchmark(("BM_LoadHostileModule/" + name).c_str(), BM_LoadHostileModule, path.string());
        benchmark::RegisterBenchmark(("BM_FillBlockHostileModule/" + name).c_str(), BM_FillBlockHostileModule,
                                     path.string());
    }
    return true;
}();

void BM_FillBlock18BusyChannels(benchmark::State& state)
{
    std::vector<uint8_t> bytes = busy_module();
    if (const char* path = std::getenv("MUSIC_BENCH_SAVE_MODULE"))
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    mix_module(state, bytes);
}
BENCHMARK(BM_FillBlock18BusyChannels);

// The same song in the FastTracker 2 mode: its rules cost next to nothing beside the mixing.
void BM_FillBlock18BusyChannelsFt2(benchmark::State& state)
{
    mix_module(state, busy_module(), &PLAYBACK_FT2);
}
BENCHMARK(BM_FillBlock18BusyChannelsFt2);

// The same on the SSE2 inner loops, as on processors without AVX2.
void BM_FillBlock18BusyChannelsSse2(benchmark::State& state)
{
    mixer_use_avx2(false);
    mix_module(state, busy_module());
    mixer_use_avx2(true);
}
BENCHMARK(BM_FillBlock18BusyChannelsSse2);

void BM_FillBlockLargestCorpusModule(benchmark::State& state)
{
    fs::path path = largest_corpus_module();
    std::vector<uint8_t> bytes = path.empty() ? std::vector<uint8_t>() : read_file_bytes(path.string());
    if (bytes.empty()) {
        state.SkipWithError("no corpus module (set INTRO_CORPUS_DIR)");
        return;
    }
    state.SetLabel(path.filename().string());
    mix_module(state, bytes);
}
BENCHMARK(BM_FillBlockLargestCorpusModule);

// A 32-channel song of the corpus in either mode (the one the CPU time beside openmpt123 is taken on).
void fill_block_32_channels(benchmark::State& state, const Playback* playback)
{
    const fs::path path = corpus_dir() / "real2" / "rili_jeu2.xm";
    std::vector<uint8_t> bytes = read_file_bytes(path.string());
    if (bytes.empty()) {
        state.SkipWithError("no rili_jeu2.xm in the corpus (set INTRO_CORPUS_DIR)");
        return;
    }
    mix_module(state, bytes, playback);
}

void BM_FillBlock32ChannelsIntro(benchmark::State& state)
{
    fill_block_32_channels(state, &PLAYBACK_INTRO);
}
BENCHMARK(BM_FillBlock32ChannelsIntro);

void BM_FillBlock32ChannelsFt2(benchmark::State& state)
{
    fill_block_32_channels(state, &PLAYBACK_FT2);
}
BENCHMARK(BM_FillBlock32ChannelsFt2);

}  // namespace
