// xm2wav.cpp -- renders an XM module to a 16-bit stereo WAV file through the intro's own player:
// the same loaders, playback modes, mixer and render, in the blocks the audio output mixes, offline,
// in any playback mode that plays the module's format (its own tracker's by default).
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "music/load.h"
#include "music/it_song.h"
#include "music/load_formats.h"
#include "music/module_kinds.h"
#include "music/playback_it.h"
#include "music/playback.h"
#include "music/playback_ft2.h"
#include "music/render.h"
#include "music/song.h"
#include "music/xm_commands.h"
#include "platform/terminal.h"
#include "common/module_commands.h"
#include "common/module_file.h"
#include "common/wav_file.h"

namespace {

constexpr const char* USAGE =
    "usage: xm2wav [options] INPUT OUTPUT.wav\n"
    "       xm2wav --info INPUT\n"
    "\n"
    "Renders a module (XM, MOD, S3M or IT) to a 16-bit stereo PCM WAV file with the intro's player; the\n"
    "samples are exactly those the intro sends to the sound device when it plays in the same mode.\n"
    "\n"
    "playback modes (each module plays in its own format's mode unless --playback says otherwise):\n"
    "  ft2          FastTracker 2's behaviour for everything an XM file can say: every effect, the\n"
    "               whole volume column, envelopes, fade-out, auto-vibrato, with FT2's volume ramps,\n"
    "               16.16 mixing step, Amiga table, finetune rule and volume in 255ths (XM's mode;\n"
    "               plays MODs as FastTracker 2 does). Measured against FastTracker 2.09's own WAV\n"
    "               render over the first 60 s (null test, at the best gain and lag): on real songs a\n"
    "               median of -58 dB is left of it (openmpt123: -16)\n"
    "  pt2          ProTracker's behaviour for MOD: Amiga periods and their limits, 7-bit volume,\n"
    "               ProTracker's effects and quirks (MOD's mode)\n"
    "  st3          Scream Tracker 3's behaviour for S3M: shared effect memory, its volume slides,\n"
    "               period limits, stereo and mono (S3M's mode)\n"
    "  it           Impulse Tracker's behaviour for IT: new note actions and duplicate checks,\n"
    "               envelopes with carry, fade-out, auto-vibrato, the volume column and every effect\n"
    "               but the resonant filters and MIDI macros (IT's mode)\n"
    "  intro        the intro's own engine, the effect subset the intro plays by default: arpeggio,\n"
    "               tone portamento, vibrato, panning, sample offset, volume slide, note cut and\n"
    "               delay, key off and the volume column; speed, BPM and global volume stay fixed\n"
    "               (XM and MOD)\n"
    "\n"
    "options:\n"
    "  --playback M ft2, pt2, st3, it or intro (default: the module's own)\n"
    "  --seconds S  render S seconds (default: one pass of the song, at most 20 minutes; in ft2 the\n"
    "               pass ends where FastTracker 2 would come back to a row it has played in the\n"
    "               same state, following jumps, breaks and pattern loops; in intro where the order\n"
    "               position wraps back)\n"
    "  --rate HZ    output rate, 8000 to 192000 (default 44100)\n"
    "  --ft2-level  in ft2, FastTracker 2's own level (its WAV render's at amplification 4, 9.07 dB\n"
    "               below the default, which is the intro's): loud songs clip only where FT2 clips\n"
    "  --info       print what the module holds, which of its commands the chosen mode ignores\n"
    "               and which each other mode that plays its format would ignore\n"
    "  -q           no progress bar\n"
    "  --help       this text\n";

constexpr int32_t MIN_RATE = 8000;
constexpr int32_t MAX_RATE = 192000;
constexpr int64_t ONE_PASS_LIMIT_SECONDS = 20 * 60;
// The most frames a WAV file's 32-bit sizes can count.
constexpr double WAV_FRAMES_LIMIT = (0xFFFFFFFFll - 36) / 4;

struct Options {
    std::string input;
    std::string output;
    double seconds = -1;
    int32_t rate = 44100;
    bool info = false;
    bool quiet = false;
    bool ft2_level = false;
    const Playback* playback = nullptr;  // none: the module format's own
};

void fail(const std::string& message)
{
    std::fprintf(stderr, "xm2wav: %s\n", message.c_str());
}

// Succeeds only if strtod uses up the whole text without a range error: '10s' and an empty
// argument fail. 'nan' and 'inf' do pass, so the caller has to check the range.
bool parse_number(const char* text, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0;
}

// 0: run, 1: stop with success (help), 2: bad usage (already reported).
int parse_options(int argc, char** argv, Options& options)
{
    std::vector<std::string> positional;
    std::string seconds_text;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 1;
        }
        if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--info") {
            options.info = true;
        } else if (arg == "--ft2-level") {
            options.ft2_level = true;
        } else if (arg == "--playback") {
            if (i + 1 >= argc) {
                fail(arg + " needs a value: ft2, pt2, st3, it or intro (see --help)");
                return 2;
            }
            const char* text = argv[++i];
            options.playback = find_playback(text);
            if (!options.playback) {
                fail(std::string("--playback must be ft2, pt2, st3, it or intro: '") + text + "'");
                return 2;
            }
        } else if (arg == "--seconds" || arg == "--rate") {
            if (i + 1 >= argc) {
                fail(arg + " needs a value (see --help)");
                return 2;
            }
            double value;
            const char* text = argv[++i];
            if (!parse_number(text, value)) {
                fail(arg + ": not a number: '" + text + "'");
                return 2;
            }
            if (arg == "--seconds") {
                if (!(value > 0)) {
                    fail(std::string("--seconds must be a positive number: '") + text + "'");
                    return 2;
                }
                options.seconds = value;
                seconds_text = text;
            } else {
                // The range first: converting nan, inf or 1e10 to an integer is undefined.
                if (!(value >= MIN_RATE && value <= MAX_RATE) || value != std::floor(value)) {
                    fail(std::string("--rate must be a whole number from 8000 to 192000: '") + text + "'");
                    return 2;
                }
                options.rate = static_cast<int32_t>(value);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            fail("unknown option '" + arg + "' (see --help)");
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    if (options.seconds > 0 && !options.info && options.seconds * options.rate + 0.5 > WAV_FRAMES_LIMIT) {
        char most[32];
        std::snprintf(most, sizeof(most), "%.0f", std::floor(WAV_FRAMES_LIMIT / options.rate));
        fail("--seconds " + seconds_text + " is too long for a WAV file: at most " + most + " s at " +
             std::to_string(options.rate) + " Hz (4 GiB of samples)");
        return 2;
    }
    if (options.ft2_level && options.playback != nullptr && options.playback != &PLAYBACK_FT2) {
        fail("--ft2-level is for the ft2 playback (see --help)");
        return 2;
    }
    size_t wanted = options.info ? 1 : 2;
    if (positional.size() != wanted) {
        fail(options.info ? "--info takes one input file (see --help)"
                          : "expected an input and an output file (see --help)");
        return 2;
    }
    options.input = positional[0];
    if (!options.info)
        options.output = positional[1];
    return 0;
}

// One pass of the song: the frame at which the mode says the pass is over (or, without such a rule,
// where the order position first wraps back).
struct PassWatch {
    int64_t frames_before_tick;  // frames mixed before the tick being run
    int32_t tick_frames;  // frames of the previous tick
    // Set once a tick that begins a row has run; until then the fallback rule in watched_tick
    // cannot report a wrap.
    bool started;
    int64_t wrap_frame;  // -1 until the wrap is seen
};

// Shared state, because watched_tick is handed nothing but the song. render resets it before each
// one-pass run.
PassWatch pass;

// The mode's tick, watching each new row: the intro's engine only moves forward, except where the
// song wraps; the ft2 mode says itself when a row comes back in the same state.
void watched_tick(Song* song)
{
    // Adding the previous tick's length gives the frame at which the tick about to run begins:
    // with ticks of 882 frames, the third begins at 1764.
    pass.frames_before_tick += pass.tick_frames;
    // The position is noted before the mode's tick runs, since that call can move it and the
    // comparison below needs both values.
    bool row_start = song->tick == 0;
    int32_t order = song->order;
    int32_t row = song->row;
    const Playback* playback = song->playback;
    playback->tick(song);
    // Without a pass_ended rule, a row start that does not move forward is the wrap. Going from
    // order 5 to order 2 counts, and so does row 63 to row 0 within a one-order song; the equal
    // case covers a pattern of a single row.
    bool ended = playback->pass_ended
                     ? playback->pass_ended(song)
                     : row_start && pass.started && (song->order < order || (song->order == order && song->row <= row));
    // Only the first end is kept: further ticks may run before render looks at it, and they must
    // not move it.
    if (ended && pass.wrap_frame < 0)
        pass.wrap_frame = pass.frames_before_tick;
    if (row_start)
        pass.started = true;
    // Read after the tick, so that a new tick length set by it is the one counted at the next
    // call.
    pass.tick_frames = song->samples_per_tick;
}

// The module's name from its header bytes (an XM's at offsets 17 to 36, an S3M's 0 to 27, a
// MOD's 0 to 19), printable characters only.
std::string module_name(const std::vector<uint8_t>& bytes)
{
    size_t first = 0;
    size_t end = 20;
    if (bytes.size() >= 17 && std::memcmp(bytes.data(), "Extended Module: ", 17) == 0) {
        first = 17;
        end = 37;
    } else if (probe_s3m(bytes.data(), bytes.size())) {
        end = 28;
    } else if (probe_it(bytes.data(), bytes.size())) {
        first = 4;
        end = 30;
    }
    std::string name;
    for (size_t i = first; i < end && i < bytes.size() && bytes[i] != 0; i++)
        name += bytes[i] >= 32 && bytes[i] < 127 ? static_cast<char>(bytes[i]) : '?';
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

void report_left_out(const char* what, int64_t count, void*)
{
    std::printf("  %s: %lld\n", what, static_cast<long long>(count));
}

// An IT module's layout and what the it mode leaves out of it.
void print_it_info(const std::string& name, const Song* song, const Playback* playback)
{
    const ItModule* it = it_module(song);
    int32_t samples = 0;
    for (int32_t i = 0; i < it->num_samples; i++)
        samples += it->samples[i].main.data != nullptr ? 1 : 0;
    std::printf("name:            %s\n", name.c_str());
    std::printf("format:          IT (Impulse Tracker module)\n");
    std::printf("tracker:         %s\n", song->tracker_name);
    std::printf("channels:        %d\n", song->num_channels);
    std::printf("song length:     %d orders\n", song->song_length);
    std::printf("patterns:        %d\n", song->num_pattern_slots);
    std::printf("instruments:     %d%s\n", it->num_instruments,
                (it->flags & IT_USE_INSTRUMENTS) ? "" : " (sample mode: not used)");
    std::printf("samples:         %d\n", samples);
    std::printf("tempo:           %d ticks per row\n", song->default_speed);
    std::printf("BPM:             %d\n", song->default_bpm);
    std::printf("frequency table: %s\n", song->flags & SONG_LINEAR_FREQUENCY ? "linear" : "Amiga");
    std::printf("playback:        %s\n", playback->name);
    if (it_left_out(song, [](const char*, int64_t, void*) {}, nullptr) == 0) {
        std::printf("left out:        nothing\n");
        return;
    }
    std::printf("left out:\n");
    it_left_out(song, report_left_out, nullptr);
}

// The effect-column commands the mode does not carry out, with their cells, under the heading.
void print_ignored(const char* heading, const Song* song, const Playback* mode)
{
    const std::map<int32_t, int64_t> ignored = commands_left_out(song, mode);
    if (ignored.empty()) {
        std::printf("%-16s none\n", heading);
        return;
    }
    std::printf("%s\n", heading);
    for (const auto& [key, count] : ignored)
        std::printf("  %s: %lld cells\n", command_name(key).c_str(), static_cast<long long>(count));
}

// What each other mode that plays the song's format would ignore, so that the choice of a mode can
// be made from one look; a format with one mode says so.
void print_other_modes(const Song* song, const Playback* playback)
{
    bool any = false;
    for (int32_t i = 0; i < playback_mode_count(); i++) {
        const Playback* other = playback_mode(i);
        if (other == playback || (other->formats & format_bit(song->format)) == 0) continue;
        print_ignored((std::string("ignored in ") + other->name + ":").c_str(), song, other);
        any = true;
    }
    if (!any) std::printf("other modes:     none (only %s plays %s)\n", playback->name, format_name(song->format));
}

void print_info(const std::string& name, const Song* song, const Playback* playback)
{
    if (song->format == FORMAT_IT) {
        print_it_info(name, song, playback);
        print_other_modes(song, playback);
        return;
    }
    int32_t samples = 0;
    for (int32_t i = 0; i < song->num_instruments; i++)
        samples += song->instruments[i].num_samples;
    std::printf("name:            %s\n", name.c_str());
    std::printf("format:          %s\n", format_name(song->format));
    std::printf("tracker:         %s\n", song->tracker_name[0] ? song->tracker_name : "unknown");
    std::printf("channels:        %d\n", song->num_channels);
    std::printf("song length:     %d orders (restart at %d)\n", song->song_length, song->restart_position);
    std::printf("patterns:        %d\n", song->num_pattern_slots);
    std::printf("instruments:     %d\n", song->num_instruments);
    std::printf("samples:         %d\n", samples);
    std::printf("tempo:           %d ticks per row\n", song->default_speed);
    std::printf("BPM:             %d\n", song->default_bpm);
    if (song->format == FORMAT_XM)
        std::printf("frequency table: %s\n", song->flags & SONG_LINEAR_FREQUENCY ? "linear" : "Amiga");
    if (song->format == FORMAT_S3M) {
        std::printf("stereo:          %s\n", song->master_volume & 128 ? "yes" : "no (mono)");
        int32_t muted = 0;
        for (int32_t c = 0; c < song->num_channels; c++)
            muted += (song->channel_muted >> c) & 1;
        if (muted > 0)
            std::printf("muted channels:  %d (switched off in the file, not played)\n", muted);
    }
    std::printf("playback:        %s\n", playback->name);
    if (song->left_out & LEFT_OUT_ADLIB)
        std::printf("left out:        AdLib (FM) instruments and channels, which stay silent\n");
    if (song->left_out & LEFT_OUT_STEREO_SAMPLES)
        std::printf("left out:        the right channel of stereo samples (their left one plays)\n");
    print_ignored("ignored effects:", song, playback);
    print_other_modes(song, playback);
}

// The signal that asked the render to stop: Ctrl-C, a termination, the terminal hanging up or a
// broken pipe; 0 for none.
volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int signal)
{
    interrupted = signal;
}

// The stop signals end the render as Ctrl-C does; past the file-size limit the write fails
// instead of the process dying, and that failure is reported.
void catch_stop_signals()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        std::signal(signal, on_interrupt);
    std::signal(SIGXFSZ, SIG_IGN);
}

