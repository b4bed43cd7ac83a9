// lens_bench.cpp -- the lens columns' two updates and two refractions, per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "fx/image.h"
#include "fx/lens_columns.h"

static constexpr float FRAME_MS = 20.0f;

static Image* lens_bench_image()
{
    static Image* image = nullptr;
    if (!image) {
        if (!init_lens_columns()) std::abort();
        image = image_create(400, 304);
        for (int32_t k = 0; k < 400 * 304; ++k) image->pixels[k] = static_cast<uint32_t>(k) * 0x9E3779B9u;
        // Some seconds into the show, so the balls have spread along their path.
        for (int32_t i = 0; i < 500; ++i) {
            update_lens_column(1, 1, FRAME_MS);
            update_lens_column(1, 1, FRAME_MS);
        }
    }
    return image;
}

static void BM_update_lens_columns(benchmark::State& state)
{
    lens_bench_image();
    for (auto _ : state) {
        update_lens_column(1, 1, FRAME_MS);
        update_lens_column(1, 1, FRAME_MS);
    }
}
BENCHMARK(BM_update_lens_columns)->Unit(benchmark::kMicrosecond);

// The cost depends on where the balls are, and earlier benchmarks move them on by as many frames
// as they happen to run: the balls move a frame between timed refractions, so that the figure is
// the average over their motion.
static void BM_apply_lens_columns(benchmark::State& state)
{
    Image* image = lens_bench_image();
    for (auto _ : state) {
        benchmark::DoNotOptimize(apply_lens_column(apply_lens_column(image)));
        state.PauseTiming();
        update_lens_column(1, 1, FRAME_MS);
        update_lens_column(1, 1, FRAME_MS);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_apply_lens_columns)->Unit(benchmark::kMicrosecond);
