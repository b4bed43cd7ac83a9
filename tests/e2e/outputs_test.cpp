// outputs_test.cpp -- the files intro-capture writes: identical bytes from two runs, the Y4M and
// PNG layouts, and the MP4 through ffmpeg (or a clear error without it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/e2e_support.h"

namespace {

// Through the fade-in, into the presentation and the fade-out, at a low frame rate so that each
// frame moves the device five blocks on.
std::vector<std::string> deterministic_run(const std::string& folder)
{
    // Both runs get the same arguments apart from the folder. At 10 fps, 12.5 s makes 125 frames,
    // and Escape at 12 s leaves the last few for the fade-out. The still times are given latest
    // first, so the order of the finished names owes nothing to the order of the request.
    return {"--fps", "10", "--scale", "1", "-q", "--seconds", "12.5", "--escape-at", "12",
            "--out", folder + "/show.y4m", "--trace", folder + "/trace.csv",
            "--png", folder + "/shots", "--at", "12.2,2,0.5"};
}

// Directory iteration has no specified order, so the names are sorted before tests compare them
// with fixed lists. A folder that does not exist throws instead of giving an empty list.
std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Outputs, TwoRunsWriteIdenticalBytes)
{
    std::string first = work_folder("same-first");
    std::string second = work_folder("same-second");
    for (const std::string& folder : {first, second}) {
        RunResult result = run_capture(deterministic_run(folder));
        ASSERT_EQ(result.exit_code, 0) << result.output;
    }
    Trace trace = read_trace(first + "/trace.csv");
    ASSERT_EQ(trace.rows.size(), 125u);
    EXPECT_EQ(trace.rows.back().state, 2u) << "the run reaches the fade-out";
    // The WAV is not among the arguments: it comes with the Y4M, under the same stem.
    for (const char* file : {"/trace.csv", "/show.y4m", "/show.wav"}) {
        std::string a = read_file(first + file);
        // Without this check, two empty files would pass as identical.
        EXPECT_FALSE(a.empty()) << file;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both files' bytes on a
        // mismatch.
        EXPECT_TRUE(a == read_file(second + file)) << file << " differs between the runs";
    }
    std::vector<std::string> shots = names_in(first + "/shots");
    ASSERT_EQ(shots, (std::vector<std::string>{"at_00000.500.png", "at_00002.000.png", "at_00012.200.png"}))
        << "named so that they sort in time order";
    for (const std::string& shot : shots) {
        EXPECT_TRUE(read_file(first + "/shots/" + shot) == read_file(second + "/shots/" + shot)) << shot;
    }
    // After a failure the folders stay, so that the differing files can be examined.
    if (!HasFailure()) {
        std::filesystem::remove_all(first);
        std::filesystem::remove_all(second);
    }
}

