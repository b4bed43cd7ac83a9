// capture.cpp -- intro-capture: runs the real show on the headless backend, in lockstep with a
// virtual clock, and writes what a viewer would see and hear.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "capture_outputs.h"
#include "platform/headless/headless_audio.h"
#include "platform/headless/headless_video.h"
#include "platform/terminal.h"
#include "platform/window.h"
#include "fx/text.h"
#include "shell/fade.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/timeline.h"

namespace {

constexpr const char* USAGE =
    "usage: intro-capture [options]\n"
    "\n"
    "Runs the intro's show (the program's own start-up, frame loop, effects, music, audio thread and\n"
    "shutdown) on a virtual display and sound card whose clock moves 1/fps seconds per presented frame,\n"
    "and writes what a viewer would see and hear. Two runs with the same options write the same bytes.\n"
    "\n"
    "output (at least one):\n"
    "  --out FILE.mp4     H.264 (yuv420p) video with AAC sound, in sync; needs ffmpeg on PATH\n"
    "  --out FILE.y4m     raw YUV 4:4:4 video, no dependency; the sound goes to FILE.wav beside it\n"
    "  --out FILE.wav     the sound only: 16-bit stereo PCM at 44100 Hz, the bytes the device played\n"
    "  --png DIR --at T1,T2,...\n"
    "                     the frames on screen at these times (seconds) as PNG files in DIR, named\n"
    "                     at_SSSSS.mmm.png so that they sort in time order (two times that show\n"
    "                     different frames need names that differ); a time past --seconds or after\n"
    "                     the show has surely ended is refused, and a show that ends before a still\n"
    "                     fails the run\n"
    "  --trace FILE       a CSV line per presented frame: frame, time_s, state (after the frame's\n"
    "                     updates), fade_level, song_ms (the song clock the frame read), audio_frames\n"
    "                     (played by the device before the frame), picture (a hash of its pixels);\n"
    "                     then a closing line 'end,...': the exit code and what the shutdown left\n"
    "                     behind (sound device, cursor, display, window, message boxes)\n"
    "\n"
    "time and picture:\n"
    "  --fps N            presented frames per second of virtual time, 1 to 1000 (default 60)\n"
    "  --scale N          picture scale for --out and --png, 1 to 8, nearest neighbour (default 2)\n"
    "  --seconds S        stop after S seconds even if the show has not ended\n"
    "\n"
    "input:\n"
    "  --escape-at T      press Escape at time T (repeatable): the first starts the fade-out and the\n"
    "                     credits, the next ends the show\n"
    "  --escape-after-text S\n"
    "                     press Escape S seconds after the last presentation line has fully come in\n"
    "                     (the video of a release: the whole text shown, whatever the kit's lines)\n"
    "  --close-at T       close the window at time T\n"
    "                     without either: Escape at 30 s, then the show runs to its own end\n"
    "\n"
    "kit:\n"
    "  --kit FILE         run the show with this kit (a kit file, or a program with one attached)\n"
    "                     instead of the one built in\n"
    "\n"
    "testing:\n"
    "  --fail-display STEP  the display set-up refuses at STEP: create, cooperative-level, set-mode,\n"
    "                       create-surface or get-attached\n"
    "  --fail-sound       the sound device refuses to open\n"
    "\n"
    "  -q                 no progress bar and no closing summary\n"
    "  --help             this text\n"
    "\n"
    "Every file is written under a temporary name (FILE.part; an MP4 also FILE.video-part and\n"
    "FILE.sound-part) and put in place only when the run succeeds: a failed or interrupted run\n"
    "leaves the folder as it was. Outputs must name different files.\n"
    "\n"
    "exit code: 0 when the show ended normally (or at --seconds), the show's own code otherwise (255\n"
    "for its -1 after a failed start-up), 1 when an output could not be written, 2 for bad options,\n"
    "130 when interrupted (Ctrl-C, a termination or hang-up signal, or a broken pipe).\n";

constexpr int32_t MIX_RATE = 44100;
constexpr int32_t DEFAULT_ESCAPE_SECONDS = 30;
constexpr int32_t MAX_SCRIPTED_KEYS = 32;
constexpr double MAX_SECONDS = 99999.0;
// Times are given in decimal seconds; this absorbs their binary rounding when they meet frame times.
constexpr double TIME_SLACK = 1e-6;
constexpr uint32_t AUDIO_TIMEOUT_MS = 10000;
// Song-clock milliseconds of the fade-out plus the credits, and the clock's pace against the
// device's: for the progress bar's estimate only.
constexpr double FADE_OUT_AND_CREDITS_MS = 255.0 / 0.024 + 4000.0;
constexpr double SONG_CLOCK_PACE = 0.95;

enum class OutKind { NONE, MP4, Y4M, WAV };

struct Options {
    std::string out;
    OutKind out_kind = OutKind::NONE;
    std::string png_dir;
    std::vector<double> png_times;
    std::string trace;
    int32_t fps = 60;
    int32_t scale = 2;
    double seconds = -1;
    std::vector<double> escapes;
    double escape_after_text = -1;  // seconds after the last line is in; -1: not asked
    double close = -1;
    int32_t fail_display = HEADLESS_STEP_NONE;
    bool fail_sound = false;
    std::string kit;  // a kit file (or a program with one attached) to run the show with
    bool quiet = false;
};

[[noreturn]] void bad_option(const std::string& message)
{
    std::fprintf(stderr, "intro-capture: %s (see --help)\n", message.c_str());
    std::exit(2);
}

bool ends_with(const std::string& text, const char* suffix)
{
    size_t length = std::strlen(suffix);
    return text.size() > length && text.compare(text.size() - length, length, suffix) == 0;
}

double parse_time(const std::string& option, const std::string& text, bool zero_allowed)
{
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0 || (!zero_allowed && value == 0) ||
        value > MAX_SECONDS) {
        bad_option(option + " needs a time in seconds from " + (zero_allowed ? "0" : "above 0") + " to 99999: '" +
                   text + "'");
    }
    return value;
}

