// kit_release.cpp -- a release from the built programs, written aside and put in place at the end.
#include "kit/kit_release.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include "kit/kit_pack.h"

namespace fs = std::filesystem;

namespace {

// The video presses Escape this long after the last presentation line has come in.
constexpr const char* ESCAPE_AFTER_TEXT_S = "0.5";

std::vector<uint8_t> file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool put_file(const fs::path& path, const std::vector<uint8_t>& bytes, bool executable, std::string& message)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        message = "cannot write " + path.string();
        return false;
    }
    if (executable) {
        std::error_code error;
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec, error);
    }
    return true;
}

void big32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int32_t k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

std::string pad(const std::string& text, size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Words of text laid into lines of at most width columns, each line after the first indented.
std::vector<std::string> wrap(const std::string& text, size_t width, const std::string& indent)
{
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line = indent;
        }
        line += (line.empty() || line == indent ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The programs a release holds: file in the release, where it comes from, what it is, how to run it.
struct Template {
    const char* name;
    const char* what;
    const char* how;
};
const Template PROGRAMS[] = {
    {"intro.exe", "Windows, 32-bit (any Windows PC)", "double-click it, or run intro.exe from a command prompt"},
    {"intro-x64.exe", "Windows, 64-bit", "double-click it, or run intro-x64.exe from a command prompt"},
    {"intro", "Linux x86-64, with the system's SDL2",
     "install SDL2 (Debian and Ubuntu: apt-get install libsdl2-2.0-0), then ./intro"},
    {"web", "a web browser (folder)",
     "serve the folder over HTTP (python3 -m http.server -d web) and open the page"},
    {"show.mp4", "a video of the show (H.264 and AAC)", "open it in any video player"},
};

// Where each template is: the templates folder's own name, else the build folders beside the tool.
fs::path template_path(const ReleaseOptions& options, const std::string& name)
{
    if (!options.templates.empty()) return fs::path(options.templates) / name;
    const fs::path build = fs::path(options.tool_dir).parent_path().parent_path();
    const fs::path project = build.parent_path();
    if (name == "intro") return build / "intro" / "intro";
    if (name == "intro.exe") return project / "build-win32" / "intro.exe";
    if (name == "intro-x64.exe") return project / "build-win64" / "intro.exe";
    return project / "build-web";
}

// Whether the program's bytes hold the kit file as its built-in kit.
bool built_in(const std::vector<uint8_t>& program, const std::vector<uint8_t>& kit)
{
    return std::search(program.begin(), program.end(), kit.begin(), kit.end()) != program.end();
}

// The bytes from skip on in base64; with whole, the last one or two bytes too (padded with '='),
// else only the whole groups of three.
std::string base64_of(const std::vector<uint8_t>& bytes, size_t skip, bool whole)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    size_t i = skip;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) encoded += digits[(group >> shift) & 63];
    }
    if (whole && i < bytes.size()) {
        const size_t left = bytes.size() - i;
        const uint32_t group = uint32_t{bytes[i]} << 16 | (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0u);
        encoded += digits[(group >> 18) & 63];
        encoded += digits[(group >> 12) & 63];
        encoded += left > 1 ? digits[(group >> 6) & 63] : '=';
        encoded += '=';
    }
    return encoded;
}

// Whether a page's program (a script, its wasm inside in base64) has this kit built in: the kit's
// bytes in base64 at each of the three alignments a byte run can take in the encoded wasm.
bool page_built_in(const std::vector<uint8_t>& script, const std::vector<uint8_t>& kit)
{
    for (size_t skip = 0; skip < 3 && skip + 3 <= kit.size(); ++skip) {
        const std::string encoded = base64_of(kit, skip, false);
        if (std::search(script.begin(), script.end(), encoded.begin(), encoded.end()) != script.end()) return true;
    }
    return false;
}

