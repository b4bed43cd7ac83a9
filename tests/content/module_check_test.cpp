// module_check_test.cpp -- the build's module check refuses what the player's loader refuses, with a
// clear reason, and lets through what the player can play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "music/playback_intro.h"
#include "music/playback_ft2.h"
#include "music/song.h"
#include "support/content_files.h"

namespace {

namespace fs = std::filesystem;

struct CheckResult {
    bool accepted;
    std::string output;
};

fs::path scratch_dir()
{
    const fs::path dir = fs::temp_directory_path() /
                         ("content_module_check_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir);
    return dir;
}

// Runs a CMake script on the file (its MODULE).
CheckResult run_script(const std::string& script, const fs::path& module)
{
    const fs::path log = scratch_dir() / "check.log";
    const std::string command = std::string("\"") + CMAKE_COMMAND_PATH + "\" -DMODULE=\"" + module.string() +
                                "\" -P \"" + script + "\" > \"" + log.string() + "\" 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    std::string output;
    // CMake wraps long messages: keep the words, one blank between them.
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
        const bool blank = *it == ' ' || *it == '\n' || *it == '\r';
        if (!blank) {
            output += *it;
        } else if (!output.empty() && output.back() != ' ') {
            output += ' ';
        }
    }
    return {status == 0, output};
}

// Runs the build's module check on the file.
CheckResult run_check(const fs::path& module)
{
    return run_script(source_path("cmake/CheckXmModule.cmake"), module);
}

fs::path write_module(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const fs::path path = scratch_dir() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

bool loader_accepts(const std::vector<uint8_t>& bytes)
{
    Song* song = load_module_bytes(bytes);
    free_song(song);
    return song != nullptr;
}

void put_le16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = value & 0xFF;
    bytes[at + 1] = value >> 8;
}

// Keeps the first count bytes.
void cut_to(std::vector<uint8_t>& bytes, size_t count)
{
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())), bytes.end());
}

// Offset of instrument 1's header in the committed module.
size_t first_instrument(const std::vector<uint8_t>& bytes)
{
    size_t at = 60 + (bytes[60] | bytes[61] << 8 | bytes[62] << 16 | bytes[63] << 24);
    const int patterns = bytes[70] | bytes[71] << 8;
    for (int p = 0; p < patterns; ++p) {
        at += 9 + (bytes[at + 7] | bytes[at + 8] << 8);
    }
    return at;
}

struct BrokenCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> break_it;
    const char* reason;  // part of the check's message
};

TEST(ContentModuleCheck, RefusesBrokenModulesWithTheirReason)
{
    const std::vector<uint8_t> good = read_bytes(source_path("intro/data/music.xm"));
    ASSERT_FALSE(good.empty());
    const BrokenCase cases[] = {
        {"not_xm", [](auto& b) { b[16] = '!'; }, "not an XM module"},
        {"tiny", [](auto& b) { cut_to(b, 200); }, "too short for an XM header"},
        {"cut_in_patterns", [](auto& b) { cut_to(b, first_instrument(b) - 10); }, "ends inside the data of pattern 4"},
        // The five instruments without samples (29 bytes each) follow the last sample data.
        {"cut_in_samples", [](auto& b) { cut_to(b, b.size() - 5 * 29 - 1); },
         "ends inside the sample data of instrument 9"},
        {"cut_in_last_header", [](auto& b) { cut_to(b, b.size() - 1); }, "ends inside the header of instrument 14"},
        {"33_channels", [](auto& b) { put_le16(b, 68, 33); }, "33 channels"},
        {"17_samples", [](auto& b) { put_le16(b, first_instrument(b) + 27, 17); }, "17 samples"},
    };
    for (const BrokenCase& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.break_it(bytes);
        const CheckResult result = run_check(write_module(std::string(c.name) + ".xm", bytes));
        EXPECT_FALSE(result.accepted) << c.name;
        EXPECT_NE(result.output.find(c.reason), std::string::npos) << c.name << ": " << result.output;
        EXPECT_NE(result.output.find("cannot be played by the intro's player"), std::string::npos) << c.name;
        EXPECT_FALSE(loader_accepts(bytes)) << c.name;
    }
    const CheckResult result = run_check(source_path("intro/data/music.xm"));
    EXPECT_TRUE(result.accepted) << result.output;
    // The player pitches notes on the Amiga frequency table too.
    std::vector<uint8_t> amiga = good;
    put_le16(amiga, 74, 0);
    EXPECT_TRUE(run_check(write_module("amiga_table.xm", amiga)).accepted);
    EXPECT_FALSE(run_check(scratch_dir() / "missing.xm").accepted);
}

