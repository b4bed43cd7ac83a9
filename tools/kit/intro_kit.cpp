// intro_kit.cpp -- intro-kit: checks a kit folder, previews the show with it, packs it, attaches it to
// a built program and makes a whole release from programs built once.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kit/kit_check.h"
#include "kit/kit_pack.h"
#include "kit/kit_release.h"
#include "music/load.h"
#include "music/playback.h"
#include "music/song.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* USAGE_HEAD = "usage: intro-kit COMMAND ...\n\n";
constexpr const char* USAGE =
    "commands:\n"
    "  check DIR                 every problem of the kit at once, as FILE:LINE:COL: message, and\n"
    "                            warnings for what is probably a mistake; exit 1 on problems\n"
    "  preview DIR --png OUT --at T1,T2,...\n"
    "                            stills of the show with this kit at these song times (seconds)\n"
    "  preview DIR --out FILE.mp4|FILE.wav [--seconds S]\n"
    "                            the show with this kit recorded, as intro-capture does (Escape once\n"
    "                            the last presentation line has come in)\n"
    "  preview ... -- OPTIONS    OPTIONS handed to intro-capture (e.g. --fps 20 --scale 1)\n"
    "  pack DIR -o NAME.kit      the kit as one file, which every intro program reads\n"
    "  attach NAME.kit PROGRAM -o OUTPUT\n"
    "                            a copy of a built program (Linux or Windows) that runs with the kit\n"
    "  release DIR [-o DIST] [--video] [--templates DIR] [--date YYYY-MM-DD]\n"
    "                            DIST/NAME/ (default dist/; NAME is the kit folder's name) with\n"
    "                            intro.exe, intro-x64.exe, intro, web/, NAME.nfo (and show.mp4 with\n"
    "                            --video), and DIST/NAME.zip; a failure leaves DIST as it was;\n"
    "                            the .nfo gives the date (default today's, UTC)\n"
    "  logo PICTURE [--values FILE] [--shown FILE.png]\n"
    "                            the logo's values (0 to 63) and the picture as the show lights it\n"
    "\n"
    "options of every command:\n"
    "  --show-kit DIR            the show's own kit, for the files a kit lacks (default: the\n"
    "                            project's kit/)\n"
    "  --playback MODE           intro, ft2, pt2, st3 or it: the playback mode, whatever the kit says\n"
    "  --capture PROGRAM         intro-capture, for preview and --video (default: found beside the\n"
    "                            tool or on PATH)\n"
    "  -h, --help                this text\n"
    "\n"
    "The programs a release is made from (its templates) are looked for in --templates DIR\n"
    "(intro.exe, intro-x64.exe, intro, web/), else in the project's build folders beside the tool\n"
    "(build/intro/intro, build-win32/intro.exe, build-win64/intro.exe, build-web/).\n"
    "\n"
    "exit code: 0 on success, 1 when the kit has problems or a step failed, 2 for bad options.\n";

// The help: the kit folder's files as the checks name them, then USAGE.
void print_usage()
{
    std::string files;
    for (const KitFileKind& kind : KIT_FILE_KINDS) {
        const std::string name = kind.kind;
        files += (files.empty() ? "" : name == "playback" ? ", and optionally " : name == "colours" ? " and " : ", ") +
                 (kind.count > 1 ? "the " + name + " as " : "") + kit_names_text(kind);
    }
    const std::string text = "Makes an intro of your own from a kit folder (" + files +
                             "; each missing file is taken from the show's own kit), with no compiler: the programs "
                             "are built once and the kit is attached to copies of them.";
    // Wrapped as the rest of the help is.
    std::string wrapped, line;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && line.size() + 1 + word.size() > 96) {
            wrapped += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    std::printf("%s%s\n\n%s", USAGE_HEAD, (wrapped + line).c_str(), USAGE);
}

std::string self_dir;

[[noreturn]] void bad_option(const std::string& text)
{
    std::fprintf(stderr, "intro-kit: %s (see intro-kit --help)\n", text.c_str());
    std::exit(2);
}

struct Args {
    std::string command;
    std::vector<std::string> positional;
    std::string out, png, at, seconds, show_kit, playback, capture, templates, values, shown, date;
    std::vector<std::string> capture_options;  // after "--": handed to intro-capture as they are
    bool video = false;
};

