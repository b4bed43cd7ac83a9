// text_bench.cpp -- cost of the presentation text per frame and of single line segments.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "fx/font.h"
#include "fx/line.h"
#include "fx/text.h"

namespace {

struct Frame {
    std::vector<uint32_t> pixels;
    Image image;
    Frame() : pixels(400 * 304), image{pixels.data(), 400, 304, 400 * 4}
    {
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    }
};

// The font and the lines, unless another benchmark of this binary has built them already.
bool text_ready()
{
    return show_lines || init_text() == 1;
}

// Text states over one whole cycle of the sequence at 60 frames a second, every 7th frame.
std::vector<TextState> cycle_states()
{
    text_state = TextState{};
    std::vector<TextState> states;
    bool restarted = false;
    for (int32_t k = 0; !restarted; ++k) {
        update_show_text(1, 1, 16.666f);
        if (k % 7 == 0) states.push_back(text_state);
        restarted = k > 100 && text_state.line_index == 0 && text_state.fading_out == 0 &&
                    text_state.earlier_alpha == 0.0f;
    }
    return states;
}

void show_text_over_cycle(benchmark::State& state)
{
    if (!text_ready()) return state.SkipWithError("init_text failed");
    const std::vector<TextState> states = cycle_states();
    Frame frame;
    size_t i = 0;
    for (auto _ : state) {
        text_state = states[i];
        i = (i + 1) % states.size();
        benchmark::DoNotOptimize(draw_show_text(&frame.image));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(show_text_over_cycle)->Unit(benchmark::kMicrosecond);

// One state: line_index lines at 0.3 and the presented line at the given scale.
void show_text_state(benchmark::State& state)
{
    if (!text_ready()) return state.SkipWithError("init_text failed");
    Frame frame;
    text_state = TextState{};
    update_show_text(1, 1, 0.0f);
    text_state.line_index = static_cast<int32_t>(state.range(0));
    text_state.line_scale = static_cast<float>(state.range(1)) / 100.0f;
    text_state.line_alpha = 80.0f;
    text_state.phase = 1.3f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(draw_show_text(&frame.image));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(show_text_state)
    ->Args({10, 30})
    ->Args({6, 200})
    ->Args({6, 400})
    ->Args({3, 100})
    ->ArgNames({"line", "scale_x100"})
    ->Unit(benchmark::kMicrosecond);

void line_segment(benchmark::State& state, LineVertex a, LineVertex b)
{
    Frame frame;
    for (auto _ : state) {
        draw_line(&frame.image, a, b, 0x80000000u, 0x80000000u);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(line_segment, glyph_stem, LineVertex{200.3f, 100.4f, 0, 0}, LineVertex{200.3f, 110.0f, 0, 0});
BENCHMARK_CAPTURE(line_segment, glyph_bar, LineVertex{200.3f, 100.4f, 0, 0}, LineVertex{205.1f, 100.4f, 0, 0});
BENCHMARK_CAPTURE(line_segment, diagonal, LineVertex{20.5f, 10.2f, 0, 0}, LineVertex{380.7f, 290.1f, 0, 0});
BENCHMARK_CAPTURE(line_segment, off_image, LineVertex{-200.0f, -50.0f, 0, 0}, LineVertex{700.0f, 400.0f, 0, 0});

}  // namespace
