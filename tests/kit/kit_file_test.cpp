// kit_file_test.cpp -- the kit file: a round trip of every part, attaching, and hostile files each
// refused in one line by the reader, by intro-kit and by the Linux program.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/kit_format.h"
#include "kit/kit_check.h"
#include "kit/kit_pack.h"

namespace fs = std::filesystem;

namespace {

const std::string TEST_KIT = std::string(INTRO_SOURCE_DIR) + "/tests/kit/testkit";
const std::string SHOW_KIT = std::string(INTRO_SOURCE_DIR) + "/kit";

KitContent test_kit_content()
{
    const KitCheck check = check_kit(TEST_KIT, SHOW_KIT);
    EXPECT_TRUE(check.ok());
    return check.content;
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

void part(std::vector<uint8_t>& body, uint8_t tag, const std::string& data)
{
    body.push_back(tag);
    put32(body, static_cast<uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
}

// A kit file of these content bytes, with header fields that may be made wrong.
std::vector<uint8_t> kit_of(const std::vector<uint8_t>& body, int64_t stated_size = -1, uint32_t crc_change = 0)
{
    uLongf packed_size = compressBound(static_cast<uLong>(body.size()));
    std::vector<uint8_t> packed(packed_size);
    compress2(packed.data(), &packed_size, body.data(), static_cast<uLong>(body.size()), 6);
    packed.resize(packed_size);
    std::vector<uint8_t> file(KIT_MAGIC, KIT_MAGIC + 8);
    file.insert(file.end(), {1, 0, 0, 0});
    put32(file, static_cast<uint32_t>(packed.size()));
    put32(file, static_cast<uint32_t>(stated_size < 0 ? body.size() : static_cast<size_t>(stated_size)));
    put32(file, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))) + crc_change);
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

// The content of a valid kit, with one part changed by the caller.
std::vector<uint8_t> body_with(const std::string& title, int show_lines, const std::string& line,
                               const std::string& logo, bool module, const std::string& extra = "")
{
    std::vector<uint8_t> body;
    part(body, KIT_PART_TITLE, title);
    for (int i = 0; i < show_lines; ++i) part(body, KIT_PART_SHOW_LINE, line);
    part(body, KIT_PART_CREDIT_LINE, "credits");
    part(body, KIT_PART_LOGO, logo);
    if (module) part(body, KIT_PART_MODULE, "not played here");
    part(body, KIT_PART_PLAYBACK, std::string(1, '\0'));
    body.insert(body.end(), extra.begin(), extra.end());
    return body;
}

const std::string GOOD_LOGO(KIT_LOGO_SIZE, '\x2a');

struct HostileKit {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
};

std::vector<HostileKit> hostile_kits()
{
    const std::vector<uint8_t> good = pack_kit(test_kit_content());
    std::vector<HostileKit> cases;
    cases.push_back({"empty", {}, "not a kit file"});
    cases.push_back({"another file", std::vector<uint8_t>(good.begin() + 8, good.end()), "not a kit file"});
    for (size_t keep : {size_t(8), size_t(KIT_HEADER_SIZE), size_t(KIT_HEADER_SIZE + 100), good.size() / 2,
                        good.size() - 1})
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + keep),
                         keep < size_t(KIT_HEADER_SIZE) ? "not a kit file" : "kit refused: truncated"});
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    cases.push_back({"a byte past the end", longer, "past its end"});
    std::vector<uint8_t> version = good;
    version[8] = 2;
    cases.push_back({"another version", version, "another format version"});
    std::vector<uint8_t> flipped = good;
    flipped[good.size() - 7] ^= 0x10;  // inside the stream: it inflates wrong or not at all
    cases.push_back({"a damaged stream", flipped, "kit refused: damaged"});
    const std::vector<uint8_t> body = body_with("Title", 11, "line", GOOD_LOGO, true);
    cases.push_back({"a wrong checksum", kit_of(body, -1, 1), "bad checksum"});
    cases.push_back({"a stated size one short", kit_of(body, static_cast<int64_t>(body.size()) - 1), "bad data"});
    cases.push_back({"a stated size one more", kit_of(body, static_cast<int64_t>(body.size()) + 1), "bad data"});
    cases.push_back({"a stated size past the largest kit", kit_of(body, int64_t(KIT_CONTENT_MAX) + 1),
                     "too large a size stated"});
    // A zlib bomb: 64 MiB of zeros in some 64 KB, stated as 1 KB.
    cases.push_back({"a zlib bomb", kit_of(std::vector<uint8_t>(64u << 20, 0), 1024), "bad data"});
    std::vector<uint8_t> past = body;
    past.push_back(KIT_PART_COLOURS);
    put32(past, 1000);
    cases.push_back({"a part's length past the end", kit_of(past), "runs past its end"});
    std::vector<uint8_t> cut = body;
    cut.insert(cut.end(), {KIT_PART_COLOURS, 1, 0});
    cases.push_back({"a part cut short", kit_of(cut), "a part is cut"});
    cases.push_back({"an unknown part", kit_of(body_with("Title", 1, "line", GOOD_LOGO, true, std::string("\x09\0\0\0\0", 5))),
                     "unknown part"});
    cases.push_back({"twelve presentation lines", kit_of(body_with("Title", 12, "line", GOOD_LOGO, true)),
                     "too many lines"});
    cases.push_back({"a line the font cannot draw", kit_of(body_with("Title", 1, "line~", GOOD_LOGO, true)),
                     "bad line"});
    cases.push_back({"a title with a tab", kit_of(body_with("Ti\ttle", 1, "line", GOOD_LOGO, true)),
                     "bad title"});
    cases.push_back({"a logo value past the levels",
                     kit_of(body_with("Title", 1, "line", std::string(KIT_LOGO_SIZE - 1, '\x2a') + '\x40', true)),
                     "bad logo"});
    cases.push_back({"a logo too short", kit_of(body_with("Title", 1, "line", GOOD_LOGO.substr(1), true)),
                     "bad logo"});
    cases.push_back({"no module", kit_of(body_with("Title", 1, "line", GOOD_LOGO, false)), "a part is missing"});
    return cases;
}

