// fuzz_replay_test.cpp -- the fuzz targets' bodies over the committed seeds and findings and the
// shared hostile and malformed modules, in the ordinary test suite (and under the sanitizers): a
// fault found once stays found. A fault aborts the run with the target's message.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kit/kit_check.h"
#include "kit/kit_pack.h"
#include "support/fuzz_targets.h"
#include "support/xm_builder.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_in(const fs::path& dir)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

const fs::path FUZZ_DIR = fs::path(INTRO_SOURCE_DIR) / "tests" / "fuzz";

// The committed seeds, the intro's own module and the shared hostile and malformed modules.
std::vector<fs::path> modules()
{
    std::vector<fs::path> all = files_in(FUZZ_DIR / "seeds");
    all.push_back(fs::path(INTRO_SOURCE_DIR) / "intro" / "data" / "music.xm");
    for (const char* folder : {"hostile", "hostile3", "malformed"}) {
        for (const std::string& path : corpus_modules(folder)) {
            all.push_back(path);
        }
    }
    return all;
}

TEST(FuzzReplay, LoadTargetTakesEveryModuleAndFinding)
{
    std::vector<fs::path> inputs = modules();
    const std::vector<fs::path> findings = files_in(FUZZ_DIR / "regressions" / "load");
    inputs.insert(inputs.end(), findings.begin(), findings.end());
    ASSERT_GT(inputs.size(), 5u);
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        const std::vector<uint8_t> bytes = read_file_bytes(input.string());
        EXPECT_EQ(fuzz_load_input(bytes.data(), bytes.size()), 0);
    }
}

// Each module with eight first bytes that between them pick every rate, both lane sets and both
// streams; the findings as they were found.
TEST(FuzzReplay, RenderTargetTakesEveryModuleAndFinding)
{
    int32_t rendered = 0;
    for (const fs::path& input : modules()) {
        SCOPED_TRACE(input.string());
        std::vector<uint8_t> bytes = read_file_bytes(input.string());
        bytes.insert(bytes.begin(), 0);
        for (uint8_t pick = 0; pick < 8; ++pick) {
            bytes[0] = static_cast<uint8_t>(pick | (pick & 1) << 3 | (pick & 2) << 3);
            SCOPED_TRACE(render_choice(bytes[0]).rate);
            EXPECT_EQ(fuzz_render_input(bytes.data(), bytes.size()), 0);
            ++rendered;
        }
    }
    for (const fs::path& input : files_in(FUZZ_DIR / "regressions" / "render")) {
        SCOPED_TRACE(input.string());
        const std::vector<uint8_t> bytes = read_file_bytes(input.string());
        EXPECT_EQ(fuzz_render_input(bytes.data(), bytes.size()), 0);
    }
    EXPECT_GT(rendered, 40);
}

// The mixer target over the committed findings and inputs drawn at random, of every length up to
// a few hundred bytes (each call of the target checks the mix against the plain one).
TEST(FuzzReplay, MixTargetTakesEveryFindingAndRandomVoices)
{
    for (const fs::path& input : files_in(FUZZ_DIR / "regressions" / "mix")) {
        SCOPED_TRACE(input.string());
        const std::vector<uint8_t> bytes = read_file_bytes(input.string());
        EXPECT_EQ(fuzz_mix_input(bytes.data(), bytes.size()), 0);
    }
    std::mt19937 random(18);
    for (int32_t trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> bytes(static_cast<size_t>(trial));
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(random());
        }
        EXPECT_EQ(fuzz_mix_input(bytes.data(), bytes.size()), 0);
    }
}

// An empty module has no bytes to point at: straight or through a file, nothing may be read from it
// nor a null pointer handed on (the sanitizers of this suite's second build see any that is).
TEST(FuzzReplay, AnEmptyModuleIsReadEitherWay)
{
    EXPECT_EQ(fuzz_load_input(nullptr, 0), 0);
    const std::vector<uint8_t> empty;
    EXPECT_EQ(fuzz_load_input(empty.data(), empty.size()), 0);
    for (uint8_t stream : {0x00, 0x10}) {
        const uint8_t choice[1] = {stream};
        SCOPED_TRACE(render_choice(stream).through_file);
        EXPECT_EQ(fuzz_render_input(choice, 1), 0);
    }
}