std::string interruption()
{
    return interrupted == SIGINT ? std::string("interrupted")
                                 : std::string("interrupted by a signal (") + strsignal(interrupted) + ")";
}

// A bar on standard error, redrawn when the whole percentage changes.
struct Progress {
    bool shown;
    int32_t percent;  // last drawn; -1 before the first
};

void progress_update(Progress& progress, double fraction)
{
    if (!progress.shown)
        return;
    int32_t percent = static_cast<int32_t>(fraction * 100);
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (percent == progress.percent)
        return;
    progress.percent = percent;
    char bar[41];
    // Each of the 40 places stands for 2.5 percent, rounded down: 50% draws 20 marks and 99% draws
    // 39.
    for (int32_t i = 0; i < 40; i++)
        bar[i] = i < percent * 40 / 100 ? '#' : '.';
    bar[40] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
    std::fflush(stderr);
}

void progress_finish(Progress& progress)
{
    // The line is ended only if a bar was drawn; the reset to -1 then makes a second call print
    // nothing.
    if (progress.shown && progress.percent >= 0)
        std::fputs("\n", stderr);
    progress.percent = -1;
}

// How far one pass has come: the order position, with the row as its fraction.
double pass_fraction(const Song* song)
{
    if (song->song_length <= 0)
        return 0;
    double row_part = 0;
    // The row adds its part only when the order is within 0 to 255 and names an existing pattern
    // that has rows; otherwise the order alone counts.
    if (song->order >= 0 && song->order < 256) {
        int32_t pattern = song->orders[song->order];
        if (pattern < song->num_pattern_slots && song->patterns[pattern].rows > 0)
            row_part = static_cast<double>(song->row) / song->patterns[pattern].rows;
    }
    // Order 3 at row 32 of 64 in a song of 10 orders gives 3.5 / 10 = 0.35. The value follows the
    // position, so a jump backwards makes the bar shrink.
    return (song->order + row_part) / song->song_length;
}

