// kit_check.h -- a kit folder read and checked: every problem found with its file, line and column,
// and the kit's content for packing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/kit_format.h"

struct KitProblem {
    std::string file;  // the path as the user gave it
    int32_t line;  // 1-based; 0 for a problem of the whole file
    int32_t column;  // 1-based; 0 likewise
    std::string message;
    bool warning;  // probably a mistake, yet the kit is made
};

// One line of the kit's texts: as written and in the font's characters.
struct KitLine {
    std::string plain;
    std::string font;
};

struct KitContent {
    std::string title;
    std::vector<KitLine> show_lines;
    std::vector<KitLine> credit_lines;
    std::vector<uint8_t> logo;  // KIT_LOGO_SIZE values
    std::vector<uint8_t> module;
    uint8_t playback = KIT_PLAYBACK_FT2;
    bool has_colours = false;
    uint8_t colours[KIT_COLOUR_COUNT][3] = {};  // presentation, credits, left-lens, right-lens
    std::string module_format;  // the format's name: XM, MOD, S3M or IT
    uint8_t song_format = 0;  // and its ModuleFormat
    std::string module_title;  // the module's own name and the program that saved it
    std::string module_tracker;
    std::vector<std::string> module_ft2_only;  // commands only the ft2 mode plays, e.g. "B", "EA"
    std::vector<std::string> from_show;  // the kit's files taken from the show's own kit
    std::vector<std::string> from_kit;  // and those of the folder
};

struct KitCheck {
    std::vector<KitProblem> problems;  // errors and warnings, in the order found
    KitContent content;
    bool ok() const;  // no error (warnings allowed)
};

// The file names a kit folder may hold; each missing one is taken from the show's own kit.
inline constexpr const char* KIT_TEXTS = "texts.txt";
inline constexpr const char* KIT_TITLE = "title.txt";
inline constexpr const char* KIT_LOGO = "logo.png";
inline constexpr const char* KIT_MODULE = "music.xm";
inline constexpr const char* KIT_PLAYBACK = "playback.txt";
inline constexpr const char* KIT_COLOURS = "colours.txt";

// Reads and checks the kit folder dir, taking what it lacks from show_kit_dir (the show's own kit).
KitCheck check_kit(const std::string& dir, const std::string& show_kit_dir);

// "FILE:LINE:COL: message" (or "FILE: warning: message") as printed.
std::string problem_text(const KitProblem& problem);
// The playback mode named (intro, ft2, pt2, st3 or it) put in place of the checked kit's (of folder
// dir), or a problem where that mode does not play the kit's module; false for another name.
bool choose_playback(KitCheck& check, const std::string& dir, const std::string& name);
// What intro-kit tells of a check of the kit folder dir, line by line: each problem, then the refusal
// with the number of errors, or (with notes) which files come from the kit and which from the show's
// own, and the playback mode.
std::vector<std::string> check_report(const KitCheck& check, const std::string& dir, bool notes);
// ", ft2 mode commands: ..." style notes on what the other mode would leave out of this module.
std::string playback_note(const KitContent& content);

// Parts read alone, for the tests: each appends its problems under the name file.
bool read_texts_file(const std::string& path, const std::string& file, KitContent& content,
                     std::vector<KitProblem>& problems);
bool read_title_file(const std::string& path, const std::string& file, KitContent& content,
                     std::vector<KitProblem>& problems);
// The colours a colours.txt names, into content.colours: a bit per colour named (bit 0 presentation,
// 1 credits, 2 left-lens, 3 right-lens), -1 after a problem.
int32_t read_colours_file(const std::string& path, const std::string& file, KitContent& content,
                          std::vector<KitProblem>& problems);
// The logo's values from image bytes (PNG of every kind; JPEG, BMP and GIF as stb_image reads them).
// A palette picture whose 64 entries are the greys the show lights (entry v the grey of value v) is
// taken as the values themselves; any other becomes, pixel by pixel, the value lit nearest its
// brightness (which goes to brightness when given).
bool read_logo_bytes(const std::vector<uint8_t>& bytes, const std::string& file, std::vector<uint8_t>& values,
                     std::vector<KitProblem>& problems, std::vector<double>* brightness = nullptr);
// The logo's warnings (what keeps a picture from looking right under the light grid); with the
// pixels' brightness, also how many are darker or lighter than the show can light.
void logo_warnings(const std::vector<uint8_t>& values, const std::string& file, std::vector<KitProblem>& problems,
                   const std::vector<double>* brightness = nullptr);
// The picture as the show lights it, as 8-bit grey pixels: value v lit with its grey.
std::vector<uint8_t> logo_as_shown(const std::vector<uint8_t>& values);
// A whole file, refused (with a problem) past limit bytes.
bool read_file_bytes(const std::string& path, const std::string& file, size_t limit, std::vector<uint8_t>& bytes,
                     std::vector<KitProblem>& problems);
// The name of a kit file's playback mode (KIT_PLAYBACK_...): intro, ft2, pt2, st3 or it; "?" for
// another number.
const char* playback_name(uint8_t playback);
// The kit file's number of the mode of that name; -1 for another name.
int32_t playback_number(const std::string& name);
// Whether the kit's playback mode plays songs of the ModuleFormat (the player's own rule).
bool playback_plays(uint8_t playback, uint8_t format);