Args parse(int argc, char** argv)
{
    Args args;
    if (argc < 2) bad_option("a command is needed");
    args.command = argv[1];
    if (args.command == "-h" || args.command == "--help") {
        print_usage();
        std::exit(0);
    }
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) bad_option(option + " needs a value");
            return argv[++i];
        };
        if (option == "--") {
            args.capture_options.assign(argv + i + 1, argv + argc);
            break;
        }
        if (option == "-h" || option == "--help") {
            print_usage();
            std::exit(0);
        } else if (option == "-o" || option == "--out") args.out = value();
        else if (option == "--png") args.png = value();
        else if (option == "--at") args.at = value();
        else if (option == "--seconds") args.seconds = value();
        else if (option == "--show-kit") args.show_kit = value();
        else if (option == "--playback") args.playback = value();
        else if (option == "--capture") args.capture = value();
        else if (option == "--templates") args.templates = value();
        else if (option == "--values") args.values = value();
        else if (option == "--shown") args.shown = value();
        else if (option == "--date") args.date = value();
        else if (option == "--video") args.video = true;
        else if (!option.empty() && option[0] == '-') bad_option("unknown option " + option);
        else args.positional.push_back(option);
    }
    if (!args.date.empty() && !is_date(args.date)) bad_option("--date is YYYY-MM-DD, not '" + args.date + "'");
    if (!args.playback.empty() && playback_number(args.playback) < 0)
        bad_option("--playback is intro, ft2, pt2, st3 or it, not '" + args.playback + "'");
    return args;
}

void need_positional(const Args& args, size_t count, const char* what)
{
    if (args.positional.size() != count) bad_option(std::string(args.command) + " needs " + what);
}

std::string show_kit_dir(const Args& args)
{
    return args.show_kit.empty() ? std::string(INTRO_SOURCE_DIR) + "/kit" : args.show_kit;
}

