// kit_check.cpp -- a kit folder's files read and checked against what the show can draw and play.
#include "kit/kit_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "common/module_commands.h"
#include "common/module_file.h"
#include "data/embedded.h"
#include "data/font_data.h"
#include "fx/font.h"
#include "music/playback.h"
#include "music/load.h"
#include "music/module_kinds.h"
#include "music/song.h"

namespace fs = std::filesystem;

namespace {

// Where and how big the show draws its lines: the presentation lines right-aligned at x = 396 and the
// credits from x = 10, each with a wobble of up to one pixel, in a 400-pixel-wide picture.
constexpr int32_t PICTURE_WIDTH = 400;
constexpr int32_t SHOW_RIGHT_END = 395;
constexpr int32_t SHOW_SCALE_TENTHS = 3;
constexpr int32_t CREDITS_LEFT_END = 11;
constexpr int32_t CREDITS_SCALE_HUNDREDTHS = 35;
// A text file is read line by line; a longer line or a longer file is refused where it passes these.
constexpr size_t TEXT_LINE_LIMIT = 1000;
constexpr int32_t TEXT_LINES_LIMIT = 1000;
constexpr size_t LOGO_FILE_LIMIT = 16 * 1024 * 1024;

void problem(std::vector<KitProblem>& problems, const std::string& file, int32_t line, int32_t column,
             const std::string& message)
{
    problems.push_back({file, line, column, message, false});
}

void warning(std::vector<KitProblem>& problems, const std::string& file, int32_t line, int32_t column,
             const std::string& message)
{
    problems.push_back({file, line, column, message, true});
}

// The file's lines without their line ends (a leading UTF-8 byte order mark dropped); false with a
// problem when a line or the file passes the limits.
bool read_lines(const std::string& path, const std::string& file, std::vector<std::string>& lines,
                std::vector<KitProblem>& problems)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem(problems, file, 0, 0, "cannot be read");
        return false;
    }
    std::string line;
    int32_t number = 1;
    bool too_long = false;
    char c;
    while (in.get(c)) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
            if (++number > TEXT_LINES_LIMIT) {
                problem(problems, file, number, 1, "the file has more than " + std::to_string(TEXT_LINES_LIMIT) +
                                                       " lines; a kit's text files are short");
                return false;
            }
            continue;
        }
        if (line.size() == TEXT_LINE_LIMIT) {
            too_long = true;
            break;
        }
        line += c;
    }
    if (too_long) {
        problem(problems, file, number, static_cast<int32_t>(TEXT_LINE_LIMIT) + 1,
                "the line is longer than " + std::to_string(TEXT_LINE_LIMIT) + " bytes; no line of a kit needs that");
        return false;
    }
    if (!line.empty()) {
        if (line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    if (!lines.empty() && lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0) lines[0].erase(0, 3);
    return true;
}

// The column (1-based) of the first byte that is not UTF-8, 0 when the line is UTF-8.
int32_t non_utf8_column(const std::string& line)
{
    for (size_t i = 0; i < line.size();) {
        const auto b = static_cast<unsigned char>(line[i]);
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > line.size()) return static_cast<int32_t>(i) + 1;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(line[i + k]) >> 6) != 2) return static_cast<int32_t>(i) + 1;
        i += n;
    }
    return 0;
}

// The pen's move over one character, by the font's own rule.
int32_t advance_of(char c)
{
    const char text[2] = {c, 0};
    return text_advance(text);
}

// What a kit may write, from the stored font: each character the font has a glyph for, drawn as
// itself, and each alias drawn with another's glyph; a glyph that stands in for an alias (the show's
// '{' for ':') is not written in a kit.
struct FontCharacters {
    char drawn_as[256] = {};  // 0: not in the font
    std::string marks;  // the characters that are neither letters nor digits, in code order
};