// Mixes the song into the open file after its header; false with message set on a failure.
bool render(Song* song, const Options& options, std::FILE* file, int64_t& frames_written, std::string& message,
            const std::string& write_error)
{
    int64_t rate = options.rate;
    bool one_pass = options.seconds < 0;
    int64_t limit = one_pass ? ONE_PASS_LIMIT_SECONDS * rate : static_cast<int64_t>(options.seconds * rate + 0.5);
    if (limit < 1)
        limit = 1;
    if (!render_start(song)) {
        message = "no playback mode";
        return false;
    }
    if (one_pass) {
        pass = PassWatch{0, 0, false, -1};
        song->tick_fn = watched_tick;
    }
    // Block by block as the audio output mixes, so that the samples are the device's.
    const int32_t block_frames = render_block_frames(options.rate);
    std::vector<int16_t> pcm(static_cast<size_t>(block_frames) * 2);
    std::vector<float> mix(static_cast<size_t>(block_frames) * 2 + 4);
    float* mix_block = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(mix.data()) + 15) & ~uintptr_t{15});
    std::vector<uint8_t> bytes(static_cast<size_t>(block_frames) * 4);
    Progress progress{!options.quiet && stderr_is_terminal(), -1};
    frames_written = 0;
    while (frames_written < limit) {
        if (interrupted) {
            progress_finish(progress);
            message = interruption();
            return false;
        }
        render(song, pcm.data(), mix_block, block_frames);
        if (one_pass && pass.wrap_frame >= 0 && pass.wrap_frame < limit)
            limit = pass.wrap_frame;
        int64_t frames = limit - frames_written;
        if (frames > block_frames)
            frames = block_frames;
        put_samples(bytes.data(), pcm.data(), static_cast<size_t>(frames) * 2);
        if (std::fwrite(bytes.data(), 4, static_cast<size_t>(frames), file) != static_cast<size_t>(frames)) {
            progress_finish(progress);
            message = write_error + std::strerror(errno);
            return false;
        }
        frames_written += frames;
        progress_update(progress, one_pass ? pass_fraction(song) : static_cast<double>(frames_written) / limit);
    }
    progress_finish(progress);
    return true;
}