int32_t parse_whole(const std::string& option, const std::string& text, int32_t low, int32_t high)
{
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > high) {
        bad_option(option + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                   ": '" + text + "'");
    }
    return static_cast<int32_t>(value);
}

int32_t parse_display_step(const std::string& text)
{
    static const struct {
        const char* name;
        int32_t step;
    } STEPS[] = {{"create", HEADLESS_STEP_CREATE},
                 {"cooperative-level", HEADLESS_STEP_COOPERATIVE_LEVEL},
                 {"set-mode", HEADLESS_STEP_SET_MODE},
                 {"create-surface", HEADLESS_STEP_CREATE_SURFACE},
                 {"get-attached", HEADLESS_STEP_GET_ATTACHED}};
    for (const auto& entry : STEPS) {
        if (text == entry.name) return entry.step;
    }
    bad_option("--fail-display needs one of create, cooperative-level, set-mode, create-surface, get-attached: '" +
               text + "'");
}

Options parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) bad_option(option + " needs a value");
            return argv[++i];
        };
        if (option == "--help" || option == "-h") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        } else if (option == "-q") {
            options.quiet = true;
        } else if (option == "--out") {
            if (!options.out.empty()) bad_option("--out is given twice");
            options.out = value();
            if (ends_with(options.out, ".mp4")) options.out_kind = OutKind::MP4;
            else if (ends_with(options.out, ".y4m")) options.out_kind = OutKind::Y4M;
            else if (ends_with(options.out, ".wav")) options.out_kind = OutKind::WAV;
            else bad_option("--out needs a file name ending in .mp4, .y4m or .wav: '" + options.out + "'");
        } else if (option == "--png") {
            options.png_dir = value();
            if (options.png_dir.empty()) bad_option("--png needs a directory");
        } else if (option == "--at") {
            std::string list = value();
            size_t start = 0;
            while (true) {
                size_t comma = list.find(',', start);
                options.png_times.push_back(parse_time("--at", list.substr(start, comma - start), true));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (option == "--trace") {
            options.trace = value();
            if (options.trace.empty()) bad_option("--trace needs a file name");
        } else if (option == "--fps") {
            options.fps = parse_whole(option, value(), 1, 1000);
        } else if (option == "--scale") {
            options.scale = parse_whole(option, value(), 1, MAX_SCALE);
        } else if (option == "--seconds") {
            options.seconds = parse_time(option, value(), false);
        } else if (option == "--escape-at") {
            if (options.escapes.size() == MAX_SCRIPTED_KEYS) bad_option("--escape-at is given more than 32 times");
            options.escapes.push_back(parse_time(option, value(), true));
        } else if (option == "--close-at") {
            if (options.close >= 0) bad_option("--close-at is given twice");
            options.close = parse_time(option, value(), true);
        } else if (option == "--fail-display") {
            options.fail_display = parse_display_step(value());
        } else if (option == "--escape-after-text") {
            options.escape_after_text = parse_time(option, value(), true);
        } else if (option == "--kit") {
            options.kit = value();
            if (options.kit.empty()) bad_option("--kit needs a file");
        } else if (option == "--fail-sound") {
            options.fail_sound = true;
        } else {
            bad_option("unknown option '" + option + "'");
        }
    }
    if (options.png_dir.empty() != options.png_times.empty()) bad_option("--png DIR and --at TIMES go together");
    if (options.out.empty() && options.png_dir.empty() && options.trace.empty()) {
        bad_option("nothing to write: give --out, --png with --at, or --trace");
    }
    if (options.escapes.empty() && options.close < 0 && options.escape_after_text < 0)
        options.escapes.push_back(DEFAULT_ESCAPE_SECONDS);
    std::sort(options.escapes.begin(), options.escapes.end());
    return options;
}