const FontCharacters& font_characters()
{
    static FontCharacters font;
    static bool made = false;
    if (made) return font;
    made = true;
    for (int32_t g = 0; g < FONT_GLYPH_COUNT; ++g) font.drawn_as[font_glyph_codes[g]] = static_cast<char>(font_glyph_codes[g]);
    for (int32_t a = 0; a < FONT_ALIAS_COUNT; ++a) font.drawn_as[font_alias_codes[a][0]] = static_cast<char>(font_alias_codes[a][1]);
    for (int32_t a = 0; a < FONT_ALIAS_COUNT; ++a) font.drawn_as[font_alias_codes[a][1]] = 0;
    for (int32_t c = 33; c < 127; ++c)
        if (font.drawn_as[c] && !std::isalnum(c)) font.marks += static_cast<char>(c);
    return font;
}

// The UTF-8 character starting at byte i of the line, and its length in bytes.
std::string character_at(const std::string& line, size_t i)
{
    const auto b = static_cast<unsigned char>(line[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    return line.substr(i, n);
}

// The line in the font's characters (upper case as lower case). False with a problem at the first
// character the font cannot draw.
bool font_text(const std::string& file, int32_t number, const std::string& line, std::string& out,
               std::vector<KitProblem>& problems)
{
    const FontCharacters& font = font_characters();
    out.clear();
    int32_t column = 0;
    for (size_t i = 0; i < line.size();) {
        ++column;
        const std::string c = character_at(line, i);
        i += c.size();
        const char plain = c.size() == 1 && c[0] >= 'A' && c[0] <= 'Z' ? static_cast<char>(c[0] - 'A' + 'a') : c[0];
        if (c.size() == 1 && plain == ' ') {
            out += ' ';
        } else if (c.size() == 1 && font.drawn_as[static_cast<unsigned char>(plain)]) {
            out += font.drawn_as[static_cast<unsigned char>(plain)];
        } else {
            const auto b = static_cast<unsigned char>(c[0]);
            char code[16];
            std::snprintf(code, sizeof(code), "U+%04X", b);
            const std::string shown = c.size() > 1 || (b > 0x20 && b < 0x7F) ? "'" + c + "'" : std::string(code);
            problem(problems, file, number, column,
                    "the character " + shown + " is not in the font (letters, digits, spaces and " + font.marks +
                        " only)");
            return false;
        }
    }
    return true;
}

std::string tenths(int64_t value, int32_t digits)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.*f", digits, digits == 1 ? value / 10.0 : value / 100.0);
    return text;
}

void check_show_line(const std::string& file, int32_t number, int32_t index, const std::string& text,
                     std::vector<KitProblem>& problems)
{
    const int32_t units = text_advance(text.c_str());
    if (units * SHOW_SCALE_TENTHS <= SHOW_RIGHT_END * 10) return;
    int32_t pen_tenths = SHOW_RIGHT_END * 10 - units * SHOW_SCALE_TENTHS, cut = 0;
    for (char c : text) {
        if (pen_tenths >= 0) break;
        ++cut;
        pen_tenths += advance_of(c) * SHOW_SCALE_TENTHS;
    }
    problem(problems, file, number, 1,
            "presentation line " + std::to_string(index + 1) + " is " + tenths(units * SHOW_SCALE_TENTHS, 1) +
                " pixels wide at the show's scale 0.3 (" + std::to_string(units) + " font units); right-aligned at "
                "x = 396 (395 with its wobble) it runs off the left edge (at most 395 pixels fit): columns 1 to " +
                std::to_string(cut) + " would be cut off");
}

void check_credit_line(const std::string& file, int32_t number, int32_t index, const std::string& text,
                       std::vector<KitProblem>& problems)
{
    const int32_t room = (PICTURE_WIDTH - CREDITS_LEFT_END) * 100;
    const int32_t units = text_advance(text.c_str());
    if (units * CREDITS_SCALE_HUNDREDTHS <= room) return;
    int32_t pen = 0, column = 0;
    for (char c : text) {
        ++column;
        pen += advance_of(c);
        if (pen * CREDITS_SCALE_HUNDREDTHS > room) break;
    }
    problem(problems, file, number, column,
            "credit line " + std::to_string(index + 1) + " is " + tenths(units * CREDITS_SCALE_HUNDREDTHS, 2) +
                " pixels wide at the credits' scale 0.35 (" + std::to_string(units) + " font units); from x = 10 (11 "
                "with its wobble) it runs off the right edge from column " + std::to_string(column) +
                " on (at most 389 pixels fit)");
}

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string stem_of(const std::string& name)
{
    return lower(name.substr(0, name.find('.')));
}

// The module's checks: the player's own loader, then what the ft2 mode plays that the intro's does not.
void check_module(const std::string& path, const std::string& file, KitContent& content,
                  std::vector<KitProblem>& problems)
{
    std::string message;
    std::vector<uint8_t> bytes;
    if (!read_module_file(path, bytes, message)) {
        problem(problems, file, 0, 0, message);
        return;
    }
    if (bytes.size() > static_cast<size_t>(KIT_MODULE_MAX)) {
        problem(problems, file, 0, 0, "the module is larger than a kit carries (32 MiB)");
        return;
    }
    SongLoadError error = SONG_LOAD_OK;
    Song* song = load_song(bytes.data(), static_cast<int32_t>(bytes.size()), &error);
    if (!song) {
        problem(problems, file, 0, 0, std::string("the intro's player cannot play it: ") + song_load_error_text(error));
        return;
    }
    content.module = std::move(bytes);
    content.song_format = song->format;
    content.module_format = format_name(song->format);
    content.module_tracker = song->tracker_name;
    char title[32];
    module_title(content.module.data(), content.module.size(), song->format, title, sizeof(title));
    content.module_title = title;
    // Commands of the effect column that the ft2 mode plays and the intro's own engine leaves out.
    content.module_ft2_only = commands_only_in(song, &PLAYBACK_FT2, &PLAYBACK_INTRO);
    free_song(song);
}

}  // namespace