void put_le32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    put_le16(bytes, at, value & 0xFFFF);
    put_le16(bytes, at + 2, value >> 16);
}

// Where the check and the loader could part: pattern data longer or shorter than its packed size
// says (the loader unpacks the cells within it and goes on after it), counts beyond the format, header sizes
// read as negative, 16-bit samples of an odd byte count, an instrument header cut after its first
// 29 bytes.
TEST(ContentModuleCheck, AgreesWithTheLoaderOnModulesMadeToPartThem)
{
    const std::vector<uint8_t> good = read_bytes(source_path("intro/data/music.xm"));
    ASSERT_FALSE(good.empty());
    const size_t first_pattern = 60 + 276;
    const size_t instrument = first_instrument(good);
    const size_t first_sample = instrument + 263;
    const struct {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"packed_size_plus_one", [&](auto& b) { b[first_pattern + 7] += 1; }},
        {"packed_size_minus_one", [&](auto& b) { b[first_pattern + 7] -= 1; }},
        {"packed_size_one", [&](auto& b) { put_le16(b, first_pattern + 7, 1); }},
        {"packed_size_zero", [&](auto& b) { put_le16(b, first_pattern + 7, 0); }},
        {"rows_zero", [&](auto& b) { put_le16(b, first_pattern + 5, 0); }},
        {"rows_65535", [&](auto& b) { put_le16(b, first_pattern + 5, 65535); }},
        {"257_patterns", [](auto& b) { put_le16(b, 70, 257); }},
        {"129_instruments", [](auto& b) { put_le16(b, 72, 129); }},
        {"negative_header_size", [](auto& b) { put_le32(b, 60, 0xFFFFFF00u); }},
        {"short_header_size", [](auto& b) { put_le32(b, 60, 21); }},
        {"negative_instrument_size", [&](auto& b) { put_le32(b, instrument, 0xFFFFFF00u); }},
        {"instrument_size_zero", [&](auto& b) { put_le32(b, instrument, 0); }},
        {"instrument_header_cut", [&](auto& b) { cut_to(b, instrument + 100); }},
        // Instrument 1 alone, its last sample made 16-bit of an odd length, and the file cut
        // where that sample's last whole frame ends: the odd byte is never read.
        {"odd_16_bit_sample_at_the_end",
         [&](auto& b) {
             const int samples = b[instrument + 27];
             size_t data = first_sample + 40 * samples;
             size_t last = first_sample;
             for (int k = 0; k < samples; ++k) {
                 last = first_sample + 40 * k;
                 data += b[last] | b[last + 1] << 8 | b[last + 2] << 16;
             }
             b[last + 14] |= 0x10;
             b[last] |= 1;
             put_le16(b, 72, 1);
             cut_to(b, data - 1);
         }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        const bool loads = loader_accepts(bytes);
        const CheckResult result = run_check(write_module(std::string(c.name) + ".xm", bytes));
        EXPECT_EQ(result.accepted, loads) << c.name << ": " << result.output;
    }
}

