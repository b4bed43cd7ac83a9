// font_compile.cpp -- turns the font's stroke source (font_strokes.txt) into the stored font data.
// Built and run for the building machine when the project is configured; also checks the source.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Point {
    int stored_x;  // x doubled
    int stored_y;  // y halved
};

struct Glyph {
    int code;
    int stored_advance;  // advance doubled
    std::vector<Point> strokes;  // start and end of each stroke, in order
    int line;
};

struct Alias {
    int code;
    int drawn_as;
    int line;
    int drawn_as_column;
};

struct SourceError {
    int line;
    int column;
    std::string message;
};

// Reads a number written as a whole or a half ("12", "0.5") as twice its value; -1 when it is neither.
int doubled_number(const std::string& text)
{
    if (text.empty() || text.size() > 6) return -1;
    size_t dot = text.find('.');
    std::string whole = dot == std::string::npos ? text : text.substr(0, dot);
    if (whole.empty()) return -1;
    for (char c : whole)
        if (c < '0' || c > '9') return -1;
    int value = std::stoi(whole) * 2;
    if (dot == std::string::npos) return value;
    std::string fraction = text.substr(dot + 1);
    if (fraction == "5") return value + 1;
    if (fraction == "0") return value;
    return -1;
}

// A quoted character at the start of text: its code, or -1.
int quoted_character(const std::string& text)
{
    if (text.size() != 3 || text[0] != '\'' || text[2] != '\'') return -1;
    const int code = static_cast<unsigned char>(text[1]);
    return code > 32 && code < 127 ? code : -1;
}

struct Parsed {
    std::vector<Glyph> glyphs;
    std::vector<Alias> aliases;
};

// The token at column `at` of line, and the column after it; tokens are separated by spaces.
std::string next_token(const std::string& line, size_t& at, size_t& start)
{
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    start = at;
    // A quoted character may be a space-free quote itself: take exactly three characters.
    if (at < line.size() && line[at] == '\'' && at + 2 < line.size() && line[at + 2] == '\'') {
        at += 3;
        return line.substr(start, 3);
    }
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    return line.substr(start, at - start);
}

bool parse_line(const std::string& line, int number, Parsed& out, SourceError& error)
{
    size_t at = 0, start = 0;
    const std::string name = next_token(line, at, start);
    const int code = quoted_character(name);
    auto fail = [&](size_t column, const std::string& message) {
        error = {number, static_cast<int>(column) + 1, message};
        return false;
    };
    if (code < 0) return fail(start, "a glyph line starts with its character in single quotes, like 'a'");
    std::string second = next_token(line, at, start);
    if (second == "=") {
        const std::string target = next_token(line, at, start);
        const int drawn_as = quoted_character(target);
        if (drawn_as < 0) return fail(start, "'=' is followed by the quoted character whose glyph is drawn");
        size_t rest_start = 0;
        if (!next_token(line, at, rest_start).empty()) return fail(rest_start, "text after the alias");
        out.aliases.push_back({code, drawn_as, number, static_cast<int>(start) + 1});
        return true;
    }
    const int advance = doubled_number(second);
    if (advance < 0 || advance > 255) {
        return fail(start, "the advance is a whole or half number of font units, at most 127.5");
    }
    Glyph glyph{code, advance, {}, number};
    std::vector<Point> polyline;
    size_t polyline_start = 0;
    auto close_polyline = [&]() {
        if (polyline.size() == 1) return fail(polyline_start, "a polyline needs at least two points");
        for (size_t k = 1; k < polyline.size(); ++k) {
            glyph.strokes.push_back(polyline[k - 1]);
            glyph.strokes.push_back(polyline[k]);
        }
        polyline.clear();
        return true;
    };
    for (;;) {
        const std::string token = next_token(line, at, start);
        if (token.empty()) break;
        if (token == ";") {
            if (!close_polyline()) return false;
            continue;
        }
        if (polyline.empty()) polyline_start = start;
        const size_t comma = token.find(',');
        if (comma == std::string::npos) return fail(start, "a point is written x,y");
        const int x = doubled_number(token.substr(0, comma));
        if (x < 0 || x > 255) return fail(start, "x is a whole or half number from 0 to 127.5");
        const int y2 = doubled_number(token.substr(comma + 1));
        if (y2 < 0 || y2 % 4 != 0 || y2 / 4 > 255) {
            return fail(start + comma + 1, "y is an even whole number from 0 to 510 (the store halves it)");
        }
        polyline.push_back({x, y2 / 4});
    }
    if (!close_polyline()) return false;
    if (glyph.strokes.empty()) return fail(line.size(), "the glyph has no strokes");
    if (glyph.strokes.size() / 2 > 255) return fail(0, "more than 255 strokes");
    out.glyphs.push_back(glyph);
    return true;
}

// The whole file, or false when it cannot be read.
bool read_file(const std::string& path, std::string& data)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) data.append(buffer, got);
    const bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

// The line on which a character was first given, or 0.
int first_line_of(const std::vector<std::pair<int, int>>& seen, int code)
{
    for (const auto& [c, line] : seen)
        if (c == code) return line;
    return 0;
}