// Creates a temporary file beside the output that did not exist before (opened exclusively, so
// that no file already there is ever written): out.part, else out.part1, out.part2, ...
std::FILE* create_temporary(const std::string& output, std::string& name, int& error)
{
    // With all 100 names taken, error stays EEXIST and name holds the last one tried, which is
    // what write_wav reports.
    for (int k = 0; k < 100; k++) {
        name = output + ".part" + (k == 0 ? "" : std::to_string(k));
        // The 'x' makes fopen fail if the name exists, so the test and the creation are one step.
        std::FILE* file = std::fopen(name.c_str(), "wbx");
        if (file)
            return file;
        error = errno;
        // Only a taken name is worth another try; other errors are reported at once.
        if (error != EEXIST)
            return nullptr;
    }
    return nullptr;
}

// Writes the WAV through a temporary file next to the output, renamed into place when complete;
// each failure names the file it happened to.
int write_wav(Song* song, const Options& options)
{
    std::string partial;
    int error = 0;
    catch_stop_signals();  // before the temporary file exists, so that no signal leaves it behind
    std::FILE* file = create_temporary(options.output, partial, error);
    if (!file) {
        fail("cannot write '" + options.output + "': cannot create the temporary file '" + partial +
             "' beside it: " + std::strerror(error));
        return 1;
    }
    const std::string write_error =
        "cannot write the temporary file '" + partial + "' (for '" + options.output + "'): ";
    uint8_t header[WAV_HEADER_BYTES];
    wav_header(header, options.rate, 0);
    std::string message;
    int64_t frames = 0;
    bool ok = std::fwrite(header, 1, sizeof(header), file) == sizeof(header);
    if (!ok)
        message = write_error + std::strerror(errno);
    ok = ok && render(song, options, file, frames, message, write_error);
    if (ok) {
        wav_header(header, options.rate, static_cast<uint32_t>(frames * 4));
        ok = std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof(header), file) == sizeof(header) &&
             std::fflush(file) == 0;
        if (!ok)
            message = write_error + std::strerror(errno);
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        message = write_error + std::strerror(errno);
    }
    if (ok && interrupted) {
        ok = false;
        message = interruption();
    }
    if (ok && std::rename(partial.c_str(), options.output.c_str()) != 0) {
        ok = false;
        message = "cannot write '" + options.output + "': cannot rename the finished '" + partial +
                  "' to it: " + std::strerror(errno);
    }
    if (!ok) {
        std::remove(partial.c_str());
        fail(message);
        return 1;
    }
    if (!options.quiet)
        std::fprintf(stderr, "xm2wav: wrote '%s': %.2f s at %d Hz\n", options.output.c_str(),
                     static_cast<double>(frames) / options.rate, options.rate);
    return 0;
}

