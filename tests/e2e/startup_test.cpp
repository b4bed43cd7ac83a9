// startup_test.cpp -- failed start-ups through the testing options, bad options and the help text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/e2e_support.h"

namespace {

// Runs the capture program as a subprocess with command lines that must not lead to a show, and
// checks what is left behind. The first table adds an injected fault to an otherwise valid command
// line, so the program gets as far as start-up and still closes its trace, which is read back
// here. The second table holds command lines that are refused outright, judged by exit code and
// message alone. The help test closes the set with a run that must succeed.
struct FailedStart {
    const char* name;
    std::vector<std::string> fault;
    bool message_box;
};

class FailedStartUp : public ::testing::TestWithParam<FailedStart> {};

TEST_P(FailedStartUp, ExitsMinusOneWithTheMessageBoxOnlyForTheDisplay)
{
    const FailedStart& start = GetParam();
    // work_folder empties the folder first, so a trace or sound file from an earlier run can
    // neither satisfy nor spoil the checks. The row names differ, which keeps the rows' folders
    // apart.
    std::string folder = work_folder(std::string("failed-start-") + start.name);
    std::vector<std::string> arguments{"-q", "--trace", folder + "/trace.csv", "--out", folder + "/sound.wav"};
    arguments.insert(arguments.end(), start.fault.begin(), start.fault.end());
    RunResult result = run_capture(arguments);
    // The program returns -1, but an exit status keeps only the low eight bits: -1 becomes 255.
    // The trace field checked below holds the value before that cut.
    EXPECT_EQ(result.exit_code, 255) << result.output;
    EXPECT_NE(result.output.find("start-up failed"), std::string::npos) << result.output;
    Trace trace = read_trace(folder + "/trace.csv");
    // read_trace already fails the test when the header or the closing line is missing, so no rows
    // here means a complete trace without frames, not an unreadable one.
    EXPECT_TRUE(trace.rows.empty());
    EXPECT_EQ(trace.end["exit"], "-1");
    EXPECT_EQ(trace.end["frames"], "0");
    if (start.message_box) {
        EXPECT_EQ(trace.end["message_boxes"], "1");
        EXPECT_EQ(trace.end["box_caption"], "Direct Draw init failed");
        // The doubled backslashes match a backslash and an n as two characters. The trace is read
        // line by line, so a real newline would break the closing line apart.
        EXPECT_EQ(trace.end["box_text"], "Direct Draw init failed!\\n\\nNo cracktro for you.");
    } else {
        EXPECT_EQ(trace.end["message_boxes"], "0");
    }
    EXPECT_EQ(trace.end["cursor_count"], "0") << "never hidden, or shown again";
    EXPECT_EQ(trace.end["display_devices"], "0") << "display released";
    EXPECT_EQ(trace.end["display_surfaces"], "0");
    EXPECT_EQ(trace.end["audio_open"], "0");
    EXPECT_EQ(trace.end["windows_alive"], "1") << "the window is left for the process exit";
    EXPECT_FALSE(std::filesystem::exists(folder + "/sound.wav")) << "no sound file from a show that never started";
}

// The last argument turns the row's name into the test's name, where GoogleTest accepts only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    StartUp, FailedStartUp,
    ::testing::Values(FailedStart{"display_access", {"--fail-display", "cooperative-level"}, true},
                      FailedStart{"display_object", {"--fail-display", "create"}, true},
                      FailedStart{"display_back_buffer", {"--fail-display", "get-attached"}, true},
                      FailedStart{"sound_device", {"--fail-sound"}, false}),
    [](const ::testing::TestParamInfo<FailedStart>& info) { return std::string(info.param.name); });

struct BadOption {
    std::vector<std::string> arguments;
    const char* named;  // what the message must mention
};

class BadOptions : public ::testing::TestWithParam<BadOption> {};

TEST_P(BadOptions, AreRefusedWithOneLineAndExitTwo)
{
    const BadOption& bad = GetParam();
    RunResult result = run_capture(bad.arguments);
    EXPECT_EQ(result.exit_code, 2);
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(result.output.rfind("intro-capture: ", 0), 0u) << result.output;
    // Exactly one newline rules out a second message or a usage text after the first.
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    EXPECT_NE(result.output.find(bad.named), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Options, BadOptions,
    ::testing::Values(BadOption{{"--trace", "t.csv", "--fps", "0"}, "--fps"},
                      BadOption{{"--trace", "t.csv", "--fps", "sixty"}, "--fps"},
                      BadOption{{"--trace", "t.csv", "--scale", "9"}, "--scale"},
                      BadOption{{"--trace", "t.csv", "--seconds", "-1"}, "--seconds"},
                      BadOption{{"--trace", "t.csv", "--seconds", "0"}, "--seconds"},
                      BadOption{{"--trace", "t.csv", "--seconds", "1e12"}, "from above 0 to 99999: '1e12'"},
                      BadOption{{"--trace", "t.csv", "--escape-at", "soon"}, "--escape-at"},
                      BadOption{{"--trace", "t.csv", "--close-at", "nan"}, "--close-at"},
                      BadOption{{"--out", "show.avi"}, "--out"},
                      BadOption{{"--png", "shots"}, "--at"},
                      BadOption{{"--png", "shots", "--at", "1,,2"}, "--at"},
                      BadOption{{"--trace", "t.csv", "--fail-display", "later"}, "--fail-display"},
                      BadOption{{"--trace", "t.csv", "--bogus"}, "--bogus"},
                      BadOption{{"--trace"}, "--trace"},
                      BadOption{{}, "nothing to write"}));

TEST(Help, ListsTheOutputsTheInputAndTheTestingOptions)
{
    RunResult result = run_capture({"--help"});
    EXPECT_EQ(result.exit_code, 0);
    for (const char* option : {"--out FILE.mp4", "--out FILE.y4m", "--png DIR", "--at", "--trace", "--fps", "--scale",
                               "--seconds", "--escape-at", "--close-at", "-q", "testing:", "--fail-display",
                               "--fail-sound"}) {
        EXPECT_NE(result.output.find(option), std::string::npos) << option;
    }
}

}  // namespace