TEST(Outputs, Y4mHoldsEveryFrameWithItsSoundBeside)
{
    std::string folder = work_folder("y4m");
    RunResult result =
        run_capture({"--fps", "25", "--scale", "2", "-q", "--seconds", "1", "--out", folder + "/show.y4m"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    std::string video = read_file(folder + "/show.y4m");
    std::string header = "YUV4MPEG2 W800 H600 F25:1 Ip A1:1 C444\n";
    ASSERT_EQ(video.compare(0, header.size(), header), 0) << video.substr(0, 60);
    // Six bytes of "FRAME\n", then three full-size planes, as C444 does not subsample the chroma:
    // 6 + 1440000 = 1440006 bytes a frame.
    size_t frame_bytes = 6 + 800 * 600 * 3;
    ASSERT_EQ(video.size(), header.size() + 25 * frame_bytes);
    // Frame 24 is the last of the 25; its marker is found here only if the frames before it take
    // up exactly the expected size.
    EXPECT_EQ(video.compare(header.size() + 24 * frame_bytes, 6, "FRAME\n"), 0);
    // Scaled by whole pixels: every 2 x 2 block of the luma plane is one value.
    const char* luma = video.data() + header.size() + 24 * frame_bytes + 6;
    // Steps over the top left pixel of each block and compares its right, lower and diagonal
    // neighbours, a row being 800 bytes. The assertion ends the test at the first bad block rather
    // than reporting up to 120000.
    for (int32_t y = 0; y < 600; y += 2) {
        for (int32_t x = 0; x < 800; x += 2) {
            char value = luma[y * 800 + x];
            ASSERT_TRUE(luma[y * 800 + x + 1] == value && luma[(y + 1) * 800 + x] == value &&
                        luma[(y + 1) * 800 + x + 1] == value)
                << x << "," << y;
        }
    }
    EXPECT_EQ(read_wav(folder + "/show.wav").size(), 44100u * 2);
    if (!HasFailure()) std::filesystem::remove_all(folder);
}

TEST(Outputs, Mp4HasH264AndAacOfTheSameLength)
{
    if (!ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
    std::string folder = work_folder("mp4");
    RunResult result = run_capture({"--fps", "30", "-q", "--seconds", "2", "--out", folder + "/show.mp4"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"show.mp4"}) << "no parts left behind";
    RunResult probe = run_program("/usr/bin/env", {"ffprobe", "-v", "error", "-show_entries",
                                                   "stream=codec_name,width,height,pix_fmt,duration", "-of", "compact",
                                                   folder + "/show.mp4"});
    ASSERT_EQ(probe.exit_code, 0) << probe.output;
    // The fields stand in ffprobe's own order, not that of the request. The text stops at "2.0",
    // so further decimals of the duration do not matter.
    EXPECT_NE(probe.output.find("codec_name=h264|width=800|height=600|pix_fmt=yuv420p|duration=2.0"), std::string::npos)
        << probe.output;
    EXPECT_NE(probe.output.find("codec_name=aac"), std::string::npos) << probe.output;
    size_t audio = probe.output.find("codec_name=aac");
    // Searching from the audio codec's name passes over the video stream's duration. If there is
    // no AAC stream, the search starts at npos and finds nothing, which the assertion below
    // catches.
    size_t duration = probe.output.find("duration=", audio);
    ASSERT_NE(duration, std::string::npos) << probe.output;
    // The 9 skips "duration=", and stod stops at the first character after the number. AAC codes
    // blocks of 1024 samples, about 0.023 s at 44100 Hz, so the length need not be exactly 2 s.
    EXPECT_NEAR(std::stod(probe.output.substr(duration + 9)), 2.0, 0.03) << probe.output;
}

// The encoder's thread count is fixed, not taken from the cores it sees, on which its output
// depends: one core or two, the same file.
TEST(Outputs, Mp4IsTheSameFileWhateverTheCores)
{
    if (!ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
    std::string folder = work_folder("mp4-cores");
    std::vector<std::string> files;
    for (const char* cores : {"0", "0,1"}) {
        std::string file = folder + "/cores" + cores + ".mp4";
        // taskset limits the capture to the listed cores, and the ffmpeg it starts inherits that
        // limit.
        RunResult result = run_program("/usr/bin/env", {"taskset", "-c", cores, INTRO_CAPTURE, "-q", "--fps", "30",
                                                        "--seconds", "2", "--out", file});
        ASSERT_EQ(result.exit_code, 0) << result.output;
        files.push_back(read_file(file));
    }
    EXPECT_FALSE(files[0].empty());
    EXPECT_TRUE(files[0] == files[1]) << "the MP4 differs between one core and two";
    if (!HasFailure()) std::filesystem::remove_all(folder);
}

TEST(Outputs, Mp4WithoutFfmpegSaysSoAndWritesNothing)
{
    std::string folder = work_folder("no-ffmpeg");
    const char* path = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer from getenv.
    std::string saved = path ? path : "";
    // The child process inherits this PATH, whose only entry is an empty folder, so ffmpeg is not
    // found even where it is installed.
    setenv("PATH", folder.c_str(), 1);
    RunResult result = run_capture({"-q", "--seconds", "1", "--out", folder + "/show.mp4"});
    // Restored before any check, since later tests in this process look up ffmpeg, ffprobe and
    // taskset through PATH.
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find("needs ffmpeg"), std::string::npos) << result.output;
    EXPECT_TRUE(names_in(folder).empty());
}

}  // namespace
