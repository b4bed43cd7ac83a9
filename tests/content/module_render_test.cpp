// module_render_test.cpp -- one pass of the committed module through xm2wav: the loudest passage
// peaks between -6 and -1 dBFS and no value reaches full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/content_files.h"

namespace {

namespace fs = std::filesystem;

[[maybe_unused]] uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

TEST(ModuleRender, OnePassPeaksBetweenMinus6AndMinus1DbfsWithoutClipping)
{
#ifndef XM2WAV_PATH
    GTEST_SKIP() << "xm2wav is not built (tools are off)";
#else
    const fs::path wav = fs::temp_directory_path() / "content_module_render.wav";
    const std::string command = std::string("\"") + XM2WAV_PATH + "\" -q \"" + source_path("intro/data/music.xm") +
                                "\" \"" + wav.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> bytes = read_bytes(wav.string());
    fs::remove(wav);
    ASSERT_GT(bytes.size(), 44u);
    ASSERT_EQ(le32(bytes, 24), 44100u) << "rate";
    const uint32_t data_bytes = le32(bytes, 40);
    ASSERT_EQ(data_bytes + 44, bytes.size());
    const size_t values = data_bytes / 2;
    // One pass: 8 orders of 64 rows, 9 ticks of 706 frames each.
    EXPECT_NEAR(static_cast<double>(values / 2), 8.0 * 64 * 9 * 706, 44100.0 * 0.1);
    int peak = 0;
    double energy = 0;
    for (size_t i = 0; i < values; ++i) {
        const int v = static_cast<int16_t>(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8);
        peak = std::max(peak, std::abs(v));
        energy += static_cast<double>(v) * v;
    }
    const double peak_db = 20.0 * std::log10(peak / 32768.0);
    const double rms_db = 10.0 * std::log10(energy / values) - 20.0 * std::log10(32768.0);
    std::printf("module peak %d (%.2f dBFS), rms %.2f dBFS\n", peak, peak_db, rms_db);
    EXPECT_LT(peak, 32767) << "a value reaches full scale";
    EXPECT_GE(peak_db, -6.0);
    EXPECT_LE(peak_db, -1.0);
    // Music, not a few blips: the average level is within 20 dB of the peak.
    EXPECT_GT(rms_db, peak_db - 20.0);
#endif
}

}  // namespace
