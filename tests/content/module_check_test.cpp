// module_check_test.cpp -- the build's module check (module-check, the player's own loader) refuses
// a module the player cannot play with the loader's reason on one line, lets through what it can
// play, and names the commands only the ft2 playback plays as the two modes' own rules say.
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

// Runs module-check with the arguments, standard error into the output.
CheckResult run_check_with(const std::string& arguments, const fs::path& module)
{
    const fs::path log = scratch_dir() / "check.log";
    const std::string command = std::string("\"") + MODULE_CHECK_PATH + "\" " + arguments + " \"" + module.string() +
                                "\" > \"" + log.string() + "\" 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    const std::string output{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return {status == 0, output};
}

CheckResult run_check(const fs::path& module)
{
    return run_check_with("", module);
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
        {"not_xm", [](auto& b) { b[16] = '!'; }, "not a module the player reads"},
        {"tiny", [](auto& b) { cut_to(b, 200); }, "truncated module"},
        {"cut_in_patterns", [](auto& b) { cut_to(b, first_instrument(b) - 10); }, "truncated module"},
        // The five instruments without samples (29 bytes each) follow the last sample data.
        {"cut_in_samples", [](auto& b) { cut_to(b, b.size() - 5 * 29 - 1); }, "truncated module"},
        {"cut_in_last_header", [](auto& b) { cut_to(b, b.size() - 1); }, "truncated module"},
        {"33_channels", [](auto& b) { put_le16(b, 68, 33); }, "more channels than the player holds (at most 32)"},
        {"17_samples", [](auto& b) { put_le16(b, first_instrument(b) + 27, 17); },
         "an instrument has more than 16 samples"},
        {"257_patterns", [](auto& b) { put_le16(b, 70, 257); }, "more patterns than an XM module holds"},
    };
    for (const BrokenCase& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.break_it(bytes);
        const CheckResult result = run_check(write_module(std::string(c.name) + ".xm", bytes));
        EXPECT_FALSE(result.accepted) << c.name;
        EXPECT_EQ(result.output.rfind(c.reason, 0), 0u) << c.name << ": " << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << c.name << ": one line";
        EXPECT_FALSE(loader_accepts(bytes)) << c.name;
    }
    const CheckResult result = run_check(source_path("intro/data/music.xm"));
    EXPECT_TRUE(result.accepted) << result.output;
    EXPECT_EQ(result.output, "");
    // The player pitches notes on the Amiga frequency table too.
    std::vector<uint8_t> amiga = good;
    put_le16(amiga, 74, 0);
    EXPECT_TRUE(run_check(write_module("amiga_table.xm", amiga)).accepted);
    const CheckResult missing = run_check(scratch_dir() / "missing.xm");
    EXPECT_FALSE(missing.accepted);
    EXPECT_EQ(missing.output.rfind("cannot read '", 0), 0u) << missing.output;
}

void put_le32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    put_le16(bytes, at, value & 0xFFFF);
    put_le16(bytes, at + 2, value >> 16);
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

// The configure step names an INTRO_MODULE's commands only the ft2 playback plays: exactly those the
// two modes' own rules say, each once, sorted, in the codes a tracker shows.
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
    for (const std::string& name : expected) wanted += " " + name;

    const CheckResult result = run_check_with("--ft2-only", write_module("every_command.xm", module_of(cells)));
    ASSERT_TRUE(result.accepted) << result.output;
    EXPECT_EQ(result.output, wanted + "\n");
    const CheckResult none = run_check_with("--ft2-only", source_path("intro/data/music.xm"));
    EXPECT_EQ(none.output, "ft2-only:\n") << "the show's own module uses only what the intro mode plays";
    EXPECT_GT(expected.size(), 10u);
}

}  // namespace
