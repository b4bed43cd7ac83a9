// kit_release.h -- a release made from programs built once: the kit attached to each, the web page
// with the kit beside it, the .nfo, the video, the zip; put in place only when all of it succeeded.
#pragma once

#include <string>
#include <vector>

#include "kit/kit_check.h"
#include "music/format_table.h"

// What a templates folder holds: the programs, and the page's files in web/ (the page, and its
// programs below).
inline constexpr const char* TEMPLATE_PROGRAMS[] = {"intro.exe", "intro-x64.exe", "intro"};
inline constexpr const char* TEMPLATE_PAGE_FILES[] = {"index.html"};
// The web page's programs as scripts/build-web.sh builds them, each with the formats it plays, the
// smallest download first. A release's page gets the first that plays its kit's module, under the
// name the page loads (PAGE_PROGRAM); the maker previews a kit with it.
struct PageProgram {
    const char* file;
    const FormatTable* formats;
};
inline constexpr PageProgram PAGE_PROGRAMS[] = {{"intro.js", &FORMATS_XM}, {"intro-trackers.js", &FORMATS_ALL}};
inline constexpr const char* PAGE_PROGRAM = "intro.js";
// The line scripts/build-web.sh puts in the show's own page, whose folder holds the maker; a
// release's page, which has none beside it, goes without.
inline constexpr const char* PAGE_MAKER_LINE = "<meta name=\"intro-maker\" content=\"maker.html\">\n";

struct ReleaseOptions {
    std::string kit_dir;  // names the release (its folder name)
    std::string dist;  // where NAME/ and NAME.zip go
    std::string templates;  // folder of the built programs; empty: the build folders beside the tool
    std::string tool_dir;  // the folder of intro-kit itself
    std::string capture;  // intro-capture; empty: beside the tool or on PATH
    std::string date;  // YYYY-MM-DD for the .nfo; empty: today's (UTC)
    bool video = false;
};

// The page's program that plays the kit's module in the kit's mode; none when none does.
const PageProgram* page_program(const KitContent& content);
// The release's name: the kit folder's own.
std::string release_name(const std::string& kit_dir);
// Makes the release; false with the reason in message (nothing in dist changed), true with a summary.
bool make_release(const KitContent& content, const ReleaseOptions& options, std::string& message);
// The release's NAME.nfo: at most 80 columns, CRLF line ends.
std::string nfo_text(const KitContent& content, const std::string& name, const std::string& date,
                     const std::vector<std::pair<std::string, uintmax_t>>& files);
// A path for a temporary file of this name, unique to the process.
std::string temporary_path(const std::string& name);
// intro-capture: the one named, else beside the tool, else on PATH.
std::string capture_program(const std::string& named, const std::string& tool_dir);
// Runs the program with the arguments (no shell); its exit code, -1 when it could not run.
int run_program(const std::vector<std::string>& command);
// A PNG of 8-bit grey pixels, one IDAT chunk compressed at zlib's best.
std::vector<uint8_t> grey_png(int32_t width, int32_t height, const std::vector<uint8_t>& grey);
// Whether text is a date as YYYY-MM-DD.
bool is_date(const std::string& text);
// A zip file of the files under root (paths in it relative to root's parent, in name order), deflated
// at zlib's best by minizip; every entry dated 1980-01-01 and marked executable or not, so that the
// same files give the same bytes.
bool write_zip(const std::string& zip_path, const std::string& root, std::string& message);