// Refuses an output that would destroy the input or cannot be a file: the same file under any name
// or link (compared by identity, not by name), a folder, or a device, pipe or socket (which the
// finished WAV would be renamed over: /dev/stdout itself, as root). 0 when the output is fine.
int check_output(const Options& options)
{
    namespace fs = std::filesystem;
    // If the path cannot be examined, exists returns false and the check passes, leaving write_wav
    // to report any failure to create the file.
    std::error_code error;
    if (!fs::exists(options.output, error))
        return 0;
    if (fs::equivalent(options.input, options.output, error)) {
        fail("'" + options.output + "' is the input module itself; refusing to overwrite it with the WAV");
        return 2;
    }
    const fs::file_status status = fs::status(options.output, error);
    if (fs::is_directory(status)) {
        fail("cannot write '" + options.output + "': it is a directory");
        return 2;
    }
    if (!error && !fs::is_regular_file(status)) {
        fail("cannot write '" + options.output + "': not a regular file (a device, pipe or socket)");
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    int parsed = parse_options(argc, argv, options);
    if (parsed != 0)
        return parsed == 1 ? 0 : 2;
    std::string message;
    std::vector<uint8_t> module;
    if (!read_module_file(options.input, module, message)) {
        fail(message);
        return 1;
    }
    if (!options.info) {
        if (int refused = check_output(options))
            return refused;
    }
    render_set_up(options.rate);
    const std::string name = module_name(module);
    SongLoadError error = SONG_LOAD_OK;
    Song* song = load_song(module.data(), static_cast<int32_t>(module.size()), &error);
    std::vector<uint8_t>().swap(module);  // the song holds all it needs
    if (!song) {
        fail("'" + options.input + "': " + song_load_error_text(error));
        return 1;
    }
    const Playback* playback = options.playback ? options.playback : format_playback(song->format);
    if ((playback->formats & format_bit(song->format)) == 0) {
        fail(std::string("--playback ") + playback->name + " does not play " + format_name(song->format) +
             " modules (modes that do: " + playback_names(song->format) + ")");
        free_song(song);
        return 2;
    }
    if (options.ft2_level && playback != &PLAYBACK_FT2) {
        fail("--ft2-level is for the ft2 playback (see --help)");
        free_song(song);
        return 2;
    }
    song_use_playback(song, playback);
    ft2_use_level(options.ft2_level);
    int result = 0;
    if (options.info)
        print_info(name, song, playback);
    else
        result = write_wav(song, options);
    free_song(song);
    return result;
}