// The first frame whose time n / fps is at or after t: where input given for t takes effect.
uint32_t frame_at_or_after(double t, int32_t fps)
{
    return static_cast<uint32_t>(std::ceil(t * fps - TIME_SLACK));
}

// The frame on screen at time t.
uint32_t frame_showing(double t, int32_t fps)
{
    return static_cast<uint32_t>(std::floor(t * fps + TIME_SLACK));
}

// Audio frames the device has played when video frame n is presented: exact, so no drift.
uint64_t audio_frames_before(uint64_t n, int32_t fps)
{
    return n * MIX_RATE / static_cast<uint64_t>(fps);
}

std::string png_name(double t)
{
    char name[32];
    std::snprintf(name, sizeof name, "at_%09.3f.png", t);
    return name;
}

std::string wav_beside(const std::string& y4m)
{
    return y4m.substr(0, y4m.size() - 4) + ".wav";
}

struct PngShot {
    uint32_t frame;
    std::string path;
    OutputFile png;  // written, under its temporary name, once the frame has been presented
};

// A time by which the show has surely ended, from the options alone (none: infinity): the second
// Escape or the window's closing, or the first Escape and the fade-out and credits after it, each
// with a margin over the frames and the song clock's pace; --seconds is checked by its frames.
double latest_end_seconds(const Options& options)
{
    std::vector<double> escapes = options.escapes;
    std::sort(escapes.begin(), escapes.end());
    double end = HUGE_VAL;
    if (!escapes.empty()) end = escapes[0] + FADE_OUT_AND_CREDITS_MS / SONG_CLOCK_PACE / 1000 + 2.0;
    if (escapes.size() > 1) end = std::min(end, escapes[1] + 1.0);
    if (options.close >= 0) end = std::min(end, options.close + 1.0);
    return end;
}

