// safety_test.cpp -- intro-capture in careless hands: it never removes or overwrites a file it did
// not make, refuses outputs that name one file, reports failed writes without leaving partial
// files, cleans up after Ctrl-C, and refuses stills whose names would collide.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/e2e_support.h"

namespace fs = std::filesystem;

namespace {

// Every file and folder under the folder, by relative path: a file's bytes, "<folder>" for a folder,
// "-> TARGET" for a symbolic link (not followed).
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink()) entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        else entries[name] = entry.is_directory() ? "<folder>" : read_file(entry.path().string());
    }
    return entries;
}

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The arguments with "@" at the start of one replaced by the folder.
std::vector<std::string> in_folder(const std::string& folder, const std::vector<std::string>& arguments)
{
    std::vector<std::string> result;
    for (const std::string& argument : arguments) {
        result.push_back(argument[0] == '@' ? folder + "/" + argument.substr(1) : argument);
    }
    return result;
}

// Runs the capture under a bash script: "$0" is the capture, "$@" the arguments.
RunResult run_capture_in_shell(const std::string& script, const std::vector<std::string>& arguments)
{
    std::vector<std::string> all{"-c", script, INTRO_CAPTURE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run_program("/bin/bash", all);
}

// A run that fails after some outputs were opened: files that were there before stay as they were,
// and nothing the run made is left.
struct FailedRun {
    const char* name;
    std::vector<std::string> existing;  // files made before the run ("/" at the end: a folder)
    std::vector<std::string> arguments;
    int32_t exit_code;
    const char* message;
};

class LeavesOthersFilesAlone : public ::testing::TestWithParam<FailedRun> {};

TEST_P(LeavesOthersFilesAlone, AndRemovesOnlyWhatItMade)
{
    const FailedRun& run = GetParam();
    std::string folder = work_folder(std::string("others-") + run.name);
    for (const std::string& name : run.existing) {
        if (name.back() == '/') fs::create_directories(folder + "/" + name);
        else write_text(folder + "/" + name, "not the capture's: " + name);
    }
    auto before = snapshot(folder);
    std::vector<std::string> arguments{"-q", "--seconds", "1"};
    for (const std::string& argument : in_folder(folder, run.arguments)) arguments.push_back(argument);
    RunResult result = run_capture(arguments);
    EXPECT_EQ(result.exit_code, run.exit_code) << result.output;
    EXPECT_NE(result.output.find(run.message), std::string::npos) << result.output;
    EXPECT_EQ(snapshot(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    Capture, LeavesOthersFilesAlone,
    ::testing::Values(
        FailedRun{"wav", {"keep.wav"}, {"--trace", "@missing/t.csv", "--out", "@keep.wav"}, 1, "missing/t.csv"},
        FailedRun{"y4m", {"keep.y4m", "keep.wav"}, {"--trace", "@missing/t.csv", "--out", "@keep.y4m"}, 1,
                  "missing/t.csv"},
        FailedRun{"folder", {"keep.wav/"}, {"--trace", "@missing/t.csv", "--out", "@keep.wav"}, 2, "is a folder"},
        FailedRun{"png_folders", {}, {"--png", "@new/shots", "--at", "0.5", "--trace", "@missing/t.csv"}, 1,
                  "missing/t.csv"},
        // A temporary name that is taken belongs to someone else: refused, not overwritten.
        FailedRun{"taken_part", {"keep.wav", "keep.wav.part"}, {"--out", "@keep.wav"}, 1, "already exists"},
        FailedRun{"taken_mp4_part", {"show.mp4.video-part"}, {"--out", "@show.mp4"}, 1, "already exists"},
        // A still the show ends before (here at the second Escape): the run fails and keeps nothing,
        // the stills it did take nor the sound.
        FailedRun{"still_after_the_end",
                  {"keep.wav"},
                  {"--escape-at", "0.2", "--escape-at", "0.4", "--png", "@shots", "--at", "0.1,0.9", "--out", "@keep.wav"},
                  1,
                  "before the frame for"},
        // Stills past --seconds or past the surest end of the show are refused before anything is written.
        FailedRun{"still_past_seconds", {"keep.wav"}, {"--png", "@shots", "--at", "0.5,1.5", "--out", "@keep.wav"}, 2,
                  "--at 1.5 is past the end"},
        FailedRun{"still_past_the_show",
                  {"keep.wav"},
                  {"--seconds", "99999", "--png", "@shots", "--at", "5,99990", "--out", "@keep.wav"},
                  2,
                  "--at 99990 is after the show has ended"}),
    [](const ::testing::TestParamInfo<FailedRun>& info) { return std::string(info.param.name); });

TEST(LeavesOthersFilesAlone, AFinishedRunReplacesTheTargetAndLeavesNoTemporaryFile)
{
    std::string folder = work_folder("replaces");
    write_text(folder + "/show.wav", "old");
    RunResult result = run_capture({"-q", "--seconds", "0.5", "--out", folder + "/show.wav"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(read_wav(folder + "/show.wav").size(), 22050u * 2);
    EXPECT_EQ(snapshot(folder).size(), 1u);
}

struct SharedFile {
    const char* name;
    std::vector<std::string> arguments;
    const char* link;  // made before the run: "link=target" ("~" after "=" for a hard link), or empty
};

class OutputsNamingOneFile : public ::testing::TestWithParam<SharedFile> {};

TEST_P(OutputsNamingOneFile, AreRefusedBeforeAnythingIsWritten)
{
    const SharedFile& shared = GetParam();
    std::string folder = work_folder(std::string("shared-") + shared.name);
    std::string link = shared.link;
    if (!link.empty()) {
        size_t equals = link.find('=');
        bool hard = link[equals + 1] == '~';
        std::string target = folder + "/" + link.substr(equals + (hard ? 2 : 1));
        write_text(target, "existing");
        if (hard) fs::create_hard_link(target, folder + "/" + link.substr(0, equals));
        else fs::create_symlink(target, folder + "/" + link.substr(0, equals));
    }
    auto before = snapshot(folder);
    std::vector<std::string> arguments{"-q", "--seconds", "1"};
    for (const std::string& argument : in_folder(folder, shared.arguments)) arguments.push_back(argument);
    RunResult result = run_capture(arguments);
    EXPECT_EQ(result.exit_code, 2) << result.output;
    EXPECT_NE(result.output.find("are one file"), std::string::npos) << result.output;
    EXPECT_EQ(snapshot(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    Capture, OutputsNamingOneFile,
    ::testing::Values(SharedFile{"same_name", {"--trace", "@same.wav", "--out", "@same.wav"}, ""},
                      SharedFile{"beside_y4m", {"--trace", "@v.wav", "--out", "@v.y4m"}, ""},
                      SharedFile{"spelt_twice", {"--trace", "@./sub/../t.wav", "--out", "@t.wav"}, ""},
                      SharedFile{"temporary_file", {"--trace", "@t.wav.part", "--out", "@t.wav"}, ""},
                      SharedFile{"mp4_part", {"--trace", "@s.mp4.sound-part", "--out", "@s.mp4"}, ""},
                      SharedFile{"still_folder", {"--trace", "@shots", "--png", "@shots", "--at", "0.5"}, ""},
                      SharedFile{"still", {"--trace", "@p/at_00000.500.png", "--png", "@p", "--at", "0.5"}, ""},
                      SharedFile{"symbolic_link", {"--trace", "@link.csv", "--out", "@out.wav"}, "link.csv=out.wav"},
                      SharedFile{"hard_link", {"--trace", "@b.csv", "--out", "@a.wav"}, "b.csv=~a.wav"}),
    [](const ::testing::TestParamInfo<SharedFile>& info) { return std::string(info.param.name); });

// A disk that fills up (the file size limit of the shell, whose signal the capture ignores, turns
// writes past it into errors): a clear message and exit 1, and no partial file, nor a replaced one.
struct FullDisk {
    const char* name;
    std::vector<std::string> arguments;
    const char* limit_kib;  // for ulimit -f
};

class WriteErrors : public ::testing::TestWithParam<FullDisk> {};

TEST_P(WriteErrors, ExitOneWithAMessageAndLeaveNoPartialFile)
{
    const FullDisk& full = GetParam();
    std::string folder = work_folder(std::string("full-") + full.name);
    fs::create_directories(folder + "/shots");
    write_text(folder + "/shots/at_00002.000.png", "an older picture");
    auto before = snapshot(folder);
    std::vector<std::string> arguments{"-q"};
    for (const std::string& argument : in_folder(folder, full.arguments)) arguments.push_back(argument);
    std::string script = std::string("ulimit -f ") + full.limit_kib + "; exec \"$0\" \"$@\"";
    RunResult result = run_capture_in_shell(script, arguments);
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_NE(result.output.find("cannot write"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("File too large"), std::string::npos) << result.output;
    EXPECT_EQ(snapshot(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    Capture, WriteErrors,
    ::testing::Values(FullDisk{"png", {"--seconds", "2.5", "--png", "@shots", "--at", "0.5,2"}, "40"},
                      FullDisk{"y4m", {"--seconds", "2", "--out", "@show.y4m"}, "2000"},
                      FullDisk{"wav", {"--seconds", "20", "--out", "@show.wav"}, "1000"},
                      FullDisk{"trace", {"--seconds", "20", "--trace", "@t.csv"}, "32"}),
    [](const ::testing::TestParamInfo<FullDisk>& info) { return std::string(info.param.name); });

// A full device (written in place, having no temporary name): its failure is the one reported,
// and the video that was fine is not kept either. A still may reach it through a link.
struct FullDevice {
    const char* name;
    std::vector<std::string> arguments;
    const char* link;  // made before the run in the folder, pointing at /dev/full, or empty
    const char* message;
};

class FullDevices : public ::testing::TestWithParam<FullDevice> {};

TEST_P(FullDevices, AreNamedInTheMessageAndNoOutputIsKept)
{
    const FullDevice& full = GetParam();
    std::string folder = work_folder(std::string("full-device-") + full.name);
    if (*full.link) {
        fs::create_directories(fs::path(folder + "/" + full.link).parent_path());
        fs::create_symlink("/dev/full", folder + "/" + full.link);
    }
    auto before = snapshot(folder);
    std::vector<std::string> arguments{"-q", "--seconds", "1", "--out", folder + "/show.y4m", "--scale", "1"};
    for (const std::string& argument : in_folder(folder, full.arguments)) arguments.push_back(argument);
    RunResult result = run_capture(arguments);
    EXPECT_EQ(result.exit_code, 1) << result.output;
    std::string message = in_folder(folder, {full.message})[0] + ": No space left on device";
    EXPECT_NE(result.output.find("cannot write " + message), std::string::npos) << result.output;
    EXPECT_EQ(snapshot(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    Capture, FullDevices,
    ::testing::Values(FullDevice{"trace", {"--trace", "/dev/full"}, "", "/dev/full"},
                      FullDevice{"still", {"--png", "@shots", "--at", "0.5"}, "shots/at_00000.500.png",
                                 "@shots/at_00000.500.png"}),
    [](const ::testing::TestParamInfo<FullDevice>& info) { return std::string(info.param.name); });

TEST(WriteErrors, ATargetThatCannotBeWrittenIsToldApartFromItsTemporaryFile)
{
    RunResult result = run_capture({"-q", "--seconds", "1", "--trace", "/proc/version"});
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_NE(result.output.find("cannot create its temporary file /proc/version.part"), std::string::npos)
        << result.output;
}

// Ctrl-C (or a termination, hang-up or broken pipe) while the show runs: "interrupted", exit 130,
// and the folder as it was. The signal comes
// once the outputs are being written; with kill_group it reaches ffmpeg too, as a terminal's does.
struct Interrupt {
    const char* name;
    std::vector<std::string> arguments;
    const char* started;  // the temporary file whose presence means the run is under way
    const char* signal;
    bool kill_group;
    bool needs_ffmpeg;
};

class Interrupted : public ::testing::TestWithParam<Interrupt> {};

TEST_P(Interrupted, LeavesNothingPartialAndSaysSo)
{
    const Interrupt& stop = GetParam();
    if (stop.needs_ffmpeg && !ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
    std::string folder = work_folder(std::string("interrupted-") + stop.name);
    write_text(folder + "/show.wav", "an older recording");
    auto before = snapshot(folder);
    std::vector<std::string> arguments{"-q", "--seconds", "600"};
    for (const std::string& argument : in_folder(folder, stop.arguments)) arguments.push_back(argument);
    std::string script = std::string("set -m; \"$0\" \"$@\" & pid=$!; started=") + folder + "/" + stop.started +
                         "; for i in $(seq 600); do [ -e \"$started\" ] && break; sleep 0.05; done; sleep 0.5; " +
                         "kill -" + stop.signal + " " + (stop.kill_group ? "-" : "") + "$pid; wait $pid";
    RunResult result = run_capture_in_shell(script, arguments);
    EXPECT_EQ(result.exit_code, 130) << result.output;
    EXPECT_NE(result.output.find("intro-capture: interrupted"), std::string::npos) << result.output;
    EXPECT_EQ(snapshot(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    Capture, Interrupted,
    ::testing::Values(Interrupt{"y4m", {"--out", "@show.y4m", "--trace", "@t.csv", "--png", "@shots", "--at", "0,1"},
                                "show.y4m.part", "INT", true, false},
                      Interrupt{"wav_terminated", {"--out", "@show.wav"}, "show.wav.part", "TERM", false, false},
                      Interrupt{"wav_hung_up", {"--out", "@show.wav"}, "show.wav.part", "HUP", false, false},
                      Interrupt{"trace_broken_pipe", {"--trace", "@t.csv"}, "t.csv.part", "PIPE", false, false},
                      Interrupt{"mp4", {"--out", "@show.mp4"}, "show.mp4.video-part", "INT", true, true}),
    [](const ::testing::TestParamInfo<Interrupt>& info) { return std::string(info.param.name); });

// At 1000 fps, 1.0006 s and 1.001 s show frames 1000 and 1001 but round to one name.
TEST(StillNames, TwoFramesUnderOneNameAreRefused)
{
    std::string folder = work_folder("still-names");
    RunResult result =
        run_capture({"-q", "--fps", "1000", "--seconds", "1.1", "--png", folder + "/shots", "--at", "1.0006,1.001"});
    EXPECT_EQ(result.exit_code, 2) << result.output;
    for (const char* part : {"1.0006 and 1.001", "1000 and 1001", "at_00001.001.png"}) {
        EXPECT_NE(result.output.find(part), std::string::npos) << part << " in " << result.output;
    }
    EXPECT_TRUE(snapshot(folder).empty());
}

TEST(StillNames, TwoTimesOfOneFrameUnderOneNameMakeOnePicture)
{
    std::string folder = work_folder("still-one-frame");
    RunResult result =
        run_capture({"-q", "--fps", "1000", "--seconds", "1.1", "--png", folder + "/shots", "--at", "1.0001,1.0004"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(snapshot(folder + "/shots").size(), 1u);
    EXPECT_EQ(read_png(folder + "/shots/at_00001.000.png").width, 800);
}

}  // namespace