TEST(ContentModuleCheck, AgreesWithTheLoaderOnTheCorpus)
{
    const char* root = std::getenv("INTRO_CORPUS_DIR");
    const fs::path corpus = root && *root ? fs::path(root) : fs::path(INTRO_CORPUS_DIR);
    std::vector<fs::path> modules;
    for (const char* folder : {"real", "real2", "malformed", "hostile", "ft2"}) {
        if (fs::is_directory(corpus / folder)) {
            for (const auto& entry : fs::directory_iterator(corpus / folder)) {
                modules.push_back(entry.path());
            }
        }
    }
    if (modules.empty()) {
        GTEST_SKIP() << "no corpus at " << corpus << " (set INTRO_CORPUS_DIR)";
    }
    std::sort(modules.begin(), modules.end());
    for (const fs::path& module : modules) {
        const std::vector<uint8_t> bytes = read_bytes(module.string());
        const bool loads = loader_accepts(bytes);
        const CheckResult result = run_check(module);
        EXPECT_EQ(result.accepted, loads) << module << ": " << result.output;
    }
}

// A module of one channel whose rows hold every effect-column command once: each effect with a
// parameter, each E and each X sub-command; the X rows packed, the others not.
std::vector<Note> every_command()
{
    std::vector<Note> cells;
    for (uint8_t effect = 0; effect < 36; ++effect) cells.push_back(Note{0, 0, 0, effect, 0x11});
    for (uint8_t x = 0; x < 16; ++x) cells.push_back(Note{0, 0, 0, 14, static_cast<uint8_t>(x << 4 | 1)});
    for (uint8_t x = 0; x < 16; ++x) cells.push_back(Note{0, 0, 0, 33, static_cast<uint8_t>(x << 4 | 1)});
    return cells;
}

std::vector<uint8_t> module_of(const std::vector<Note>& cells)
{
    std::vector<uint8_t> bytes(60 + 276, 0);
    std::memcpy(bytes.data(), "Extended Module: ", 17);
    bytes[37] = 0x1A;
    put_le16(bytes, 58, 0x0104);
    put_le32(bytes, 60, 276);
    put_le16(bytes, 64, 1);  // song length
    put_le16(bytes, 68, 1);  // channels
    put_le16(bytes, 70, 1);  // patterns
    put_le16(bytes, 74, 1);  // linear table
    put_le16(bytes, 76, 6);
    put_le16(bytes, 78, 125);
    std::vector<uint8_t> data;
    for (const Note& n : cells) {
        if (n.effect == 33) {
            data.insert(data.end(), {0x98, n.effect, n.param});
        } else {
            data.insert(data.end(), {n.note, n.instrument, n.volume, n.effect, n.param});
        }
    }
    const size_t header = bytes.size();
    bytes.resize(header + 9);
    put_le32(bytes, header, 9);
    put_le16(bytes, header + 5, static_cast<uint16_t>(cells.size()));
    put_le16(bytes, header + 7, static_cast<uint16_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// The configure-time scan that names an INTRO_MODULE's commands only the ft2 playback plays keeps its
// own list of them; it must name exactly those the two engines' own rules say.
TEST(ContentModuleCheck, Ft2OnlyCommandsAreThoseTheEnginesSay)
{
    const std::vector<Note> cells = every_command();
    std::vector<std::string> expected;
    for (const Note& n : cells) {
        if (intro_carries_out(n) || !ft2_carries_out(n)) continue;
        char name[8];
        if (n.effect == 14 || n.effect == 33) {
            std::snprintf(name, sizeof name, "%c%Xx", n.effect == 14 ? 'E' : 'X', n.param >> 4);
        } else {
            std::snprintf(name, sizeof name, "%cxx", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[n.effect]);
        }
        expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    std::string wanted = "ft2-only:";
    for (const std::string& name : expected) wanted += (wanted.back() == ':' ? " " : ";") + name;

    const fs::path script = scratch_dir() / "ft2_only.cmake";
    std::ofstream(script) << "cmake_minimum_required(VERSION 3.20)\ninclude(\"" << source_path("cmake/CheckXmModule.cmake") << "\")\n"
                          << "xm_module_ft2_only_commands(\"${MODULE}\" found)\n"
                          << "message(\"ft2-only: ${found}\")\n";
    const CheckResult result = run_script(script.string(), write_module("every_command.xm", module_of(cells)));
    ASSERT_TRUE(result.accepted) << result.output;
    EXPECT_EQ(result.output, wanted + " ");
    EXPECT_GT(expected.size(), 10u);
}

}  // namespace