// The stills in frame order, one per name; two times whose frames differ but whose names are the
// same are refused (exit 2), as one of the pictures would be lost, and so are times after the show
// has surely ended, before anything is written.
std::vector<PngShot> plan_shots(const Options& options)
{
    std::vector<PngShot> shots;
    std::map<std::string, double> times;  // by name: the first time given
    const double latest = latest_end_seconds(options);
    const uint32_t cap_frames = options.seconds > 0 ? std::max(1u, frame_at_or_after(options.seconds, options.fps)) : 0;
    for (double t : options.png_times) {
        std::string name = png_name(t);
        uint32_t frame = frame_showing(t, options.fps);
        if ((cap_frames != 0 && frame >= cap_frames) || t > latest) {
            char message[256];
            if (cap_frames != 0 && frame >= cap_frames)
                std::snprintf(message, sizeof message, "--at %.9g is past the end of the capture (--seconds %.9g)", t,
                              options.seconds);
            else
                std::snprintf(message, sizeof message,
                              "--at %.9g is after the show has ended (by %.1f s with these options)", t, latest);
            bad_option(message);
        }
        auto [at, fresh] = times.emplace(name, t);
        if (!fresh) {
            uint32_t other = frame_showing(at->second, options.fps);
            if (other == frame) continue;
            char message[256];
            std::snprintf(message, sizeof message,
                          "--at %.9g and %.9g show different frames (%u and %u at %d fps) but would both be "
                          "written as %s; give times that differ in their first three decimals",
                          at->second, t, other, frame, options.fps, name.c_str());
            bad_option(message);
        }
        shots.push_back({frame, (std::filesystem::path(options.png_dir) / name).string(), {}});
    }
    std::stable_sort(shots.begin(), shots.end(), [](const PngShot& a, const PngShot& b) { return a.frame < b.frame; });
    return shots;
}

// A file the run will write, and what names it in the messages.
struct PlannedFile {
    std::string path;
    std::string what;
    bool target;  // not a temporary file: must not be a directory
};

// Every file the run writes: each output and the temporary files it goes through.
std::vector<PlannedFile> planned_files(const Options& options, const std::vector<PngShot>& shots)
{
    std::vector<PlannedFile> files;
    auto add = [&files](const std::string& path, const std::string& what) {
        files.push_back({path, what, true});
        if (!writes_directly(path)) files.push_back({part_name(path), "the temporary file of " + what, false});
    };
    if (options.out_kind == OutKind::MP4) {
        files.push_back({options.out, "--out " + options.out, true});
        for (const std::string& part : mp4_part_names(options.out)) {
            files.push_back({part, "the temporary file " + part + " of --out " + options.out, false});
        }
    } else if (options.out_kind != OutKind::NONE) {
        add(options.out, "--out " + options.out);
    }
    if (options.out_kind == OutKind::Y4M) add(wav_beside(options.out), "the sound beside --out " + options.out);
    if (!options.trace.empty()) add(options.trace, "--trace " + options.trace);
    if (!options.png_dir.empty()) files.push_back({options.png_dir, "--png " + options.png_dir, false});
    for (const PngShot& shot : shots) add(shot.path, "the still " + shot.path);
    return files;
}

// A name that two spellings of one path share: absolute, with the links of the existing part
// resolved.
std::string path_key(const std::string& path)
{
    std::error_code failure;
    std::filesystem::path absolute = std::filesystem::absolute(path, failure);
    if (failure) return path;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, failure);
    return (failure ? absolute.lexically_normal() : resolved).string();
}

// Refuses (exit 2) outputs that would write into one another: the same path however spelt, or
// one file under two names (hard links), and targets that are folders.
void refuse_shared_files(const std::vector<PlannedFile>& files)
{
    std::map<std::string, size_t> keys;
    std::vector<size_t> existing;
    auto refuse = [&files](size_t a, size_t b) {
        bad_option(files[a].what + " and " + files[b].what + " are one file (" + files[b].path +
                   "): give each output a file of its own");
    };
    for (size_t i = 0; i < files.size(); ++i) {
        std::error_code failure;
        if (files[i].target && std::filesystem::is_directory(files[i].path, failure)) {
            bad_option(files[i].what + " is a folder");
        }
        auto [at, fresh] = keys.emplace(path_key(files[i].path), i);
        if (!fresh) refuse(at->second, i);
        if (!std::filesystem::exists(files[i].path, failure)) continue;
        for (size_t j : existing) {
            if (std::filesystem::equivalent(files[j].path, files[i].path, failure)) refuse(j, i);
        }
        existing.push_back(i);
    }
}