// The MOD and S3M targets over the behaviour modules of their formats whole, cut short at many
// places and with bytes of their headers and patterns overwritten, and over their own findings.
TEST(FuzzReplay, FormatTargetsTakeTheirModulesCutAndCorrupted)
{
    struct Target {
        const char* folder;
        const char* extension;
        int (*body)(const uint8_t*, size_t);
        const char* findings;
    };
    const Target targets[] = {{"pt", ".mod", fuzz_mod_input, "mod"}, {"st3", ".s3m", fuzz_s3m_input, "s3m"}};
    for (const Target& t : targets) {
        const std::vector<std::string> paths = corpus_modules(t.folder, t.extension);
        ASSERT_GE(paths.size(), 4u) << t.folder;
        for (size_t m = 0; m < 4; ++m) {
            SCOPED_TRACE(paths[m]);
            std::vector<uint8_t> bytes = read_file_bytes(paths[m]);
            EXPECT_EQ(t.body(bytes.data(), bytes.size()), 0);
            for (size_t cut = 1; cut < bytes.size(); cut += bytes.size() / 23 + 1) {
                EXPECT_EQ(t.body(bytes.data(), cut), 0);
            }
            uint32_t noise = 12345;
            for (int32_t k = 0; k < 8; ++k) {
                std::vector<uint8_t> spoiled = bytes;
                for (int32_t i = 0; i < 16; ++i) {
                    noise = noise * 1103515245u + 12345u;
                    spoiled[(noise >> 8) % std::min<size_t>(spoiled.size(), 4096)] = static_cast<uint8_t>(noise >> 24);
                }
                EXPECT_EQ(t.body(spoiled.data(), spoiled.size()), 0);
            }
        }
        for (const fs::path& input : files_in(FUZZ_DIR / "regressions" / t.findings)) {
            SCOPED_TRACE(input.string());
            const std::vector<uint8_t> bytes = read_file_bytes(input.string());
            EXPECT_EQ(t.body(bytes.data(), bytes.size()), 0);
        }
    }
}

TEST(FuzzReplay, FirstByteCoversEveryChoice)
{
    std::vector<int32_t> rates;
    bool lanes[2] = {};
    bool streams[2] = {};
    std::vector<std::string> modes;
    for (int32_t b = 0; b < 256; ++b) {
        const RenderChoice c = render_choice(static_cast<uint8_t>(b));
        rates.push_back(c.rate);
        lanes[c.avx2] = true;
        streams[c.through_file] = true;
        modes.push_back(c.mode);
    }
    std::sort(modes.begin(), modes.end());
    modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
    EXPECT_EQ(modes, (std::vector<std::string>{"ft2", "intro", "pt2", "st3"}));
    std::sort(rates.begin(), rates.end());
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    EXPECT_EQ(rates, (std::vector<int32_t>{8000, 11025, 22050, 32000, 44100, 48000, 96000, 192000}));
    EXPECT_TRUE(lanes[0] && lanes[1] && streams[0] && streams[1]);
}

}  // namespace

// The kit target over the test kit's and the show's kit files (whole and cut short), the kits'
// pictures, the shared hostile pictures (tRNS chunks of the wrong size, a zlib bomb) and the findings.
TEST(FuzzReplay, KitTargetTakesEveryKitPictureAndFinding)
{
    std::vector<std::vector<uint8_t>> inputs;
    for (const char* kit : {"tests/kit/testkit", "kit"}) {
        const KitCheck check = check_kit((fs::path(INTRO_SOURCE_DIR) / kit).string(),
                                         (fs::path(INTRO_SOURCE_DIR) / "kit").string());
        ASSERT_TRUE(check.ok()) << kit;
        std::vector<uint8_t> input = {0};
        const std::vector<uint8_t> file = pack_kit(check.content);
        input.insert(input.end(), file.begin(), file.end());
        inputs.push_back(input);
        input.resize(input.size() / 2);
        inputs.push_back(input);
    }
    std::vector<fs::path> pictures = {fs::path(INTRO_SOURCE_DIR) / "kit" / "logo.png",
                                      fs::path(INTRO_SOURCE_DIR) / "tests" / "kit" / "testkit" / "logo.png"};
    for (const fs::path& file : files_in(fs::path(INTRO_CORPUS_DIR) / "hostile3"))
        if (file.extension() == ".png") pictures.push_back(file);
    ASSERT_GE(pictures.size(), 6u);
    for (const fs::path& picture : pictures) {
        std::vector<uint8_t> input = {1};
        const std::vector<uint8_t> bytes = read_file_bytes(picture.string());
        input.insert(input.end(), bytes.begin(), bytes.end());
        inputs.push_back(input);
    }
    for (const fs::path& finding : files_in(FUZZ_DIR / "regressions" / "kit")) inputs.push_back(read_file_bytes(finding.string()));
    for (const auto& input : inputs) EXPECT_EQ(fuzz_kit_input(input.data(), input.size()), 0);
}