bool KitCheck::ok() const
{
    return std::none_of(problems.begin(), problems.end(), [](const KitProblem& p) { return !p.warning; });
}

std::string problem_text(const KitProblem& p)
{
    std::string where = p.file;
    if (p.line > 0) where += ":" + std::to_string(p.line) + ":" + std::to_string(p.column);
    return where + (p.warning ? ": warning: " : ": ") + p.message;
}

bool choose_playback(KitCheck& check, const std::string& dir, const std::string& name)
{
    const int32_t chosen = playback_number(name);
    if (chosen < 0) return false;
    KitContent& content = check.content;
    if (content.module.empty()) return true;  // no module read: its own problem is told already
    if (playback_plays(static_cast<uint8_t>(chosen), content.song_format))
        content.playback = static_cast<uint8_t>(chosen);
    else
        check.problems.push_back({dir, 0, 0,
                                  "--playback " + name + " does not play the kit's " + content.module_format +
                                      " module (modes that do: " + playback_names(content.song_format) + ")",
                                  false});
    return true;
}

std::vector<std::string> check_report(const KitCheck& check, const std::string& dir, bool notes)
{
    std::vector<std::string> lines;
    for (const KitProblem& p : check.problems) lines.push_back(problem_text(p));
    if (!check.ok()) {
        const auto errors =
            std::count_if(check.problems.begin(), check.problems.end(), [](const KitProblem& p) { return !p.warning; });
        lines.push_back("intro-kit: the kit " + dir + " is refused (" + std::to_string(errors) + " problem" +
                        (errors == 1 ? "" : "s") + ")");
        return lines;
    }
    if (notes) {
        const KitContent& c = check.content;
        auto join = [](const std::vector<std::string>& names) {
            std::string out;
            for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
            return out.empty() ? std::string("none") : out;
        };
        lines.push_back("intro-kit: " + dir + ": from the kit: " + join(c.from_kit) +
                        "; from the show's own kit: " + join(c.from_show));
        lines.push_back("intro-kit: the module plays in the " + std::string(playback_name(c.playback)) + " mode" +
                        playback_note(c));
    }
    return lines;
}

std::string playback_note(const KitContent& content)
{
    if (content.module_format != "XM") return "";
    if (content.module_ft2_only.empty()) return " (it uses nothing that only the ft2 mode plays)";
    std::string list;
    for (const auto& c : content.module_ft2_only) list += (list.empty() ? "" : " ") + c;
    if (content.playback == KIT_PLAYBACK_FT2) return " (commands only the ft2 mode plays: " + list + ")";
    return " (the intro mode leaves out its commands " + list + "; playback.txt saying ft2 plays them)";
}

