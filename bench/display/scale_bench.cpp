// scale_bench.cpp -- scaling the 400 x 300 picture whole-pixel onto a full screen, with and without
// the black border around it (the border is cleared only after set-up and after a restore).
#include <benchmark/benchmark.h>

#include <vector>

#include "display/display_fit.h"

namespace {

void scale_onto_screen(benchmark::State& state)
{
    int32_t width = static_cast<int32_t>(state.range(0));
    int32_t height = static_cast<int32_t>(state.range(1));
    bool border = state.range(2) != 0;
    std::vector<uint32_t> picture(PICTURE_WIDTH * PICTURE_HEIGHT);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint32_t>(i * 2654435761u);
    std::vector<uint32_t> screen(static_cast<size_t>(width) * height);
    SurfaceView target{screen.data(), width, height, width * 4, PIXELS_XRGB};
    PictureFit fit = fit_picture(width, height);
    for (auto _ : state) {
        scale_picture(picture.data(), &target, fit, border);
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(scale_onto_screen)
    ->ArgNames({"width", "height", "border"})
    ->Args({1024, 768, 0})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