// Set by Ctrl-C, a termination, the terminal hanging up or a broken pipe: the signal's number.
// The next presented frame ends the show.
volatile std::sig_atomic_t stop_signal = 0;

void on_interrupt(int signal)
{
    stop_signal = signal;
}

// Everything the frame sink needs.
struct Capture {
    Options options;
    bool text_escape_scripted = false;  // --escape-after-text: its Escape is in the script
    uint32_t cap_frames = 0;  // 0: no cap
    Mp4Writer mp4;
    Y4mWriter y4m;
    WavWriter wav;  // the sound for --out FILE.y4m or FILE.wav
    std::vector<PngShot> shots;  // in frame order
    size_t next_shot = 0;
    OutputFile trace;
    std::vector<std::string> made_folders;  // for --png, outermost first
    std::vector<int16_t> sound;
    bool interrupted = false;  // a stop signal came before the outputs were put in place
    uint32_t frames = 0;  // the loop's frames up to the last one presented
    uint64_t audio_played = 0;  // frames the virtual device has played
    std::string error;
    // Progress bar.
    bool progress = false;
    double expected_seconds = 0;
    int32_t progress_shown = -1;
};

bool write_sound(Capture& capture, uint32_t count, std::string& error)
{
    switch (capture.options.out_kind) {
    case OutKind::MP4:
        return mp4_write_sound(capture.mp4, capture.sound.data(), count, error);
    case OutKind::Y4M:
    case OutKind::WAV:
        return wav_write(capture.wav, capture.sound.data(), count, error);
    case OutKind::NONE:
        return true;
    }
    return true;
}

void show_progress(Capture& capture, bool done)
{
    double seconds = static_cast<double>(capture.frames) / capture.options.fps;
    double fraction = done ? 1.0 : std::min(0.99, seconds / capture.expected_seconds);
    auto tenths = static_cast<int32_t>(seconds * 10);
    if (!done && tenths == capture.progress_shown) return;
    capture.progress_shown = tenths;
    constexpr int32_t WIDTH = 30;
    auto filled = static_cast<int32_t>(fraction * WIDTH);
    static const char* STATES[] = {"fade-in", "presentation", "fade-out", "credits", "end"};
    ShowState state = std::min<ShowState>(get_show_state(), 4);
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %7.1f s  %-12s", filled, "##############################",
                 WIDTH - filled, "", static_cast<int>(fraction * 100), seconds, STATES[state]);
    if (done) std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Stops the show after the current frame, as the window's destruction would.
void stop_show(Capture& capture, const std::string& error)
{
    if (capture.error.empty()) capture.error = error;
    quit_requested = 1;
}