bool read_file_bytes(const std::string& path, const std::string& file, size_t limit, std::vector<uint8_t>& bytes,
                     std::vector<KitProblem>& problems)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        problem(problems, file, 0, 0, "is not a regular file");
        return false;
    }
    const uintmax_t size = fs::file_size(path, error);
    if (error || size > limit) {
        problem(problems, file, 0, 0, "is larger than a kit's file may be (" + std::to_string(limit) + " bytes)");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.assign(static_cast<size_t>(size), 0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        problem(problems, file, 0, 0, "cannot be read");
        return false;
    }
    return true;
}

bool read_texts_file(const std::string& path, const std::string& file, KitContent& content,
                     std::vector<KitProblem>& problems)
{
    const size_t before = std::count_if(problems.begin(), problems.end(), [](auto& p) { return !p.warning; });
    std::vector<std::string> lines;
    if (!read_lines(path, file, lines, problems)) return false;
    // The font's own advances, decoded once for every kit read.
    if (!vector_font.glyphs && !decode_font()) {
        problem(problems, file, 0, 0, "no memory for the font");
        return false;
    }
    int32_t last = 0, credits_ended = 0;
    bool blank_seen = false;
    auto& show = content.show_lines;
    auto& credits = content.credit_lines;
    show.clear();
    credits.clear();
    for (size_t i = 0; i < lines.size(); ++i) {
        const int32_t number = static_cast<int32_t>(i) + 1;
        std::string line = lines[i];
        last = number;
        if (!line.empty() && line[0] == '#') continue;
        if (const int32_t column = non_utf8_column(line)) {
            problem(problems, file, number, column, "the file is not UTF-8 text");
            continue;
        }
        size_t kept = line.find_last_not_of(" \t");
        kept = kept == std::string::npos ? 0 : kept + 1;
        if (kept < line.size() && kept > 0) {
            warning(problems, file, number, static_cast<int32_t>(kept) + 1,
                    "trailing spaces, left out (they would move a right-aligned line to the left)");
            line.erase(kept);
        }
        KitLine kit_line{line, ""};
        if (!blank_seen) {
            if (line.empty()) {
                if (show.empty()) {
                    problem(problems, file, number, 1,
                            "the file has no presentation line before the empty line (1 to " +
                                std::to_string(MAX_SHOW_LINES) + " presentation lines come first)");
                    return false;
                }
                blank_seen = true;
                continue;
            }
            if (show.size() == static_cast<size_t>(MAX_SHOW_LINES)) {
                problem(problems, file, number, 1,
                        "more than " + std::to_string(MAX_SHOW_LINES) + " presentation lines (the show presents at "
                        "most " + std::to_string(MAX_SHOW_LINES) + "); an empty line ends them");
                return false;
            }
            if (font_text(file, number, line, kit_line.font, problems))
                check_show_line(file, number, static_cast<int32_t>(show.size()), kit_line.font, problems);
            show.push_back(kit_line);
        } else if (line.empty()) {
            if (credits.empty()) {
                problem(problems, file, number, 1,
                        "credit line 1 is empty; one empty line separates the presentation lines from the credit "
                        "lines");
                return false;
            }
            if (!credits_ended) credits_ended = number;
        } else if (credits_ended) {
            problem(problems, file, number, 1,
                    "a line after the credit lines, which the empty line " + std::to_string(credits_ended) + " ended");
            return false;
        } else if (credits.size() == static_cast<size_t>(MAX_CREDIT_LINES)) {
            problem(problems, file, number, 1,
                    "more than " + std::to_string(MAX_CREDIT_LINES) + " credit lines (the credits page shows at most " +
                        std::to_string(MAX_CREDIT_LINES) + ")");
            return false;
        } else {
            if (font_text(file, number, line, kit_line.font, problems))
                check_credit_line(file, number, static_cast<int32_t>(credits.size()), kit_line.font, problems);
            credits.push_back(kit_line);
        }
    }
    if (credits.empty()) {
        const std::string found = std::to_string(show.size()) + " presentation line" + (show.size() != 1 ? "s" : "") +
                                  (blank_seen ? " and the empty line" : "");
        problem(problems, file, last + 1, 1,
                "the file ends after " + found + "; it needs 1 to " + std::to_string(MAX_SHOW_LINES) +
                    " presentation lines, an empty line and 1 to " + std::to_string(MAX_CREDIT_LINES) + " credit lines");
    }
    return static_cast<size_t>(std::count_if(problems.begin(), problems.end(), [](auto& p) { return !p.warning; })) ==
           before;
}

