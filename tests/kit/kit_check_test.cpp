// kit_check_test.cpp -- intro-kit's checks: a table of bad kits, each giving every expected message
// with its file, line and column; warnings; hostile pictures and texts refused in one line, bounded.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/kit_check.h"
#include "kit/kit_release.h"

namespace fs = std::filesystem;

namespace {

const fs::path SOURCE = INTRO_SOURCE_DIR;
const fs::path TEST_KIT = SOURCE / "tests/kit/testkit";
const fs::path HOSTILE = fs::path(INTRO_CORPUS_DIR) / "hostile3";

// A copy of the test kit in a scratch folder, to change one file of.
struct ScratchKit {
    fs::path dir;
    ScratchKit()
    {
        dir = fs::temp_directory_path() / ("kit_check_" + std::to_string(getpid())) / "kit";
        fs::remove_all(dir);
        fs::create_directories(dir.parent_path());
        fs::copy(TEST_KIT, dir);
    }
    ~ScratchKit() { fs::remove_all(dir.parent_path()); }
    void write(const std::string& name, const std::string& data) const
    {
        std::ofstream(dir / name, std::ios::binary) << data;
    }
    void replace_line(const std::string& name, int number, const std::string& text) const
    {
        std::ifstream in(dir / name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        lines[number - 1] = text;
        std::string out;
        for (const auto& line : lines) out += line + "\n";
        write(name, out);
    }
};

std::vector<std::string> texts_of(const KitCheck& check, bool warnings)
{
    std::vector<std::string> out;
    for (const KitProblem& p : check.problems)
        if (p.warning == warnings) out.push_back(problem_text(p));
    return out;
}

bool has(const std::vector<std::string>& texts, const std::string& wanted)
{
    for (const auto& t : texts)
        if (t.find(wanted) != std::string::npos) return true;
    return false;
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string out;
    for (const auto& t : texts) out += "\n  " + t;
    return out;
}

struct BadKit {
    const char* what;
    void (*change)(const ScratchKit& kit);
    std::vector<std::string> messages;  // each found among the errors, after the kit folder's path
};

// Line 2 of the test kit's texts.txt is its first presentation line, line 14 its first credit line.
const BadKit BAD_KITS[] = {
    {"a character outside the font", [](const ScratchKit& k) { k.replace_line("texts.txt", 4, "greets to 8bit! ~"); },
     {"texts.txt:4:17: the character '~' is not in the font (letters, digits, spaces and "}},
    {"a letter with an accent", [](const ScratchKit& k) { k.replace_line("texts.txt", 5, "kit t\xC3\xA9st"); },
     {"texts.txt:5:6: the character '\xC3\xA9' is not in the font"}},
    {"a presentation line too wide",
     [](const ScratchKit& k) {
         k.replace_line("texts.txt", 6, "supplied by the most patient testers of every kit anywhere");
     },
     {"texts.txt:6:1: presentation line 4 is 421.2 pixels wide at the show's scale 0.3 (1404 font units); "
      "right-aligned at x = 396 (395 with its wobble) it runs off the left edge (at most 395 pixels fit): "
      "columns 1 to 4 would be cut off"}},
    {"a credit line too wide",
     [](const ScratchKit& k) { k.replace_line("texts.txt", 10, "kod: tester - kit testers from everywhere at once"); },
     {"texts.txt:10:45: credit line 1 is 423.50 pixels wide at the credits' scale 0.35 (1210 font units); from "
      "x = 10 (11 with its wobble) it runs off the right edge from column 45 on"}},
    {"two problems at once, both told",
     [](const ScratchKit& k) {
         k.replace_line("texts.txt", 4, "greets to 8bit! ~");
         k.replace_line("texts.txt", 11, "music: oboe4 ^ team zarvo");
     },
     {"texts.txt:4:17: the character '~'", "texts.txt:11:14: the character '^'"}},
    {"twelve presentation lines",
     [](const ScratchKit& k) {
         std::string texts;
         for (int i = 0; i < 12; ++i) texts += "a\n";
         k.write("texts.txt", texts + "\nb\n");
     },
     {"texts.txt:12:1: more than 11 presentation lines (the show presents at most 11); an empty line ends them"}},
    {"five credit lines", [](const ScratchKit& k) { k.replace_line("texts.txt", 11, "c\nd\ne\nf"); },
     {"texts.txt:14:1: more than 4 credit lines (the credits page shows at most 4)"}},
    {"no presentation line", [](const ScratchKit& k) { k.write("texts.txt", "# only a comment\n\ncredits\n"); },
     {"texts.txt:2:1: the file has no presentation line before the empty line"}},
    {"a line after the credits' end", [](const ScratchKit& k) { k.write("texts.txt", "a\n\nb\n\nc\n"); },
     {"texts.txt:5:1: a line after the credit lines, which the empty line 4 ended"}},
    {"no credit line", [](const ScratchKit& k) { k.write("texts.txt", "a\nb\n"); },
     {"texts.txt:3:1: the file ends after 2 presentation lines; it needs 1 to 11 presentation lines, an empty "
      "line and 1 to 4 credit lines"}},
    {"a text line of 5 MB",
     [](const ScratchKit& k) { k.write("texts.txt", "# a comment\n" + std::string(5u << 20, 'a') + "\n"); },
     {"texts.txt:2:1001: the line is longer than 1000 bytes"}},
    {"a logo that is no picture", [](const ScratchKit& k) { k.write("logo.png", "not a picture at all"); },
     {"logo.png:1:1: not a picture in a format the kit reads"}},
    {"a title too long", [](const ScratchKit& k) { k.write("title.txt", std::string(64, 'T') + "\n"); },
     {"title.txt:1:64: the title is 64 characters long; at most 63 fit"}},
    {"a title with a tab", [](const ScratchKit& k) { k.write("title.txt", "Kit\tTest\n"); },
     {"title.txt:1:4: the byte 0x09 is not printable ASCII"}},
    {"a title of two lines", [](const ScratchKit& k) { k.write("title.txt", "Kit\nTest\n"); },
     {"title.txt:2:1: the title is one line"}},
    {"a broken module",
     [](const ScratchKit& k) {
         std::ifstream in(SOURCE / "kit/music.xm", std::ios::binary);
         std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         k.write("music.xm", bytes.substr(0, 5000));
     },
     {"music.xm: the intro's player cannot play it"}},
    {"two music files",
     [](const ScratchKit& k) {
         fs::copy_file(SOURCE / "kit/music.xm", k.dir / "music.xm");
         k.write("music.s3m", "an S3M as well");
     },
     {"holds music.xm, music.s3m: keep one music file (music.xm, music.mod, music.s3m or music.it)"}},
    {"a mode that does not play the module's format", [](const ScratchKit& k) { k.write("playback.txt", "st3\n"); },
     {"playback.txt:1:1: the st3 mode does not play XM modules"}},
    {"a playback mode that is neither", [](const ScratchKit& k) { k.write("playback.txt", "fast\n"); },
     {"playback.txt:1:1: the playback mode is one line: intro, ft2, pt2, st3 or it"}},
    {"a colour with a bad digit", [](const ScratchKit& k) { k.write("colours.txt", "presentation #ffd04g\n"); },
     {"colours.txt:1:20: 'g' is not a hex digit (0-9, a-f); a colour is six hex digits RRGGBB"}},
    {"a colour of no known name", [](const ScratchKit& k) { k.write("colours.txt", "# the text\ntext 000000\n"); },
     {"colours.txt:2:1: unknown colour 'text'; the colours are presentation, credits, left-lens and right-lens"}},
    {"a colour given twice", [](const ScratchKit& k) { k.write("colours.txt", "credits 000000\ncredits ffffff\n"); },
     {"colours.txt:2:1: credits is given twice (first on line 1)"}},
    {"a colour of five digits", [](const ScratchKit& k) { k.write("colours.txt", "left-lens  12345\n"); },
     {"colours.txt:1:12: the colour has 5 hex digits; it needs six (RRGGBB)"}},
    {"a colour name alone", [](const ScratchKit& k) { k.write("colours.txt", "right-lens\n"); },
     {"colours.txt:1:11: right-lens has no colour; write six hex digits RRGGBB after it, like 102080"}},
    {"text after a colour", [](const ScratchKit& k) { k.write("colours.txt", "credits 000000 black\n"); },
     {"colours.txt:1:16: text after the colour of credits"}},
    {"the hostile empty tRNS chunk",
     [](const ScratchKit& k) { fs::copy_file(HOSTILE / "kit-trns-empty.png", k.dir / "logo.png",
                                             fs::copy_options::overwrite_existing); },
     {"logo.png:1:", "the tRNS chunk is 0 bytes long"}},
    {"the hostile short 16-bit tRNS chunk",
     [](const ScratchKit& k) { fs::copy_file(HOSTILE / "kit-trns-short-16bit.png", k.dir / "logo.png",
                                             fs::copy_options::overwrite_existing); },
     {"the tRNS chunk is", "does not fit a grey picture (2 bytes)"}},
    {"the hostile short colour tRNS chunk",
     [](const ScratchKit& k) { fs::copy_file(HOSTILE / "kit-trns-short-rgb.png", k.dir / "logo.png",
                                             fs::copy_options::overwrite_existing); },
     {"the tRNS chunk is", "does not fit a colour picture (6 bytes)"}},
    {"the hostile zlib bomb logo",
     [](const ScratchKit& k) { fs::copy_file(HOSTILE / "kit-zlib-bomb-1g.png", k.dir / "logo.png",
                                             fs::copy_options::overwrite_existing); },
     {"logo.png:1:9: the image data is damaged or inflates past the 33675 bytes a 448 x 75 picture of this "
      "format needs"}},
};

}  // namespace

TEST(KitCheck, TheTestKitAndTheShowsOwnPass)
{
    const KitCheck test = check_kit(TEST_KIT.string(), (SOURCE / "kit").string());
    EXPECT_TRUE(test.ok()) << joined(texts_of(test, false));
    EXPECT_EQ(test.content.from_show, std::vector<std::string>{"music.xm"});
    // The show's own module, taken from the show's kit, plays in the intro mode.
    EXPECT_EQ(test.content.playback, KIT_PLAYBACK_INTRO);
    const KitCheck show = check_kit((SOURCE / "kit").string(), (SOURCE / "kit").string());
    EXPECT_TRUE(show.ok()) << joined(texts_of(show, false));
    EXPECT_TRUE(texts_of(show, true).empty()) << joined(texts_of(show, true));
    EXPECT_EQ(show.content.playback, KIT_PLAYBACK_INTRO);
    EXPECT_EQ(show.content.title, "Cracked by TEAM ZARVO");
}

TEST(KitCheck, BadKitsGiveEveryMessageWithFileLineAndColumn)
{
    for (const BadKit& c : BAD_KITS) {
        ScratchKit kit;
        c.change(kit);
        const auto started = std::chrono::steady_clock::now();
        const KitCheck check = check_kit(kit.dir.string(), (SOURCE / "kit").string());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::vector<std::string> errors = texts_of(check, false);
        EXPECT_FALSE(check.ok()) << c.what;
        for (const std::string& m : c.messages)
            EXPECT_TRUE(has(errors, (kit.dir / m).string()) || has(errors, m)) << c.what << ": no '" << m << "' in"
                                                                              << joined(errors);
        for (const std::string& e : errors) EXPECT_EQ(e.find('\n'), std::string::npos) << c.what;
        EXPECT_LT(seconds, 2.0) << c.what;
    }
}

TEST(KitCheck, WrongSizeLogoIsNamedWithItsSize)
{
    ScratchKit kit;
    // A 100 x 20 grey PNG's signature and IHDR chunk (its checksum right), then nothing.
    std::string ihdr("IHDR\0\0\0\x64\0\0\0\x14\x08\0\0\0\0", 17);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), 17);
    std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12) + ihdr;
    for (int k = 3; k >= 0; --k) png += static_cast<char>(crc >> (8 * k));
    kit.write("logo.png", png);
    const KitCheck check = check_kit(kit.dir.string(), (SOURCE / "kit").string());
    EXPECT_TRUE(has(texts_of(check, false), "logo.png:1:9: the picture is 100 x 20 pixels; it must be 448 x 75"))
        << joined(texts_of(check, false));
    png[20] ^= 1;  // the checksum is checked before the contents
    kit.write("logo.png", png);
    EXPECT_TRUE(has(texts_of(check_kit(kit.dir.string(), (SOURCE / "kit").string()), false),
                    "logo.png:1:9: the IHDR chunk has a wrong checksum"));
}