// Called for every presented frame: writes the picture and the trace line, plays the sound of
// the frame's 1/fps s, and waits for the audio thread to catch up, so that the next frame reads a
// song clock fixed by the frame count alone.
void on_frame(const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch, uint32_t, void* context)
{
    Capture& capture = *static_cast<Capture*>(context);
    const Options& options = capture.options;
    // The display set-up presents a cleared screen before the frame loop's first poll: no frame of
    // the show. Frame n of the loop is the one presented after the (n+1)-th poll.
    uint32_t polls = headless_video_log()->polls;
    if (polls == 0 || !capture.error.empty()) return;
    // The last presentation line at its final size: Escape the asked time later.
    if (options.escape_after_text >= 0 && !capture.text_escape_scripted && text_state.show_text_started &&
        text_state.line_index == show_line_total - 1 && text_state.line_scale <= TEXT_FINAL_SCALE) {
        capture.text_escape_scripted = true;
        headless_script_key_down(polls + static_cast<uint32_t>(std::lround(options.escape_after_text * options.fps)),
                                 VK_ESCAPE, 0);
    }
    if (stop_signal) {
        stop_show(capture, "interrupted");
        return;
    }
    // A display set up without its 400 x 300 mode shows the picture scaled on a larger screen,
    // which the writers, sized for 400 x 300, cannot take.
    if (width != 400 || height != 300) {
        stop_show(capture, "the virtual display shows " + std::to_string(width) + " x " + std::to_string(height) +
                               " frames, not 400 x 300");
        return;
    }
    uint32_t n = polls - 1;
    FrameView frame{pixels, width, height, pitch};
    uint64_t played = capture.audio_played;
    std::string error;
    bool ok = true;
    if (capture.trace.file) {
        unsigned long long hash = picture_hash(frame);
        if (std::fprintf(capture.trace.file, "%u,%.6f,%u,%.9g,%u,%llu,%016llx\n", n,
                         static_cast<double>(n) / options.fps, get_show_state(), static_cast<double>(fade_level),
                         show_song_clock(), static_cast<unsigned long long>(played), hash) < 0) {
            ok = false;
            error = "cannot write " + options.trace + ": " + std::strerror(errno);
        }
    }
    if (ok && options.out_kind == OutKind::MP4) ok = mp4_write(capture.mp4, frame, error);
    if (ok && options.out_kind == OutKind::Y4M) ok = y4m_write(capture.y4m, frame, error);
    while (ok && capture.next_shot < capture.shots.size() && capture.shots[capture.next_shot].frame == n) {
        PngShot& shot = capture.shots[capture.next_shot++];
        ok = png_write(shot.png, shot.path, frame, options.scale, error);
    }
    // Up to the end of this frame's 1/fps s, from where the device stands.
    auto count = static_cast<uint32_t>(audio_frames_before(n + 1, options.fps) - played);
    capture.audio_played += count;
    capture.sound.resize(static_cast<size_t>(count) * 2);
    headless_audio_advance(count, capture.sound.data());
    if (ok) ok = write_sound(capture, count, error);
    if (!headless_audio_wait_polled(AUDIO_TIMEOUT_MS)) {
        ok = false;
        error = "the audio thread stopped answering the virtual sound card";
    }
    capture.frames = n + 1;
    if (!ok) stop_show(capture, error);
    if (capture.cap_frames && capture.frames >= capture.cap_frames) quit_requested = 1;
    if (capture.progress) show_progress(capture, false);
}

// Creates the folder and the missing ones above it, remembering which this run made.
bool make_folder(Capture& capture, const std::string& folder, std::string& error)
{
    std::vector<std::filesystem::path> missing;
    std::error_code failure;
    for (std::filesystem::path at = std::filesystem::absolute(folder, failure); !failure && !at.empty();
         at = at.parent_path()) {
        if (std::filesystem::exists(at, failure) || at == at.parent_path()) break;
        missing.push_back(at);
    }
    for (auto at = missing.rbegin(); at != missing.rend() && !failure; ++at) {
        if (std::filesystem::create_directory(*at, failure)) capture.made_folders.push_back(at->string());
    }
    if (!failure && !std::filesystem::is_directory(folder, failure)) {
        failure = std::make_error_code(std::errc::not_a_directory);
    }
    if (failure) error = "cannot create the folder " + folder + ": " + failure.message();
    return !failure;
}