bool read_title_file(const std::string& path, const std::string& file, KitContent& content,
                     std::vector<KitProblem>& problems)
{
    std::vector<std::string> lines;
    if (!read_lines(path, file, lines, problems)) return false;
    if (lines.size() > 1) {
        problem(problems, file, 2, 1, "the title is one line");
        return false;
    }
    const std::string title = lines.empty() ? "" : lines[0];
    for (size_t i = 0; i < title.size(); ++i) {
        const auto b = static_cast<unsigned char>(title[i]);
        if (b < 0x20 || b > 0x7E) {
            char text[64];
            std::snprintf(text, sizeof(text), "the byte 0x%02X is not printable ASCII", b);
            problem(problems, file, 1, static_cast<int32_t>(i) + 1, text);
            return false;
        }
    }
    if (title.find_first_not_of(' ') == std::string::npos) {
        problem(problems, file, 1, 1, "the title is empty");
        return false;
    }
    if (title.size() > static_cast<size_t>(KIT_TITLE_MAX)) {
        problem(problems, file, 1, KIT_TITLE_MAX + 1,
                "the title is " + std::to_string(title.size()) + " characters long; at most 63 fit");
        return false;
    }
    content.title = title;
    return true;
}

int32_t read_colours_file(const std::string& path, const std::string& file, KitContent& content,
                          std::vector<KitProblem>& problems)
{
    static const char* const NAMES[KIT_COLOUR_COUNT] = {"presentation", "credits", "left-lens", "right-lens"};
    std::vector<std::string> lines;
    if (!read_lines(path, file, lines, problems)) return -1;
    int32_t named = 0;
    int32_t first_line[KIT_COLOUR_COUNT] = {};
    for (size_t i = 0; i < lines.size(); ++i) {
        const int32_t number = static_cast<int32_t>(i) + 1;
        const std::string& line = lines[i];
        if ((!line.empty() && line[0] == '#') || line.find_first_not_of(" \t") == std::string::npos) continue;
        if (const int32_t column = non_utf8_column(line)) {
            problem(problems, file, number, column, "the file is not UTF-8 text");
            return -1;
        }
        // The fields: runs of characters between spaces and tabs, with their columns.
        std::vector<std::pair<int32_t, std::string>> fields;
        for (size_t at = 0; at < line.size();) {
            const size_t from = line.find_first_not_of(" \t", at);
            if (from == std::string::npos) break;
            const size_t to = std::min(line.find_first_of(" \t", from), line.size());
            fields.emplace_back(static_cast<int32_t>(from) + 1, line.substr(from, to - from));
            at = to;
        }
        const auto& [column, name] = fields[0];
        int32_t which = -1;
        for (int32_t k = 0; k < KIT_COLOUR_COUNT; ++k)
            if (name == NAMES[k]) which = k;
        if (which < 0) {
            problem(problems, file, number, column,
                    "unknown colour '" + name + "'; the colours are presentation, credits, left-lens and right-lens");
            return -1;
        }
        if (named & (1 << which)) {
            problem(problems, file, number, column,
                    name + " is given twice (first on line " + std::to_string(first_line[which]) + ")");
            return -1;
        }
        if (fields.size() < 2) {
            problem(problems, file, number, column + static_cast<int32_t>(name.size()),
                    name + " has no colour; write six hex digits RRGGBB after it, like 102080");
            return -1;
        }
        const auto& [value_column, value] = fields[1];
        const std::string digits = !value.empty() && value[0] == '#' ? value.substr(1) : value;
        const int32_t first = value_column + static_cast<int32_t>(value.size() - digits.size());
        for (size_t k = 0; k < digits.size(); ++k)
            if (!std::isxdigit(static_cast<unsigned char>(digits[k]))) {
                problem(problems, file, number, first + static_cast<int32_t>(k),
                        "'" + character_at(digits, k) + "' is not a hex digit (0-9, a-f); a colour is six hex digits "
                        "RRGGBB");
                return -1;
            }
        if (digits.size() != 6) {
            problem(problems, file, number, first,
                    "the colour has " + std::to_string(digits.size()) + " hex digits; it needs six (RRGGBB)");
            return -1;
        }
        if (fields.size() > 2) {
            problem(problems, file, number, fields[2].first, "text after the colour of " + name);
            return -1;
        }
        for (int32_t k = 0; k < 3; ++k)
            content.colours[which][k] = static_cast<uint8_t>(std::stoi(digits.substr(2 * k, 2), nullptr, 16));
        named |= 1 << which;
        first_line[which] = number;
    }
    return named;
}