TEST(KitCheck, WarningsForWhatIsProbablyAMistake)
{
    ScratchKit kit;
    fs::rename(kit.dir / "texts.txt", kit.dir / "Texts.txt");
    kit.write("Music.XM", "x");
    kit.write("title.txt", "Kit Test   \n");
    const KitCheck check = check_kit(kit.dir.string(), (SOURCE / "kit").string());
    const auto warnings = texts_of(check, true);
    EXPECT_TRUE(check.ok()) << joined(texts_of(check, false));
    EXPECT_TRUE(has(warnings, "Texts.txt: warning: named like the kit's texts.txt but not it: only texts.txt is read, "
                              "and without it the show's own is used"))
        << joined(warnings);
    EXPECT_TRUE(has(warnings, "Music.XM: warning: named like the kit's music.xm")) << joined(warnings);
    EXPECT_EQ(check.content.from_show, (std::vector<std::string>{"texts.txt", "music.xm"}));
    // The show's own texts were read instead.
    EXPECT_EQ(check.content.show_lines[0].font, "team zarvo");
    // A trailing space in a presentation line would move it: warned and left out.
    kit.write("texts.txt", "The Quick Brown Fox  \n");
    const KitCheck spaced = check_kit(kit.dir.string(), (SOURCE / "kit").string());
    EXPECT_TRUE(has(texts_of(spaced, true), "texts.txt:1:20: warning: trailing spaces, left out"))
        << joined(texts_of(spaced, true));
    // The logo properties of today's show, for a black logo that lacks them all.
    const std::vector<uint8_t> black = grey_png(KIT_LOGO_WIDTH, KIT_LOGO_HEIGHT, std::vector<uint8_t>(KIT_LOGO_SIZE, 0));
    kit.write("logo.png", std::string(black.begin(), black.end()));
    const auto logo = texts_of(check_kit(kit.dir.string(), (SOURCE / "kit").string()), true);
    EXPECT_TRUE(has(logo, "logo.png: warning: 33600 pixels (100%) are darker than grey 102, the darkest the show "
                          "lights, and are shown as 102 (the first at pixel 0,0)"))
        << joined(logo);
    EXPECT_TRUE(has(logo, "logo.png: warning: only 0% of the picture is background (PNG greys 128 to 134")) << joined(logo);
    EXPECT_TRUE(has(logo, "logo.png: warning: pixel 0,0 on the picture's left or right edge")) << joined(logo);
    EXPECT_TRUE(has(logo, "logo.png: warning: only 0% of the picture is light lettering")) << joined(logo);
}