bool open_outputs(Capture& capture, std::string& error)
{
    const Options& options = capture.options;
    if (!options.trace.empty()) {
        if (!output_create(capture.trace, options.trace, error)) return false;
        std::fputs("frame,time_s,state,fade_level,song_ms,audio_frames,picture\n", capture.trace.file);
    }
    if (!options.png_dir.empty() && !make_folder(capture, options.png_dir, error)) return false;
    switch (options.out_kind) {
    case OutKind::MP4:
        return mp4_open(capture.mp4, options.out, 400, 300, options.scale, options.fps, MIX_RATE, error);
    case OutKind::Y4M:
        return y4m_open(capture.y4m, options.out, 400, 300, options.scale, options.fps, error) &&
               wav_open(capture.wav, wav_beside(options.out), MIX_RATE, error);
    case OutKind::WAV:
        return wav_open(capture.wav, options.out, MIX_RATE, error);
    case OutKind::NONE:
        return true;
    }
    return true;
}

// Puts the outputs in place: the trace whenever keep_trace is set (it tells how a failed run ended),
// the pictures and the sound only with keep_media (the show ran and every write succeeded). What is
// not kept is removed if this run made it, and everything else is left as it was. The outputs are
// all completed under their temporary names before the first is put in place.
bool close_outputs(Capture& capture, bool keep_trace, bool keep_media, std::string& error)
{
    std::string failure;
    capture.interrupted = capture.interrupted || stop_signal;
    keep_trace = keep_trace && !capture.interrupted;
    bool ok = keep_trace ? output_close(capture.trace, failure) : (output_discard(capture.trace), true);
    keep_media = keep_media && ok;
    ok = mp4_finish(capture.mp4, keep_media, failure) && ok;
    ok = y4m_finish(capture.y4m, keep_media && ok, failure) && ok;
    ok = wav_finish(capture.wav, keep_media && ok, failure) && ok;
    // A signal while ffmpeg was finishing still counts.
    capture.interrupted = capture.interrupted || stop_signal;
    keep_media = keep_media && ok && !capture.interrupted;
    keep_trace = keep_trace && !capture.interrupted;
    std::vector<OutputFile*> media{&capture.mp4.result, &capture.y4m.output, &capture.wav.output};
    for (PngShot& shot : capture.shots) media.push_back(&shot.png);
    for (OutputFile* output : media) {
        if (keep_media && ok) ok = output_commit(*output, failure);
        else output_discard(*output);
    }
    if (keep_trace && ok) ok = output_commit(capture.trace, failure);
    else output_discard(capture.trace);
    if (!keep_media) {
        for (auto folder = capture.made_folders.rbegin(); folder != capture.made_folders.rend(); ++folder) {
            std::error_code ignored;
            std::filesystem::remove(*folder, ignored);  // only while empty
        }
    }
    if (!ok && error.empty()) error = failure;
    return ok;
}

// The closing trace line: the exit code and what the shutdown left behind.
void write_summary(Capture& capture, int32_t code)
{
    const HeadlessVideoLog* log = headless_video_log();
    std::string box;
    if (log->box_count > 0) {
        for (const char* c = log->boxes[0].text; *c; ++c) box += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    }
    std::fprintf(capture.trace.file,
                 "end,exit=%d,frames=%u,audio_open=%d,audio_playing=%d,cursor_count=%d,display_devices=%d,"
                 "display_surfaces=%d,windows_alive=%d,message_boxes=%d,box_caption=%s,box_text=%s\n",
                 code, capture.frames, headless_audio_is_open() ? 1 : 0, headless_audio_is_playing() ? 1 : 0,
                 log->cursor_count, log->devices_alive, log->surfaces_alive,
                 log->windows_created - log->windows_destroyed, log->box_count,
                 log->box_count > 0 ? log->boxes[0].caption : "", box.c_str());
}

// A rough length of the run, for the progress bar.
double expected_seconds(const Options& options)
{
    double end = options.escapes.empty() ? -1 : options.escapes[0] + FADE_OUT_AND_CREDITS_MS / SONG_CLOCK_PACE / 1000;
    if (options.escapes.size() > 1) end = options.escapes[1];
    if (options.close >= 0) end = end < 0 ? options.close : std::min(end, options.close);
    if (options.seconds > 0) end = end < 0 ? options.seconds : std::min(end, options.seconds);
    return std::max(end, 1.0);
}