std::string run_output(const std::string& command, int& code)
{
    const std::string out = (fs::temp_directory_path() / ("kit_test_" + std::to_string(getpid()) + ".out")).string();
    const int status = std::system((command + " >" + out + " 2>&1").c_str());
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(out);
    return text;
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(KitFile, RoundTripKeepsEveryPart)
{
    KitContent content = test_kit_content();
    content.has_colours = true;
    const uint8_t colours[KIT_COLOUR_COUNT][3] = {{1, 2, 3}, {250, 128, 0}, {9, 8, 7}, {255, 255, 255}};
    std::memcpy(content.colours, colours, sizeof(colours));
    for (uint8_t playback : {KIT_PLAYBACK_INTRO, KIT_PLAYBACK_FT2}) {
        content.playback = playback;
        const std::vector<uint8_t> file = pack_kit(content);
        Kit kit = {};
        char message[200];
        ASSERT_EQ(read_kit(file.data(), file.size(), &kit, message, sizeof(message)), 1) << message;
        EXPECT_EQ(std::string(kit.title), content.title);
        ASSERT_EQ(kit.show_line_count, static_cast<int32_t>(content.show_lines.size()));
        for (int32_t i = 0; i < kit.show_line_count; ++i) EXPECT_EQ(kit.show_lines[i], content.show_lines[i].font);
        ASSERT_EQ(kit.credit_line_count, static_cast<int32_t>(content.credit_lines.size()));
        for (int32_t i = 0; i < kit.credit_line_count; ++i)
            EXPECT_EQ(kit.credit_lines[i], content.credit_lines[i].font);
        EXPECT_EQ(std::vector<uint8_t>(kit.logo, kit.logo + KIT_LOGO_SIZE), content.logo);
        EXPECT_EQ(std::vector<uint8_t>(kit.module, kit.module + kit.module_size), content.module);
        EXPECT_EQ(kit.playback, playback);
        EXPECT_EQ(kit.has_colours, 1);
        EXPECT_EQ(std::memcmp(kit.colours, colours, sizeof(colours)), 0);
        release_kit(&kit);
        EXPECT_EQ(kit.content, nullptr);
    }
    // The test kit's texts: six and two lines, in the font's characters (the show's ':', '-' and '4'
    // drawn with the font's '{', '|' and '}').
    EXPECT_EQ(content.show_lines.size(), 6u);
    EXPECT_EQ(content.credit_lines.size(), 2u);
    EXPECT_EQ(content.show_lines[0].font, "revision 2027{ 0123}56789");
    EXPECT_EQ(content.show_lines[2].font, "who? \"us\" (it's true)");
    EXPECT_EQ(content.credit_lines[0].font, "code{ ferrox | gfx{ quillwisp");
}

TEST(KitFile, ChecksumIsZlibsCrc32)
{
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    EXPECT_EQ(kit_crc32(0, data.data(), data.size()), crc32(0, data.data(), static_cast<uInt>(data.size())));
    EXPECT_EQ(kit_crc32(kit_crc32(0, data.data(), 500), data.data() + 500, data.size() - 500),
              kit_crc32(0, data.data(), data.size()));
}

TEST(KitFile, AttachingReplacesAKitAlreadyThere)
{
    const std::vector<uint8_t> program = {'M', 'Z', 1, 2, 3, 4, 5};
    const std::vector<uint8_t> kit = pack_kit(test_kit_content());
    const std::vector<uint8_t> once = attach_kit(program, kit);
    ASSERT_EQ(once.size(), program.size() + kit.size() + KIT_TRAILER_SIZE);
    uint64_t offset = 0;
    uint32_t length = 0;
    ASSERT_EQ(find_attached_kit(once.data() + once.size() - KIT_TRAILER_SIZE, once.size(), &offset, &length), 1);
    EXPECT_EQ(offset, program.size());
    EXPECT_EQ(length, kit.size());
    EXPECT_EQ(attach_kit(once, kit), once);
    EXPECT_EQ(detach_kit(once), program);
    EXPECT_EQ(detach_kit(program), program);
    EXPECT_EQ(find_attached_kit(program.data(), 0, &offset, &length), 0);
    // A trailer whose length passes the file's start.
    std::vector<uint8_t> lying = once;
    lying[lying.size() - KIT_TRAILER_SIZE + 3] = 0x7F;
    EXPECT_EQ(find_attached_kit(lying.data() + lying.size() - KIT_TRAILER_SIZE, lying.size(), &offset, &length), -1);
}

TEST(KitFile, HostileFilesAreRefusedInOneLine)
{
    for (const HostileKit& c : hostile_kits()) {
        Kit kit = {};
        char message[200];
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(read_kit(c.bytes.data(), c.bytes.size(), &kit, message, sizeof(message)), 0) << c.what;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_NE(std::strstr(message, c.message), nullptr) << c.what << ": " << message;
        EXPECT_EQ(std::strchr(message, '\n'), nullptr) << c.what;
        EXPECT_EQ(kit.content, nullptr) << c.what;
        EXPECT_LT(seconds, 1.0) << c.what;
    }
}

// The Linux program and intro-kit attach refuse each hostile kit attached to a program in one line,
// with a non-zero exit and no signal, under a 512 MiB address-space limit.
TEST(KitFile, ProgramAndToolRefuseHostileKits)
{
    const fs::path work = fs::temp_directory_path() / ("kit_hostile_" + std::to_string(getpid()));
    fs::create_directories(work);
    std::ifstream in(INTRO_PROGRAM, std::ios::binary);
    const std::vector<uint8_t> program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(program.empty());
    int n = 0;
    std::vector<HostileKit> cases = hostile_kits();
    // A module the player refuses, in a kit that is otherwise sound.
    KitContent broken = test_kit_content();
    broken.module.resize(5000);
    cases.push_back({"a module the loader refuses", pack_kit(broken), "the kit's module cannot be played"});
    // An XM in a mode that plays only another format (the reader takes every mode number).
    for (uint8_t mode : {KIT_PLAYBACK_PT2, KIT_PLAYBACK_ST3, KIT_PLAYBACK_IT}) {
        KitContent wrong_mode = test_kit_content();
        wrong_mode.playback = mode;
        cases.push_back({"an XM in another format's mode", pack_kit(wrong_mode),
                         "the kit's playback mode does not play its module's format"});
    }
    for (const HostileKit& c : cases) {
        if (c.bytes.size() < size_t(KIT_HEADER_SIZE)) continue;  // too short to be taken for an attached kit
        const fs::path with_kit = work / ("intro_" + std::to_string(n));
        const fs::path kit_file = work / ("bad_" + std::to_string(n++) + ".kit");
        write_bytes(with_kit, attach_kit(program, c.bytes));
        write_bytes(kit_file, c.bytes);
        fs::permissions(with_kit, fs::perms::owner_all);
        int code = 0;
        const std::string said = run_output("ulimit -v 524288; SDL_VIDEODRIVER=dummy " + with_kit.string(), code);
        EXPECT_TRUE(code != 0 && code < 1000) << c.what << ": exit " << code;  // 1000 and above: a signal
        EXPECT_NE(said.find(c.message), std::string::npos) << c.what << ": " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.what << ": " << said;
        const std::string told = run_output(std::string("ulimit -v 524288; ") + INTRO_KIT_PROGRAM + " attach " +
                                                kit_file.string() + " " + INTRO_PROGRAM + " -o " +
                                                (work / "out").string(),
                                            code);
        EXPECT_EQ(code, 1) << c.what;
        EXPECT_NE(told.find(c.message), std::string::npos) << c.what << ": " << told;
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << c.what << ": " << told;
        EXPECT_FALSE(fs::exists(work / "out")) << c.what;
    }
    fs::remove_all(work);
}
