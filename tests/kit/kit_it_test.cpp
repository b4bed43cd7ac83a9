// kit_it_test.cpp -- a kit whose music is an IT module: checked, packed and played by the program's
// own start-up (intro-capture) in the it mode, its sound the same bytes as xm2wav's render.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "data/kit_format.h"
#include "kit/kit_check.h"
#include "kit/kit_pack.h"

namespace fs = std::filesystem;

namespace {

const fs::path IT_MODULE = fs::path(INTRO_CORPUS_DIR) / "it/pingus_gd-matth.it";

std::vector<uint8_t> read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The 16-bit samples of a WAV file written by intro-capture or xm2wav (a 44-byte header).
std::vector<int16_t> wav_samples(const fs::path& path)
{
    const std::vector<uint8_t> bytes = read_bytes(path);
    std::vector<int16_t> samples;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return samples;
}

int run(const std::string& command)
{
    const int status = std::system((command + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
}

struct ItKit : ::testing::Test {
    fs::path work = fs::temp_directory_path() / ("kit_it_" + std::to_string(getpid()));
    void SetUp() override
    {
        fs::create_directories(work / "kit");
        fs::copy_file(IT_MODULE, work / "kit/music.it");
    }
    void TearDown() override { fs::remove_all(work); }
};

TEST_F(ItKit, IsCheckedAndPackedForTheItMode)
{
    const KitCheck check = check_kit((work / "kit").string(), std::string(INTRO_SOURCE_DIR) + "/kit");
    for (const KitProblem& p : check.problems) ADD_FAILURE() << problem_text(p);
    EXPECT_EQ(check.content.module_format, "IT");
    EXPECT_EQ(check.content.playback, KIT_PLAYBACK_IT);
    EXPECT_EQ(check.content.module, read_bytes(IT_MODULE));
    // The song's name from the IT header (after "IMPM"), not from where an XM keeps it.
    const std::vector<uint8_t> module = read_bytes(IT_MODULE);
    std::string name(module.begin() + 4, module.begin() + 30);
    name = name.substr(0, name.find('\0'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    EXPECT_EQ(check.content.module_title, name);

    const std::vector<uint8_t> file = pack_kit(check.content);
    Kit kit = {};
    char message[200] = "";
    ASSERT_EQ(read_kit(file.data(), static_cast<uint32_t>(file.size()), &kit, message, sizeof(message)), 1) << message;
    EXPECT_EQ(kit.playback, KIT_PLAYBACK_IT);
    EXPECT_EQ(std::vector<uint8_t>(kit.module, kit.module + kit.module_size), module);
    release_kit(&kit);

    // Only the it mode plays an IT: playback.txt naming another is refused with what it is.
    std::ofstream(work / "kit/playback.txt") << "ft2\n";
    const KitCheck ft2 = check_kit((work / "kit").string(), std::string(INTRO_SOURCE_DIR) + "/kit");
    ASSERT_FALSE(ft2.ok());
    EXPECT_EQ(problem_text(ft2.problems.back()),
              (work / "kit/playback.txt").string() + ":1:1: the ft2 mode does not play IT modules");
}

// intro-kit refuses a mode that does not play an IT and packs the folder; the show's own start-up
// reads that kit and plays its IT in the it mode: the first two seconds the sound device got are
// xm2wav's render, byte for byte.
TEST_F(ItKit, PlaysInTheProgramAsXm2wavRendersIt)
{
    // --playback is held to the same rule as playback.txt.
    const fs::path told = work / "told.txt";
    EXPECT_EQ(run(std::string(INTRO_KIT_PROGRAM) + " check " + (work / "kit").string() + " --playback ft2 > " +
                  told.string()),
              1);
    std::ifstream told_in(told);
    const std::string said((std::istreambuf_iterator<char>(told_in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("--playback ft2 does not play the kit's IT module (modes that do: it)"), std::string::npos)
        << said;

    const fs::path kit = work / "it.kit";
    ASSERT_EQ(run(std::string(INTRO_KIT_PROGRAM) + " pack " + (work / "kit").string() + " -o " + kit.string() +
                  " > " + (work / "pack.txt").string()),
              0);
    ASSERT_EQ(run(std::string(INTRO_CAPTURE_PROGRAM) + " -q --kit " + kit.string() + " --fps 20 --seconds 2 --out " +
                  (work / "show.wav").string()),
              0);
    ASSERT_EQ(run(std::string(XM2WAV_PROGRAM) + " -q --seconds 3 " + IT_MODULE.string() + " " +
                  (work / "xm2wav.wav").string()),
              0);
    const std::vector<int16_t> played = wav_samples(work / "show.wav");
    const std::vector<int16_t> rendered = wav_samples(work / "xm2wav.wav");
    ASSERT_EQ(played.size(), 2u * 44100 * 2);
    ASSERT_GE(rendered.size(), played.size());
    const auto mismatch = std::mismatch(played.begin(), played.end(), rendered.begin());
    EXPECT_TRUE(mismatch.first == played.end()) << "first difference at frame " << (mismatch.first - played.begin()) / 2;
    EXPECT_GT(std::count_if(played.begin(), played.end(), [](int16_t s) { return s > 1000 || s < -1000; }), 44100 / 10)
        << "the music is audible";
}

}  // namespace
