// mixer_bench.cpp -- the mixer alone: seconds of audio mixed per second of CPU for 18 busy voices,
// and for 32 voices bouncing through a 1-frame ping-pong loop at the highest pitch a note reaches.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "music/mixer.h"

namespace {

constexpr int32_t RATE = 44100;
constexpr int32_t BLOCK_FRAMES = 884;
constexpr int32_t BUSY_VOICES = 18;

struct BenchSample {
    std::vector<int16_t> data;
    Sample sample{};
};

// A looping 10000-frame sample of a rough saw wave, with its guard frame and padding.
BenchSample make_sample(uint8_t loop_mode)
{
    BenchSample b;
    b.data.resize(10000 + 8);
    for (int32_t k = 0; k < 10000; ++k) {
        b.data[k] = static_cast<int16_t>((k * 97) % 20000 - 10000);
    }
    b.sample.length = 10000;
    b.sample.loop_start = 2000;
    b.sample.loop_length = 8000;
    b.sample.loop_mode = loop_mode;
    b.sample.bits = 16;
    b.data[10000] = loop_mode == LOOP_FORWARD ? b.data[2000] : b.data[9999];
    return b;
}

// Sets up 18 voices at assorted speeds and pans; with ramps, targets move every block.
void run(benchmark::State& state, bool ramps)
{
    mix_rate = RATE;
    ramp_length = 128;
    inv_ramp_length = 1.0f / 128.0f;
    static BenchSample forward = make_sample(LOOP_FORWARD);
    static BenchSample pingpong = make_sample(LOOP_PINGPONG);
    forward.sample.data = forward.data.data();
    pingpong.sample.data = pingpong.data.data();
    std::memset(voices, 0, sizeof(voices));
    for (int32_t s = 0; s < BUSY_VOICES; ++s) {
        MixVoice& v = voices[s];
        v.index = s;
        v.sample = s % 3 == 0 ? &pingpong.sample : &forward.sample;
        const uint64_t speed = (uint64_t{1} << 32) / 8 + static_cast<uint64_t>(s) * 0x0A3D70A3u;  // 0.125 .. 2.6
        v.speed_int = static_cast<uint32_t>(speed >> 32);
        v.speed_frac = static_cast<uint32_t>(speed);
        v.direction = 1;
        v.left_volume = 40 + 5 * s;
        v.right_volume = 120 - 3 * s;
        v.level_left = v.left_volume * 256;
        v.level_right = v.right_volume * 256;
    }
    std::vector<float> out(2 * BLOCK_FRAMES);
    int64_t block = 0;
    for (auto _ : state) {
        if (ramps) {
            for (int32_t s = 0; s < BUSY_VOICES; ++s) {
                voices[s].left_volume = (block + s) % 2 == 0 ? 30 : 90;
            }
        }
        std::memset(out.data(), 0, out.size() * sizeof(float));
        mix_voices(out.data(), BLOCK_FRAMES);
        benchmark::DoNotOptimize(out.data());
        ++block;
    }
    const double seconds = static_cast<double>(state.iterations()) * BLOCK_FRAMES / RATE;
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void BM_MixEighteenVoices(benchmark::State& state)
{
    run(state, false);
}

void BM_MixEighteenVoicesRamping(benchmark::State& state)
{
    run(state, true);
}

// The pitch of an 8-bit note wrap (C-0 with relative note -2, about 1.2 GHz): some 27000 frames per
// output frame, over a 1-frame ping-pong loop, on 32 voices and their 32 partners.
void BM_MixHostilePingPong(benchmark::State& state)
{
    mix_rate = RATE;
    ramp_length = 128;
    inv_ramp_length = 1.0f / 128.0f;
    static std::vector<int16_t> data(16 + 8, 1000);
    static Sample one_frame{};
    one_frame.data = data.data();
    one_frame.length = 16;
    one_frame.loop_start = 10;
    one_frame.loop_length = 1;
    one_frame.loop_mode = LOOP_PINGPONG;
    one_frame.bits = 16;
    std::memset(voices, 0, sizeof(voices));
    const uint64_t speed = (uint64_t{27000} << 32) + 0x12345678u;
    for (int32_t s = 0; s < MIXED_VOICES; ++s) {
        MixVoice& v = voices[s];
        v.index = s;
        v.sample = &one_frame;
        v.position_int = 10;
        v.speed_int = static_cast<uint32_t>(speed >> 32);
        v.speed_frac = static_cast<uint32_t>(speed) + static_cast<uint32_t>(s);
        v.direction = 1;
        v.left_volume = v.right_volume = 100;
        v.level_left = v.level_right = 100 * 256;
    }
    std::vector<float> out(2 * BLOCK_FRAMES);
    for (auto _ : state) {
        std::memset(out.data(), 0, out.size() * sizeof(float));
        mix_voices(out.data(), BLOCK_FRAMES);
        benchmark::DoNotOptimize(out.data());
    }
    const double seconds = static_cast<double>(state.iterations()) * BLOCK_FRAMES / RATE;
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_MixHostilePingPong);
BENCHMARK(BM_MixEighteenVoices);
BENCHMARK(BM_MixEighteenVoicesRamping);
