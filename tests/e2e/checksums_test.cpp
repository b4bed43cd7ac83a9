// checksums_test.cpp -- the bytes intro-capture writes for fixed options, held to checksums recorded
// from the tool: any change to the lockstep with the audio thread or to the writers that alters one
// trace line, picture or sample shows here.
//
// To record anew after a deliberate change to the picture or the sound, take the actual values from
// the failure messages (and say in the commit why they changed).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "support/e2e_support.h"

namespace {

struct FileChecksum {
    const char* file;  // in the run's folder
    uint64_t checksum;
};

struct ChecksumRun {
    const char* name;
    std::vector<std::string> arguments;  // "@" starts a path in the run's folder
    std::vector<FileChecksum> files;
};

// FNV-1a over the file's bytes.
uint64_t checksum_of(const std::string& bytes)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    return hash;
}

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    return text;
}

const ChecksumRun RUNS[] = {
    // Five blocks per frame, the picture unscaled: through the fade-in, the presentation and into
    // the fade-out, with the Y4M, its WAV, the trace and three stills.
    {"fps10-y4m",
     {"--fps", "10", "--scale", "1", "--seconds", "12.5", "--escape-at", "12", "--out", "@show.y4m", "--trace",
      "@trace.csv", "--png", "@shots", "--at", "12.2,2,0.5"},
     {{"trace.csv", 0x7999b8abfec42d7dull},
      {"show.y4m", 0x5f269413a9b77aefull},
      {"show.wav", 0x7fe21ed14333b315ull},
      {"shots/at_00000.500.png", 0xf1338e934aafbaa3ull},
      {"shots/at_00002.000.png", 0x7c76eea0f8ee17fbull},
      {"shots/at_00012.200.png", 0x1e6a0c273876f8cfull}}},
    // The default rate, whose 735 audio frames per frame cross block edges unevenly: the whole
    // default show (Escape at 30 s, fade-out, credits, end) to a WAV, the trace and stills at scale 2.
    {"fps60-whole-show",
     {"--out", "@show.wav", "--trace", "@trace.csv", "--png", "@shots", "--at", "20,44"},
     {{"trace.csv", 0xbf7b3cdc167eb0a4ull},
      {"show.wav", 0x1bb39ab53f1aa55eull},
      {"shots/at_00020.000.png", 0x3046ef1c5fc11b2full},
      {"shots/at_00044.000.png", 0x2aa4497db6019573ull}}},
    // The scaled Y4M at the default rate.
    {"fps60-y4m-scale2",
     {"--seconds", "0.5", "--out", "@show.y4m"},
     {{"show.y4m", 0xa588beb675b2c75full}, {"show.wav", 0x1bdbf14b267c8c9cull}}},
};

TEST(Checksums, CaptureWritesTheRecordedBytes)
{
    for (const ChecksumRun& run : RUNS) {
        SCOPED_TRACE(run.name);
        std::string folder = work_folder(std::string("checksums-") + run.name);
        std::vector<std::string> arguments{"-q"};
        for (const std::string& argument : run.arguments) {
            arguments.push_back(argument[0] == '@' ? folder + "/" + argument.substr(1) : argument);
        }
        RunResult result = run_capture(arguments);
        ASSERT_EQ(result.exit_code, 0) << result.output;
        bool same = true;
        for (const FileChecksum& file : run.files) {
            std::string bytes = read_file(folder + "/" + file.file);
            EXPECT_FALSE(bytes.empty()) << file.file;
            uint64_t actual = checksum_of(bytes);
            EXPECT_EQ(hex(actual), hex(file.checksum)) << file.file << " (" << bytes.size() << " bytes)";
            same = same && actual == file.checksum;
        }
        if (same) std::filesystem::remove_all(folder);
    }
}

}  // namespace
