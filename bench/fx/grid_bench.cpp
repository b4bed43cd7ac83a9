// grid_bench.cpp -- the light grid's update and its two passes, per frame.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "fx/image.h"
#include "fx/light_grid.h"

static constexpr float FRAME_MS = 20.0f;

static Image* grid_bench_image()
{
    static Image* image = nullptr;
    if (!image) {
        if (!init_light_grid()) std::abort();
        image = image_create(GRID_IMAGE_WIDTH, GRID_IMAGE_HEIGHT);
        // Some seconds into the show, so the blobs and the picture have moved.
        for (int32_t i = 0; i < 500; ++i) update_light_blobs(1, 1, FRAME_MS);
    }
    return image;
}

static void BM_update_light_blobs(benchmark::State& state)
{
    grid_bench_image();
    for (auto _ : state) update_light_blobs(1, 1, FRAME_MS);
}
BENCHMARK(BM_update_light_blobs)->Unit(benchmark::kMicrosecond);

static void BM_draw_light_grid(benchmark::State& state)
{
    Image* image = grid_bench_image();
    for (auto _ : state) benchmark::DoNotOptimize(draw_light_grid(image));
}
BENCHMARK(BM_draw_light_grid)->Unit(benchmark::kMicrosecond);

static void BM_add_light_glow(benchmark::State& state)
{
    Image* image = grid_bench_image();
    draw_light_grid(image);
    for (auto _ : state) benchmark::DoNotOptimize(add_light_glow(image));
}
BENCHMARK(BM_add_light_glow)->Unit(benchmark::kMicrosecond);