// The kit as a script the page loads where it cannot fetch (opened from the file system).
std::vector<uint8_t> kit_script(const std::vector<uint8_t>& kit)
{
    const std::string text = "window.introKitData = \"" + base64_of(kit, 0, true) + "\";\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The page titled by the kit and naming intro.kit beside it, which it then hands to the program.
bool page_with_kit(std::vector<uint8_t>& page, const std::string& title)
{
    std::string html(page.begin(), page.end());
    const size_t open = html.find("<title>"), close = html.find("</title>");
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    std::string escaped;
    for (char c : title)
        escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
    html.replace(open, close + 8 - open,
                 "<title>" + escaped + "</title>\n<meta name=\"intro-kit\" content=\"intro.kit\">");
    page.assign(html.begin(), html.end());
    return true;
}

// The page less the line that links it to the maker.
void page_without_maker(std::vector<uint8_t>& page)
{
    const std::string line = PAGE_MAKER_LINE;
    for (auto at = page.begin(); (at = std::search(at, page.end(), line.begin(), line.end())) != page.end();)
        at = page.erase(at, at + static_cast<std::ptrdiff_t>(line.size()));
}

}  // namespace

const PageProgram* page_program(const KitContent& content)
{
    for (const PageProgram& program : PAGE_PROGRAMS)
        if (table_plays(program.formats, content.module.data(), static_cast<int32_t>(content.module.size()),
                        playback_name(content.playback)))
            return &program;
    return nullptr;
}

std::string temporary_path(const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    return (fs::path(dir && *dir ? dir : "/tmp") / ("intro-kit-" + std::to_string(getpid()) + "-" + name)).string();
}

std::string capture_program(const std::string& named, const std::string& tool_dir)
{
    if (!named.empty()) return named;
    const fs::path beside = fs::path(tool_dir) / "intro-capture";
    if (fs::exists(beside)) return beside.string();
    const fs::path built = fs::path(tool_dir).parent_path() / "capture" / "intro-capture";
    if (fs::exists(built)) return built.string();
    return "intro-capture";
}

int run_program(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "intro-kit: cannot run %s\n", argv[0]);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> grey_png(int32_t width, int32_t height, const std::vector<uint8_t>& grey)
{
    std::vector<uint8_t> raw;
    for (int32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), grey.begin() + y * width, grey.begin() + (y + 1) * width);
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(packed_size);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* kind, const std::vector<uint8_t>& data) {
        big32(png, static_cast<uint32_t>(data.size()));
        const size_t start = png.size();
        png.insert(png.end(), kind, kind + 4);
        png.insert(png.end(), data.begin(), data.end());
        big32(png, static_cast<uint32_t>(crc32(0, &png[start], static_cast<uInt>(png.size() - start))));
    };
    std::vector<uint8_t> header;
    big32(header, static_cast<uint32_t>(width));
    big32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 0, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