// Checks the kit and prints its problems (and with notes where its files come from); false when it
// has errors.
bool checked(const Args& args, const std::string& dir, KitCheck& check, bool notes)
{
    check = check_kit(dir, show_kit_dir(args));
    if (!args.playback.empty()) choose_playback(check, dir, args.playback);
    for (const std::string& line : check_report(check, dir, notes)) std::fprintf(stderr, "%s\n", line.c_str());
    return check.ok();
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "intro-kit: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

// A file written under a temporary name, then put in place.
bool write_in_place(const std::string& path, const std::vector<uint8_t>& bytes, bool executable)
{
    const std::string part = path + ".part";
    if (!write_file(part, bytes)) {
        fs::remove(part);
        return false;
    }
    std::error_code error;
    if (executable)
        fs::permissions(part, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec, error);
    fs::rename(part, path, error);
    if (error) {
        std::fprintf(stderr, "intro-kit: cannot write %s: %s\n", path.c_str(), error.message().c_str());
        fs::remove(part);
        return false;
    }
    return true;
}

int command_check(const Args& args)
{
    need_positional(args, 1, "the kit folder");
    KitCheck check;
    return checked(args, args.positional[0], check, true) ? 0 : 1;
}

int command_pack(const Args& args)
{
    need_positional(args, 1, "the kit folder");
    if (args.out.empty()) bad_option("pack needs -o NAME.kit");
    KitCheck check;
    if (!checked(args, args.positional[0], check, true)) return 1;
    // Which of the web page's programs plays the kit (the web build makes its page's intro.js that
    // one where the kit is built in).
    if (const PageProgram* program = page_program(check.content))
        std::fprintf(stderr, "intro-kit: the web page plays it with %s\n", program->file);
    return write_in_place(args.out, pack_kit(check.content), false) ? 0 : 1;
}

int command_attach(const Args& args)
{
    need_positional(args, 2, "the kit file and the program");
    if (args.out.empty()) bad_option("attach needs -o OUTPUT");
    std::vector<uint8_t> kit, program;
    std::vector<KitProblem> problems;
    if (!read_file_bytes(args.positional[0], args.positional[0], KIT_CONTENT_MAX * 2ull, kit, problems) ||
        !read_file_bytes(args.positional[1], args.positional[1], 512ull << 20, program, problems)) {
        for (const auto& p : problems) std::fprintf(stderr, "%s\n", problem_text(p).c_str());
        return 1;
    }
    Kit read = {};
    char message[200];
    if (!read_kit(kit.data(), kit.size(), &read, message, sizeof(message))) {
        std::fprintf(stderr, "%s: %s\n", args.positional[0].c_str(), message);
        return 1;
    }
    // The module as the program will take it: the player's loader, and a mode that plays its format.
    Song* song = load_song(read.module, read.module_size, nullptr);
    const bool plays = song != nullptr && playback_plays(read.playback, song->format);
    if (!plays)
        std::fprintf(stderr, "%s: %s\n", args.positional[0].c_str(),
                     song == nullptr ? "the kit's module cannot be played"
                                     : "the kit's playback mode does not play its module's format");
    if (song != nullptr) free_song(song);
    release_kit(&read);
    if (!plays) return 1;
    return write_in_place(args.out, attach_kit(program, kit), true) ? 0 : 1;
}

int command_preview(const Args& args)
{
    need_positional(args, 1, "the kit folder");
    if (args.png.empty() == args.out.empty()) bad_option("preview needs --png DIR --at T1,... or --out FILE");
    if (!args.png.empty() && args.at.empty()) bad_option("--png needs --at T1,T2,...");
    KitCheck check;
    if (!checked(args, args.positional[0], check, false)) return 1;
    const std::string kit_path = temporary_path("preview.kit");
    // Only the preview reads it: packed quickly, not small.
    if (!write_file(kit_path, pack_kit_quickly(check.content))) return 1;
    std::vector<std::string> command = {capture_program(args.capture, self_dir), "-q", "--kit", kit_path};
    if (!args.png.empty()) command.insert(command.end(), {"--png", args.png, "--at", args.at});
    if (!args.out.empty()) {
        command.insert(command.end(), {"--out", args.out});
        if (args.seconds.empty())
            command.insert(command.end(), {"--escape-after-text", "0.5"});
    }
    if (!args.seconds.empty()) command.insert(command.end(), {"--seconds", args.seconds});
    command.insert(command.end(), args.capture_options.begin(), args.capture_options.end());
    const int code = run_program(command);
    fs::remove(kit_path);
    return code == 0 ? 0 : 1;
}

int command_release(const Args& args)
{
    need_positional(args, 1, "the kit folder");
    const auto started = std::chrono::steady_clock::now();
    KitCheck check;
    if (!checked(args, args.positional[0], check, true)) return 1;
    ReleaseOptions options;
    options.kit_dir = args.positional[0];
    options.dist = args.out.empty() ? "dist" : args.out;
    options.templates = args.templates;
    options.tool_dir = self_dir;
    options.capture = args.capture;
    options.date = args.date;
    options.video = args.video;
    std::string message;
    const bool ok = make_release(check.content, options, message);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!ok) {
        std::fprintf(stderr, "intro-kit: release failed: %s (%s left as it was)\n", message.c_str(),
                     options.dist.c_str());
        return 1;
    }
    std::fprintf(stderr, "intro-kit: %s in %.1f s\n", message.c_str(), seconds);
    return 0;
}

int command_logo(const Args& args)
{
    need_positional(args, 1, "the picture");
    std::vector<uint8_t> bytes, values;
    std::vector<double> brightness;
    std::vector<KitProblem> problems;
    const std::string& file = args.positional[0];
    const bool ok = read_file_bytes(file, file, 16u << 20, bytes, problems) &&
                    read_logo_bytes(bytes, file, values, problems, &brightness);
    if (ok) logo_warnings(values, file, problems, brightness.empty() ? nullptr : &brightness);
    for (const auto& p : problems) std::fprintf(stderr, "%s\n", problem_text(p).c_str());
    if (!ok) return 1;
    if (!args.values.empty() && !write_file(args.values, values)) return 1;
    if (!args.shown.empty() &&
        !write_file(args.shown, grey_png(KIT_LOGO_WIDTH, KIT_LOGO_HEIGHT, logo_as_shown(values))))
        return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::error_code error;
    self_dir = fs::canonical("/proc/self/exe", error).parent_path().string();
    const Args args = parse(argc, argv);
    if (args.command == "check") return command_check(args);
    if (args.command == "pack") return command_pack(args);
    if (args.command == "attach") return command_attach(args);
    if (args.command == "preview") return command_preview(args);
    if (args.command == "release") return command_release(args);
    if (args.command == "logo") return command_logo(args);
    bad_option("unknown command '" + args.command + "'");
}
