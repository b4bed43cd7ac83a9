// frame_bench.cpp -- one whole frame of the presentation scene: its updates, its five effects and
// the copy of 300 rows to a surface.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fx/image.h"
#include "fx/lanes.h"
#include "fx/lens_columns.h"
#include "fx/light_grid.h"
#include "fx/text.h"

static constexpr float FRAME_MS = 20.0f;
static constexpr int32_t SURFACE_PITCH = 2048;

static void presentation_frame(Image*& kept, uint8_t* surface, float elapsed_ms)
{
    update_light_blobs(1, 1, elapsed_ms);
    update_lens_column(1, 1, elapsed_ms);
    update_lens_column(1, 1, elapsed_ms);
    update_show_text(1, 1, elapsed_ms);
    Image* image = draw_light_grid(kept);
    image = apply_lens_column(image);
    image = apply_lens_column(image);
    image = add_light_glow(image);
    kept = draw_show_text(image);
    for (int32_t r = 0; r < 300; ++r)
        std::memcpy(surface + r * SURFACE_PITCH, reinterpret_cast<const uint8_t*>(kept->pixels) + r * kept->pitch, 1600);
}

static void run_frames(benchmark::State& state)
{
    static Image* kept = nullptr;
    static std::vector<uint8_t> surface(300 * SURFACE_PITCH);
    if (!kept) {
        if (!init_text() || !init_lens_columns() || !init_light_grid()) std::abort();
        kept = image_create(400, 304);
        // Twenty seconds into the presentation: several lines are up and the balls have spread.
        for (int32_t i = 0; i < 1000; ++i) presentation_frame(kept, surface.data(), FRAME_MS);
    }
    for (auto _ : state) {
        presentation_frame(kept, surface.data(), FRAME_MS);
        benchmark::DoNotOptimize(surface.data());
    }
}

// On the lanes picked at start-up (AVX2 where the processor has it).
static void BM_presentation_frame(benchmark::State& state)
{
    run_frames(state);
}
BENCHMARK(BM_presentation_frame)->Unit(benchmark::kMicrosecond);

// On the SSE2 lanes, as on processors without AVX2 and in the web build.
static void BM_presentation_frame_sse2(benchmark::State& state)
{
    const bool avx2 = fx_avx2_in_use();
    fx_use_avx2(false);
    run_frames(state);
    fx_use_avx2(avx2);
}
BENCHMARK(BM_presentation_frame_sse2)->Unit(benchmark::kMicrosecond);
