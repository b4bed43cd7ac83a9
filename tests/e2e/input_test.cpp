// input_test.cpp -- Escape and the window's destruction through the real window procedure: the
// fade-out from full brightness after an Escape in the fade-in, and the early ends.
#include <gtest/gtest.h>

#include "support/e2e_support.h"

namespace {

constexpr int32_t FPS = 30;

TEST(EscapeDuringFadeIn, OneFrameInScene1ThenFadeOutFromFullBrightness)
{
    std::string folder = work_folder("escape-fade-in");
    // Escape at 3 s arrives in frame 90; the stills are frames 89, 90 and 91.
    RunResult result = run_capture({"--fps", std::to_string(FPS), "--scale", "1", "-q", "--escape-at", "3",
                                    "--seconds", "5", "--trace", folder + "/trace.csv", "--png", folder,
                                    "--at", "2.98,3.01,3.045"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    Trace trace = read_trace(folder + "/trace.csv");
    ASSERT_EQ(trace.rows.size(), 5u * FPS);
    const TraceRow& before = trace.rows[89];
    const TraceRow& scene1 = trace.rows[90];
    const TraceRow& after = trace.rows[91];
    EXPECT_EQ(before.state, 0u);
    ASSERT_GT(before.fade_level, 20.0f);
    ASSERT_LT(before.fade_level, 200.0f);
    // Scene 1 for exactly one frame: the state is 2 already, nothing touches the fade level.
    EXPECT_EQ(scene1.state, 2u);
    EXPECT_EQ(scene1.fade_level, before.fade_level);
    // Scene 2 from the next frame: reset to 255, then lowered by that frame's elapsed time.
    float level = 255.0f - (static_cast<float>(after.song_ms) - static_cast<float>(scene1.song_ms)) * 0.024f;
    EXPECT_EQ(after.state, 2u);
    EXPECT_EQ(after.fade_level, level);
    for (size_t i = 92; i < trace.rows.size(); ++i) {
        const TraceRow& row = trace.rows[i];
        level = level - (static_cast<float>(row.song_ms) - static_cast<float>(trace.rows[i - 1].song_ms)) * 0.024f;
        ASSERT_EQ(row.state, 2u);
        ASSERT_EQ(row.fade_level, level) << "frame " << row.frame;
    }

    // The scene-1 frame is presented unfaded; the first fade-out frame is about as bright.
    double dim = mean_luma(read_png(folder + "/at_00002.980.png"));
    double full = mean_luma(read_png(folder + "/at_00003.010.png"));
    double fading = mean_luma(read_png(folder + "/at_00003.045.png"));
    EXPECT_GT(full, 2.5 * dim);
    EXPECT_NEAR(fading, full, 0.05 * full);
}

struct EarlyEnd {
    const char* name;
    std::vector<std::string> input;
    uint32_t last_frame;
    uint32_t last_state;
};

class EndsEarly : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(EndsEarly, AfterTheFrameWithNormalShutdownAndExitZero)
{
    const EarlyEnd& end = GetParam();
    std::string folder = work_folder(std::string("ends-early-") + end.name);
    std::vector<std::string> arguments{"--fps", std::to_string(FPS), "-q", "--trace", folder + "/trace.csv"};
    arguments.insert(arguments.end(), end.input.begin(), end.input.end());
    RunResult result = run_capture(arguments);
    ASSERT_EQ(result.exit_code, 0) << result.output;
    Trace trace = read_trace(folder + "/trace.csv");
    ASSERT_FALSE(trace.rows.empty());
    EXPECT_EQ(trace.rows.back().frame, end.last_frame);
    EXPECT_EQ(trace.rows.back().state, end.last_state);
    EXPECT_EQ(trace.end["exit"], "0");
    EXPECT_EQ(trace.end["audio_playing"], "0") << "music stopped";
    EXPECT_EQ(trace.end["audio_open"], "0");
    EXPECT_EQ(trace.end["cursor_count"], "0") << "cursor shown";
    EXPECT_EQ(trace.end["display_devices"], "0") << "display released";
    EXPECT_EQ(trace.end["display_surfaces"], "0");
    EXPECT_EQ(trace.end["windows_alive"], "0");
    EXPECT_EQ(trace.end["message_boxes"], "0");
}

INSTANTIATE_TEST_SUITE_P(
    Input, EndsEarly,
    ::testing::Values(EarlyEnd{"second_escape_in_fade_in", {"--escape-at", "1", "--escape-at", "2"}, 60, 2},
                      EarlyEnd{"second_escape_next_frame", {"--escape-at", "1", "--escape-at", "1.02"}, 31, 2},
                      EarlyEnd{"window_closed_in_fade_in", {"--close-at", "2"}, 60, 0},
                      EarlyEnd{"window_closed_in_fade_out", {"--escape-at", "1", "--close-at", "2"}, 60, 2},
                      EarlyEnd{"capped_by_seconds", {"--seconds", "2"}, 59, 0}),
    [](const ::testing::TestParamInfo<EarlyEnd>& info) { return std::string(info.param.name); });

}  // namespace
