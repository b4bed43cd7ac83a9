// kit_page_program_test.cpp -- which of the web page's programs a kit's release and the maker's
// preview take: the small one (XM alone) for an XM in its modes, the one with every format for a
// MOD, an S3M or an IT, whatever mode plays them; and what each program's table holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "kit/kit_check.h"
#include "kit/kit_release.h"
#include "music/format_table.h"

namespace fs = std::filesystem;

namespace {

const std::string TEST_KIT = std::string(INTRO_SOURCE_DIR) + "/tests/kit/testkit";
const std::string SHOW_KIT = std::string(INTRO_SOURCE_DIR) + "/kit";
const fs::path CORPUS = INTRO_CORPUS_DIR;

struct PageCase {
    const char* what;
    const char* module;  // in the corpus; none: the test kit's own XM
    const char* playback;  // as playback.txt would say; none: as the check chooses
    const char* program;  // the page program the kit's release and preview take
};

const PageCase PAGE_CASES[] = {
    {"the test kit's XM (the show's own in the intro mode)", nullptr, nullptr, "intro.js"},
    {"an XM of its own, in the ft2 mode", "ft2/DelayCombination.xm", nullptr, "intro.js"},
    {"an XM of its own, asked for the intro mode", "ft2/DelayCombination.xm", "intro", "intro.js"},
    {"a MOD, in the pt2 mode", "mod/bugsquish_corpses.mod", nullptr, "intro-trackers.js"},
    // The page's small program has the ft2 mode but no MOD loader.
    {"a MOD asked for the ft2 mode", "mod/bugsquish_corpses.mod", "ft2", "intro-trackers.js"},
    {"a MOD asked for the intro mode", "mod/bugsquish_corpses.mod", "intro", "intro-trackers.js"},
    {"an S3M, in the st3 mode", "s3m/gl117_electro.s3m", nullptr, "intro-trackers.js"},
    {"an IT, in the it mode", "it/pingus_gd-matth.it", nullptr, "intro-trackers.js"},
};

TEST(PageProgram, TheSmallPageForAnXmTheOtherForEveryOtherFormat)
{
    const fs::path work = fs::temp_directory_path() / ("kit_page_" + std::to_string(getpid()));
    for (const PageCase& c : PAGE_CASES) {
        fs::remove_all(work);
        fs::create_directories(work);
        if (c.module != nullptr) {
            const fs::path module = CORPUS / c.module;
            ASSERT_TRUE(fs::exists(module)) << module;
            fs::copy_file(module, work / ("music" + module.extension().string()));
        }
        KitCheck check = check_kit(c.module != nullptr ? work.string() : TEST_KIT, SHOW_KIT);
        if (c.playback != nullptr) {
            ASSERT_TRUE(choose_playback(check, work.string(), c.playback)) << c.what;
        }
        for (const KitProblem& p : check.problems) ADD_FAILURE() << c.what << ": " << problem_text(p);
        const PageProgram* program = page_program(check.content);
        ASSERT_NE(program, nullptr) << c.what;
        EXPECT_STREQ(program->file, c.program) << c.what;
        // The program taken plays the kit, and a program listed before it would not.
        EXPECT_TRUE(table_plays(program->formats, check.content.module.data(),
                                static_cast<int32_t>(check.content.module.size()), playback_name(check.content.playback)))
            << c.what;
        for (const PageProgram* before = PAGE_PROGRAMS; before != program; ++before)
            EXPECT_FALSE(table_plays(before->formats, check.content.module.data(),
                                     static_cast<int32_t>(check.content.module.size()),
                                     playback_name(check.content.playback)))
                << c.what << ": " << before->file;
    }
    fs::remove_all(work);
}

// A module no program reads, and a mode the small program lacks, are refused by its table.
TEST(PageProgram, TablesRefuseWhatTheyDoNotHold)
{
    const uint8_t not_a_module[64] = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'};
    for (const PageProgram& program : PAGE_PROGRAMS)
        EXPECT_FALSE(table_plays(program.formats, not_a_module, sizeof(not_a_module), "ft2")) << program.file;
    KitContent content = check_kit(TEST_KIT, SHOW_KIT).content;
    const int32_t size = static_cast<int32_t>(content.module.size());
    EXPECT_TRUE(table_plays(&FORMATS_XM, content.module.data(), size, "ft2"));
    EXPECT_FALSE(table_plays(&FORMATS_XM, content.module.data(), size, "pt2"));  // no such mode in it
    EXPECT_FALSE(table_plays(&FORMATS_ALL, content.module.data(), size, "it"));  // a mode of another format
    EXPECT_FALSE(table_plays(&FORMATS_ALL, content.module.data(), size, "fm"));  // no mode of that name
    content.module.assign(std::begin(not_a_module), std::end(not_a_module));
    EXPECT_EQ(page_program(content), nullptr);
}

// The small table holds XM's loader and modes that play XM, each the full table's own; the native
// programs play with the full table.
TEST(PageProgram, TheSmallTableIsPartOfTheFullOne)
{
    EXPECT_EQ(PROGRAM_FORMATS, &FORMATS_ALL);
    ASSERT_EQ(FORMATS_XM.loader_count, 1);
    EXPECT_EQ(FORMATS_XM.loaders[0], &LOADER_XM);
    for (int32_t i = 0; i < FORMATS_XM.mode_count; ++i) {
        const Playback* mode = FORMATS_XM.modes[i];
        EXPECT_NE(mode->formats & format_bit(FORMAT_XM), 0u) << mode->name;
        EXPECT_EQ(table_playback(&FORMATS_ALL, mode->name), mode) << mode->name;
    }
}

}  // namespace