bool is_date(const std::string& text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    const int month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool write_zip(const std::string& zip_path, const std::string& root, std::string& message)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    const fs::path base = fs::path(root).parent_path();
    zipFile zip = zipOpen64(zip_path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) {
        message = "cannot write " + zip_path;
        return false;
    }
    bool ok = true;
    for (const fs::path& file : files) {
        const std::string name = fs::relative(file, base).generic_string();
        const std::vector<uint8_t> data = file_bytes(file);
        const bool executable = (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
        zip_fileinfo info = {};
        info.tmz_date.tm_year = 1980;
        info.tmz_date.tm_mday = 1;
        info.external_fa = (executable ? 0100755u : 0100644u) << 16;
        // Made by Unix (3) zip 2.0, for the file modes in the external attributes; raw deflate as zip
        // holds it, zlib's default memory level.
        ok = zipOpenNewFileInZip4(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_BEST_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0x0314,
                                  0) == ZIP_OK &&
             zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
        if (!ok) {
            message = "cannot write " + name + " into " + zip_path;
            break;
        }
    }
    if (zipClose(zip, nullptr) != ZIP_OK && ok) {
        message = "cannot write " + zip_path;
        ok = false;
    }
    return ok;
}

std::string nfo_text(const KitContent& content, const std::string& name, const std::string& date,
                     const std::vector<std::pair<std::string, uintmax_t>>& files)
{
    std::vector<std::string> out = {content.title, std::string(content.title.size(), '='), ""};
    out.push_back("Release: " + name + ", " + date);
    out.push_back("");
    out.push_back("Music");
    out.push_back("-----");
    out.push_back("  " + (content.module_title.empty() ? std::string("(untitled)") : content.module_title) +
                  (content.module_tracker.empty() ? "" : ", saved by " + content.module_tracker));
    for (const auto& line : wrap("played in the " + std::string(playback_name(content.playback)) +
                                     " mode" + playback_note(content),
                                 78, "  "))
        out.push_back("  " + line);
    out.push_back("");
    out.push_back("Credits");
    out.push_back("-------");
    for (const KitLine& line : content.credit_lines) out.push_back("  " + line.plain);
    out.push_back("");
    out.push_back("Greetings");
    out.push_back("---------");
    // The greetings are the presentation lines that join names with " - " (lines 8 to 10 in the show's own).
    for (const KitLine& line : content.show_lines) {
        if (line.plain.find(" - ") == std::string::npos) continue;
        std::string names;
        size_t at = 0;
        while (at <= line.plain.size()) {
            size_t end = line.plain.find(" - ", at);
            if (end == std::string::npos) end = line.plain.size();
            std::string n = line.plain.substr(at, end - at);
            n.erase(0, n.find_first_not_of(' '));
            if (!n.empty()) names += (names.empty() ? "" : ", ") + n;
            at = end + 3;
        }
        for (const auto& l : wrap(names, 76, "  ")) out.push_back("  " + l);
    }
    out.push_back("");
    out.push_back("The show");
    out.push_back("--------");
    for (const KitLine& line : content.show_lines) out.push_back("  " + line.plain);
    out.push_back("");
    out.push_back("Programs");
    out.push_back("--------");
    for (const Template& program : PROGRAMS)
        for (const auto& [file, size] : files)
            if (file == program.name) {
                out.push_back("  " + pad(file + (file == "web" ? "/" : ""), 14) + " " + pad(std::to_string(size), 9) +
                              " bytes  " + program.what);
                for (const auto& l : wrap(std::string("to run: ") + program.how, 60, "        "))
                    out.push_back(std::string(18, ' ') + l);
            }
    out.push_back("");
    for (const auto& l : wrap("Keys: Escape fades the picture out to the credits; a second Escape ends the show.", 80, ""))
        out.push_back(l);
    out.push_back("");
    std::string text;
    for (const auto& line : out) text += line.substr(0, 80) + "\r\n";
    return text;
}

std::string release_name(const std::string& kit_dir)
{
    const fs::path dir = fs::path(kit_dir).lexically_normal();
    return dir.filename().empty() ? dir.parent_path().filename().string() : dir.filename().string();
}

bool make_release(const KitContent& content, const ReleaseOptions& options, std::string& message)
{
    const std::string name = release_name(options.kit_dir);
    if (name.empty() || name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") !=
                            std::string::npos || name[0] == '.') {
        message = "the kit's folder name '" + name + "' names the release: letters, digits, '.', '_' and '-' only";
        return false;
    }
    std::error_code error;
    fs::create_directories(options.dist, error);
    const fs::path dist = fs::absolute(options.dist);
    const std::string stamp = std::to_string(getpid());
    const fs::path work = dist / ("." + name + ".part-" + stamp);
    const fs::path zip_part = dist / ("." + name + ".zip.part-" + stamp);
    auto fail = [&](const std::string& why) {
        fs::remove_all(work, error);
        fs::remove(zip_part, error);
        message = why;
        return false;
    };
    // Every template there before the kit is packed (a second's work).
    const fs::path web = template_path(options, "web");
    for (const char* program : TEMPLATE_PROGRAMS)
        if (!fs::is_regular_file(template_path(options, program), error))
            return fail("the built program " + template_path(options, program).string() +
                        " is not there (build it once, or name the templates folder with --templates)");
    const PageProgram* page_plays = page_program(content);
    if (page_plays == nullptr)
        return fail(std::string("no program of the web page plays the kit's module in the ") +
                    playback_name(content.playback) + " mode");
    std::vector<std::string> page_files(std::begin(TEMPLATE_PAGE_FILES), std::end(TEMPLATE_PAGE_FILES));
    page_files.push_back(page_plays->file);
    for (const std::string& file : page_files)
        if (!fs::is_regular_file(web / file, error))
            return fail("the web page's " + (web / file).string() + " is not there (build it once with "
                        "scripts/build-web.sh)");
    fs::remove_all(work, error);
    if (!fs::create_directories(work / name, error)) return fail("cannot make " + (work / name).string());
    const fs::path release = work / name;
    const std::vector<uint8_t> kit = pack_kit(content);
    std::vector<std::pair<std::string, uintmax_t>> files;
    for (const char* program : TEMPLATE_PROGRAMS) {
        const fs::path from = template_path(options, program);
        // A program that has this very kit built in (the show's own) is released as it is.
        const std::vector<uint8_t> program_bytes = file_bytes(from);
        const std::vector<uint8_t> with_kit =
            built_in(program_bytes, kit) ? program_bytes : attach_kit(program_bytes, kit);
        if (!put_file(release / program, with_kit, true, message)) return fail(message);
        files.emplace_back(program, with_kit.size());
    }
    const bool page_has_it = page_built_in(file_bytes(web / page_plays->file), kit);
    uintmax_t web_size = page_has_it ? 0 : kit.size();
    fs::create_directories(release / "web", error);
    // The page, and the program that plays the kit as the one it loads.
    for (const std::string& file : page_files) {
        std::vector<uint8_t> bytes = file_bytes(web / file);
        if (file == "index.html") page_without_maker(bytes);
        if (file == "index.html" && !page_has_it && !page_with_kit(bytes, content.title))
            return fail("the web page's " + (web / file).string() + " has no <title> to put the kit beside");
        const std::string as = file == page_plays->file ? PAGE_PROGRAM : file;
        if (!put_file(release / "web" / as, bytes, false, message)) return fail(message);
        web_size += bytes.size();
    }
    if (!page_has_it && !put_file(release / "web" / "intro.kit", kit, false, message)) return fail(message);
    if (!page_has_it) {
        const std::vector<uint8_t> script = kit_script(kit);
        if (!put_file(release / "web" / "intro.kit.js", script, false, message)) return fail(message);
        web_size += script.size();
    }
    files.emplace_back("web", web_size);
    if (options.video) {
        const std::string kit_path = (work / "show.kit").string();
        if (!put_file(kit_path, kit, false, message)) return fail(message);
        const int code = run_program({capture_program(options.capture, options.tool_dir), "-q", "--kit", kit_path,
                                      "--escape-after-text", ESCAPE_AFTER_TEXT_S, "--out",
                                      (release / "show.mp4").string()});
        fs::remove(kit_path, error);
        if (code != 0) return fail("intro-capture could not record the show (exit code " + std::to_string(code) + ")");
        files.emplace_back("show.mp4", fs::file_size(release / "show.mp4", error));
    }
    char today[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof(today), "%Y-%m-%d", std::gmtime(&now));
    const std::string date = options.date.empty() ? today : options.date;
    const std::string nfo = nfo_text(content, name, date, files);
    if (!put_file(release / (name + ".nfo"), std::vector<uint8_t>(nfo.begin(), nfo.end()), false, message))
        return fail(message);
    if (!write_zip(zip_part.string(), release.string(), message)) return fail(message);

    // Everything is there: the previous release goes aside, the new one takes its place.
    const fs::path target = dist / name, zip = dist / (name + ".zip");
    const fs::path old = dist / ("." + name + ".old-" + stamp), old_zip = dist / ("." + name + ".zip.old-" + stamp);
    const bool had = fs::exists(target, error), had_zip = fs::exists(zip, error);
    if (had) fs::rename(target, old, error);
    if (error) return fail("cannot move the previous " + target.string() + " aside: " + error.message());
    if (had_zip) fs::rename(zip, old_zip, error);
    if (!error) fs::rename(release, target, error);
    if (!error) fs::rename(zip_part, zip, error);
    if (error) {
        const std::string why = error.message();
        std::error_code ignored;
        if (fs::exists(target, ignored) && had) fs::remove_all(target, ignored);
        if (had) fs::rename(old, target, ignored);
        if (had_zip) fs::rename(old_zip, zip, ignored);
        return fail("cannot put the release in place: " + why);
    }
    fs::remove_all(old, error);
    fs::remove(old_zip, error);
    fs::remove_all(work, error);
    message = "wrote " + target.string() + " and " + zip.string();
    return true;
}