std::string kit_names_text(const KitFileKind& kind)
{
    std::string text;
    for (size_t i = 0; i < kind.count; ++i)
        text += (i == 0 ? "" : i + 1 == kind.count ? " or " : ", ") + std::string(kind.names[i]);
    return text;
}

const KitFileKind* kit_file_kind(const char* kind)
{
    for (const KitFileKind& k : KIT_FILE_KINDS)
        if (std::string(k.kind) == kind) return &k;
    return nullptr;
}

KitCheck check_kit(const std::string& dir, const std::string& show_kit_dir)
{
    KitCheck check;
    KitContent& content = check.content;
    auto& problems = check.problems;
    std::error_code error;
    if (!fs::is_directory(dir, error)) {
        problem(problems, dir, 0, 0, "is not a folder");
        return check;
    }
    // Names that differ from a kit file's only in case or extension are probably meant to be it.
    static const std::vector<std::string> NAMES = {KIT_TEXTS, KIT_TITLE, KIT_LOGO, KIT_MODULE, KIT_PLAYBACK,
                                                   KIT_COLOURS};
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir, error)) entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    std::string logo_name;
    for (const std::string name : KIT_LOGO_NAMES)
        if (std::find(entries.begin(), entries.end(), name) != entries.end()) {
            if (!logo_name.empty())
                problem(problems, (fs::path(dir) / name).string(), 0, 0,
                        "a second logo beside " + logo_name + "; a kit has one");
            else
                logo_name = name;
        }
    const auto is_music = [](const std::string& name) {
        return std::find(std::begin(KIT_MUSIC_NAMES), std::end(KIT_MUSIC_NAMES), name) != std::end(KIT_MUSIC_NAMES);
    };
    for (const std::string& name : entries) {
        if (std::find(NAMES.begin(), NAMES.end(), name) != NAMES.end() || name == logo_name || is_music(name))
            continue;
        for (const std::string& kit_name : NAMES)
            if (stem_of(name) == stem_of(kit_name) && !(kit_name == KIT_LOGO && logo_name.size()))
                warning(problems, (fs::path(dir) / name).string(), 0, 0,
                        "named like the kit's " + kit_name + " but not it: only " + kit_name + " is read" +
                            (std::find(entries.begin(), entries.end(), kit_name) == entries.end()
                                 ? ", and without it the show's own is used"
                                 : ""));
    }
    auto source = [&](const std::string& name, bool& own) {
        const fs::path mine = fs::path(dir) / name;
        own = fs::is_regular_file(mine, error) || fs::exists(mine, error);
        (own ? content.from_kit : content.from_show).push_back(name);
        return (own ? mine : fs::path(show_kit_dir) / name).string();
    };
    bool own = false;
    const std::string texts = source(KIT_TEXTS, own);
    read_texts_file(texts, texts, content, problems);
    const std::string title = source(KIT_TITLE, own);
    read_title_file(title, title, content, problems);
    const std::string logo = source(logo_name.empty() ? KIT_LOGO : logo_name, own);
    std::vector<uint8_t> logo_bytes;
    std::vector<double> brightness;
    if (read_file_bytes(logo, logo, LOGO_FILE_LIMIT, logo_bytes, problems) &&
        read_logo_bytes(logo_bytes, logo, content.logo, problems, &brightness) && own)
        logo_warnings(content.logo, logo, problems, brightness.empty() ? nullptr : &brightness);
    // One music file.
    std::vector<std::string> music;
    for (const std::string name : KIT_MUSIC_NAMES)
        if (std::find(entries.begin(), entries.end(), name) != entries.end()) music.push_back(name);
    if (music.size() > 1)
        problem(problems, dir, 0, 0,
                "holds " + music[0] + ", " + music[1] + ": keep one music file (" +
                    kit_names_text(*kit_file_kind("music")) + ")");
    const std::string module = source(music.empty() ? KIT_MODULE : music[0], own);
    check_module(module, module, content, problems);
    // A kit's own module plays in its format's own mode (ft2 for an XM, pt2 for a MOD, st3 for an
    // S3M, it for an IT) unless its playback.txt names another that plays it; the show's own (a copy
    // of it too) in the intro mode.
    std::vector<uint8_t> show_module;
    std::vector<KitProblem> ignored;
    const bool show_own = !own || (read_file_bytes((fs::path(show_kit_dir) / KIT_MODULE).string(), "", KIT_MODULE_MAX,
                                                   show_module, ignored) &&
                                   show_module == content.module);
    const int32_t own_mode = playback_number(format_playback(content.song_format)->name);
    content.playback = show_own ? KIT_PLAYBACK_INTRO : static_cast<uint8_t>(own_mode);
    const fs::path playback = fs::path(dir) / KIT_PLAYBACK;
    if (fs::exists(playback, error)) {
        std::vector<std::string> lines;
        const std::string file = playback.string();
        if (read_lines(file, file, lines, problems)) {
            std::string mode = lines.empty() ? "" : lines[0];
            while (!mode.empty() && mode.back() == ' ') mode.pop_back();
            int32_t chosen = playback_number(mode);
            // intro for a module of another format than XM: the intro's own way, that format's own mode.
            if (chosen == KIT_PLAYBACK_INTRO && content.song_format != FORMAT_XM) chosen = own_mode;
            if (lines.size() > 1 || chosen < 0)
                problem(problems, file, 1, 1, "the playback mode is one line: intro, ft2, pt2, st3 or it");
            else if (!playback_plays(static_cast<uint8_t>(chosen), content.song_format))
                problem(problems, file, 1, 1,
                        "the " + mode + " mode does not play " + content.module_format + " modules");
            else
                content.playback = static_cast<uint8_t>(chosen);
        }
        content.from_kit.push_back(KIT_PLAYBACK);
    }
    // The colours: the kit's own, each one it leaves out the show's own.
    bool own_colours = false;
    const std::string show_colours = (fs::path(show_kit_dir) / KIT_COLOURS).string();
    int32_t named = read_colours_file(show_colours, show_colours, content, problems);
    if (named >= 0 && named != (1 << KIT_COLOUR_COUNT) - 1)
        problem(problems, show_colours, 1, 1, "the show's own colours must name every colour");
    const std::string colours = source(KIT_COLOURS, own_colours);
    if (own_colours) read_colours_file(colours, colours, content, problems);
    content.has_colours = true;
    return check;
}

const char* playback_name(uint8_t playback)
{
    return playback < KIT_PLAYBACK_COUNT ? KIT_PLAYBACK_NAMES[playback] : "?";
}

int32_t playback_number(const std::string& name)
{
    for (uint8_t m = 0; m < KIT_PLAYBACK_COUNT; ++m)
        if (name == playback_name(m)) return m;
    return -1;
}

bool playback_plays(uint8_t playback, uint8_t format)
{
    const Playback* mode = find_playback(playback_name(playback));
    return mode != nullptr && (mode->formats & format_bit(format)) != 0;
}