constexpr int INTERRUPTED_EXIT = 130;

int report_interrupted(Capture& capture)
{
    if (capture.progress && capture.frames > 0) std::fputc('\n', stderr);
    if (stop_signal == SIGINT || stop_signal == 0)
        std::fprintf(stderr, "intro-capture: interrupted; nothing was written\n");
    else
        std::fprintf(stderr, "intro-capture: interrupted by a signal (%s); nothing was written\n",
                     strsignal(stop_signal));
    return INTERRUPTED_EXIT;
}

}  // namespace

int main(int argc, char** argv)
{
    Capture capture;
    capture.options = parse_options(argc, argv);
    const Options& options = capture.options;
    capture.shots = plan_shots(options);
    refuse_shared_files(planned_files(options, capture.shots));
    if (options.seconds > 0) capture.cap_frames = std::max(1u, frame_at_or_after(options.seconds, options.fps));
    capture.progress = !options.quiet && stderr_is_terminal();
    capture.expected_seconds = expected_seconds(options);

    // Past the file-size limit a write fails (and is reported) instead of the process dying.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal, on_interrupt);
    std::signal(SIGXFSZ, SIG_IGN);
    std::string error;
    if (!open_outputs(capture, error)) {
        close_outputs(capture, false, false, error);
        if (capture.interrupted) return report_interrupted(capture);
        std::fprintf(stderr, "intro-capture: %s\n", error.c_str());
        return 1;
    }
    headless_set_frame_sink(on_frame, &capture);
    for (double t : options.escapes) headless_script_key_down(frame_at_or_after(t, options.fps), VK_ESCAPE, 0);
    if (options.close >= 0) headless_script_close(frame_at_or_after(options.close, options.fps));
    headless_fail_display_step(options.fail_display);
    headless_audio_fail_open(options.fail_sound);
    if (!options.kit.empty()) use_kit_file(options.kit.c_str());

    int32_t code = intro_main(platform_instance(), nullptr, "", SW_SHOWDEFAULT);

    if (capture.progress && capture.frames > 0 && !stop_signal) show_progress(capture, true);
    if (capture.trace.file) write_summary(capture, code);
    bool started = capture.frames > 0;
    // A still the show ended before makes the run a failure: nothing of it is put in place.
    if (started && code == 0 && capture.error.empty() && capture.next_shot < capture.shots.size()) {
        char ended[64];
        std::snprintf(ended, sizeof ended, "%.3f s", static_cast<double>(capture.frames) / options.fps);
        capture.error = std::string("the show ended at ") + ended + ", before the frame for " +
                        capture.shots[capture.next_shot].path + "; nothing was written";
    }
    bool kept = close_outputs(capture, true, started && capture.error.empty(), capture.error);
    if (capture.interrupted) return report_interrupted(capture);
    if (!kept || !capture.error.empty()) {
        std::fprintf(stderr, "intro-capture: %s\n", capture.error.c_str());
        return 1;
    }
    if (code != 0) {
        std::fprintf(stderr, "intro-capture: the show's start-up failed (exit code %d)\n", code);
        return code;
    }
    double seconds = static_cast<double>(capture.frames) / options.fps;
    if (!options.quiet) {
        std::string wrote = options.out;
        if (options.out_kind == OutKind::Y4M) wrote += " and " + wav_beside(options.out);
        auto add = [&wrote](const std::string& what) { wrote += (wrote.empty() ? "" : ", ") + what; };
        if (!options.png_dir.empty()) add(std::to_string(capture.shots.size()) + " PNG in " + options.png_dir);
        if (!options.trace.empty()) add(options.trace);
        std::fprintf(stderr, "intro-capture: %u frames, %.3f s: wrote %s\n", capture.frames, seconds, wrote.c_str());
    }
    return 0;
}