TEST(KitCheck, AKitsOwnModulePlaysInItsFormatsModeUnlessItSaysAnother)
{
    ScratchKit kit;
    fs::copy_file(fs::path(INTRO_CORPUS_DIR) / "hostile3/ft2-loop-past-row-255.xm", kit.dir / "music.xm");
    EXPECT_EQ(check_kit(kit.dir.string(), (SOURCE / "kit").string()).content.playback, KIT_PLAYBACK_FT2);
    kit.write("playback.txt", "intro\n");
    EXPECT_EQ(check_kit(kit.dir.string(), (SOURCE / "kit").string()).content.playback, KIT_PLAYBACK_INTRO);
    // A MOD plays in pt2 (or ft2 when asked), an S3M in st3.
    fs::remove(kit.dir / "music.xm");
    fs::remove(kit.dir / "playback.txt");
    fs::copy_file(fs::path(INTRO_CORPUS_DIR) / "mod/bugsquish_corpses.mod", kit.dir / "music.mod");
    const KitCheck mod = check_kit(kit.dir.string(), (SOURCE / "kit").string());
    EXPECT_EQ(mod.content.playback, KIT_PLAYBACK_PT2);
    EXPECT_EQ(mod.content.module_title, "corpses_in_rain");  // each format's title where it keeps it
    kit.write("playback.txt", "ft2\n");
    EXPECT_EQ(check_kit(kit.dir.string(), (SOURCE / "kit").string()).content.playback, KIT_PLAYBACK_FT2);
    fs::remove(kit.dir / "music.mod");
    fs::remove(kit.dir / "playback.txt");
    fs::copy_file(fs::path(INTRO_CORPUS_DIR) / "s3m/bb_bb.s3m", kit.dir / "music.s3m");
    const KitCheck s3m = check_kit(kit.dir.string(), (SOURCE / "kit").string());
    EXPECT_TRUE(s3m.ok()) << joined(texts_of(s3m, false));
    EXPECT_EQ(s3m.content.playback, KIT_PLAYBACK_ST3);
    EXPECT_EQ(s3m.content.module_title, "BB");
    fs::remove(kit.dir / "music.s3m");
    // An IT plays in it (intro naming the format's own mode, as for a MOD and an S3M).
    fs::copy_file(fs::path(INTRO_CORPUS_DIR) / "it/pingus_gd-matth.it", kit.dir / "music.it");
    const KitCheck it = check_kit(kit.dir.string(), (SOURCE / "kit").string());
    EXPECT_TRUE(it.ok()) << joined(texts_of(it, false));
    EXPECT_EQ(it.content.playback, KIT_PLAYBACK_IT);
    kit.write("playback.txt", "intro\n");
    EXPECT_EQ(check_kit(kit.dir.string(), (SOURCE / "kit").string()).content.playback, KIT_PLAYBACK_IT);
    fs::remove(kit.dir / "music.it");
    fs::remove(kit.dir / "playback.txt");
    // A copy of the show's own module keeps the intro mode.
    fs::copy_file(SOURCE / "kit/music.xm", kit.dir / "music.xm", fs::copy_options::overwrite_existing);
    fs::remove(kit.dir / "playback.txt");
    EXPECT_EQ(check_kit(kit.dir.string(), (SOURCE / "kit").string()).content.playback, KIT_PLAYBACK_INTRO);
}