bool parse_source(const std::string& path, Parsed& out, SourceError& error)
{
    std::string text;
    if (!read_file(path, text)) {
        error = {0, 0, "cannot be read"};
        return false;
    }
    int number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        if (!parse_line(line, number, out, error)) return false;
    }
    // Every character once; an alias names a glyph drawn with strokes of its own.
    std::vector<std::pair<int, int>> seen;  // code, line
    for (const Glyph& g : out.glyphs) {
        if (const int first = first_line_of(seen, g.code)) {
            error = {g.line, 1, "the character is given twice (first on line " + std::to_string(first) + ")"};
            return false;
        }
        seen.emplace_back(g.code, g.line);
    }
    const std::vector<std::pair<int, int>> glyph_lines = seen;
    for (const Alias& a : out.aliases) {
        if (const int first = first_line_of(seen, a.code)) {
            error = {a.line, 1, "the character is given twice (first on line " + std::to_string(first) + ")"};
            return false;
        }
        seen.emplace_back(a.code, a.line);
        if (!first_line_of(glyph_lines, a.drawn_as)) {
            error = {a.line, a.drawn_as_column, "the character after '=' has no strokes of its own in the font"};
            return false;
        }
    }
    if (out.glyphs.empty()) {
        error = {number, 1, "the font has no glyphs"};
        return false;
    }
    return true;
}

std::string character_comment(int code)
{
    return std::string("'") + static_cast<char>(code) + "'";
}

// Writes data to path unless the file already holds exactly that, so the build redoes nothing.
bool write_if_changed(const std::string& path, const std::string& data)
{
    std::string held;
    if (read_file(path, held) && held == data) return true;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size();
    return std::fclose(out) == 0 && written;
}

std::string number(size_t n)
{
    return std::to_string(n);
}

std::string header_text(const Parsed& font, int data_size)
{
    return "// font_data.h -- generated by font_compile from font_strokes.txt: the stored font's sizes.\n"
           "#pragma once\n\n#include <cstdint>\n\n"
           "inline constexpr int32_t FONT_DATA_SIZE = " + number(static_cast<size_t>(data_size)) + ";\n" +
           "inline constexpr int32_t FONT_GLYPH_COUNT = " + number(font.glyphs.size()) + ";\n" +
           "inline constexpr int32_t FONT_ALIAS_COUNT = " + number(font.aliases.size()) + ";\n" +
           "// The glyph records back to back: stroke count, twice the advance, then per stroke x0, y0, x1, y1\n"
           "// with x doubled and y halved.\n"
           "extern const uint8_t font_data[FONT_DATA_SIZE];\n"
           "// The character code each record draws, in record order.\n"
           "extern const uint8_t font_glyph_codes[FONT_GLYPH_COUNT];\n"
           "// Characters drawn with another character's glyph: {code, drawn as}.\n"
           "extern const uint8_t font_alias_codes[FONT_ALIAS_COUNT][2];\n";
}

std::string source_text(const Parsed& font, int& data_size)
{
    std::string c = "// font_data.cpp -- generated by font_compile from font_strokes.txt: the stored vector font.\n"
                    "#include \"data/font_data.h\"\n\n"
                    "const uint8_t font_data[FONT_DATA_SIZE] = {\n";
    data_size = 0;
    for (const Glyph& g : font.glyphs) {
        const size_t strokes = g.strokes.size() / 2;
        c += "    " + number(strokes) + ", " + number(static_cast<size_t>(g.stored_advance)) + ",";
        for (const Point& p : g.strokes) {
            c += " " + number(static_cast<size_t>(p.stored_x)) + ", " + number(static_cast<size_t>(p.stored_y)) + ",";
        }
        c += "  // " + character_comment(g.code) + "\n";
        data_size += 2 + 4 * static_cast<int>(strokes);
    }
    c += "};\n\nconst uint8_t font_glyph_codes[FONT_GLYPH_COUNT] = {\n   ";
    for (const Glyph& g : font.glyphs) c += " " + number(static_cast<size_t>(g.code)) + ",";
    c += "\n};\n\nconst uint8_t font_alias_codes[FONT_ALIAS_COUNT][2] = {\n   ";
    for (const Alias& a : font.aliases) {
        c += " {" + number(static_cast<size_t>(a.code)) + ", " + number(static_cast<size_t>(a.drawn_as)) + "},";
    }
    c += "\n};\n";
    return c;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: font_compile FONT_STROKES.TXT OUT_DIR\n"
                     "Checks the font's stroke source and writes OUT_DIR/font_data.h and OUT_DIR/font_data.cpp,\n"
                     "the stored font the program decodes (files already up to date are left untouched).\n");
        return argc == 2 ? 0 : 2;
    }
    const std::string path = argv[1];
    Parsed font;
    SourceError error;
    if (!parse_source(path, font, error)) {
        if (error.line == 0) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.message.c_str());
        } else {
            std::fprintf(stderr, "%s:%d:%d: %s\n", path.c_str(), error.line, error.column, error.message.c_str());
        }
        return 1;
    }
    int data_size = 0;
    const std::string source = source_text(font, data_size);
    const std::string out = argv[2];
    if (!write_if_changed(out + "/font_data.h", header_text(font, data_size)) ||
        !write_if_changed(out + "/font_data.cpp", source)) {
        std::fprintf(stderr, "font_compile: cannot write into %s\n", out.c_str());
        return 1;
    }
    return 0;
}
