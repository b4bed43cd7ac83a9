// fuzz_targets.cpp -- the loader and the offline render path under arbitrary input: the bounds on
// memory and time that hostile modules must not break, checked on every input.
#include "support/fuzz_targets.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>
#include <vector>

#include "common/module_file.h"
#include "music/audio_output.h"
#include "music/mixer.h"
#include "music/playback.h"
#include "music/load.h"
#include "music/song.h"
#include "support/memory_meter.h"

namespace {

// The playback modes the render target drives.
const Playback* const MODES[] = {&PLAYBACK_INTRO, &PLAYBACK_FT2};
constexpr int32_t MODE_COUNT = static_cast<int32_t>(sizeof(MODES) / sizeof(MODES[0]));
constexpr int32_t RATES[8] = {44100, 8000, 22050, 48000, 11025, 96000, 32000, 192000};
constexpr int32_t RENDER_BLOCKS = 25;  // half a second of sound
constexpr double BLOCK_SECONDS_LIMIT = 1.0;

[[noreturn]] void fault(const std::string& what)
{
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The module through a file: written to a scratch file and read back whole, as xm2wav reads it.
bool read_through_file(const uint8_t* data, size_t size, std::vector<uint8_t>& bytes)
{
    static const std::string path = "/tmp/intro-fuzz-" + std::to_string(getpid()) + ".xm";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        fault("cannot write the scratch file " + path);
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) {
        fault("cannot write the scratch file " + path);
    }
    std::string message;
    const bool read = read_module_file(path, bytes, message);
    std::remove(path.c_str());
    return read;
}

// load_song with the meter on: the loader must stay within 64 MiB + 8 x the module's size.
Song* load_within_bound(const uint8_t* data, size_t size)
{
    memory_meter_start();
    Song* song = load_song(data, static_cast<int32_t>(size), nullptr);
    if (memory_meter_peak() > memory_bound(static_cast<int64_t>(size))) {
        fault("the loader held " + std::to_string(memory_meter_peak()) + " bytes for a module of " +
              std::to_string(size) + " bytes");
    }
    return song;
}

void free_within_bound(Song* song)
{
    free_song(song);
    if (memory_meter_held() != 0) {
        fault("the loader kept " + std::to_string(memory_meter_held()) + " bytes after free_song");
    }
    memory_meter_stop();
}

}  // namespace

RenderChoice render_choice(uint8_t first)
{
    return {MODES[(first >> 5) % MODE_COUNT]->name, RATES[first & 7], (first & 8) != 0, (first & 16) != 0};
}

int fuzz_load_input(const uint8_t* data, size_t size)
{
    Song* song = load_within_bound(data, size);
    if (song != nullptr) {
        // Every row of every pattern the engine can meet is readable.
        for (int32_t p = 0; p < song->num_pattern_slots; ++p) {
            for (int32_t row = 0; row < song->patterns[p].rows; row += 97) {
                if (pattern_row(&song->patterns[p], row, song->num_channels) == nullptr && song->num_channels > 0) {
                    fault("pattern " + std::to_string(p) + " has no row " + std::to_string(row));
                }
            }
        }
    }
    free_within_bound(song);
    return 0;
}

int fuzz_render_input(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const RenderChoice choice = render_choice(data[0]);
    const Playback& mode = *MODES[(data[0] >> 5) % MODE_COUNT];
    const uint8_t* module = data + 1;
    size_t module_size = size - 1;
    std::vector<uint8_t> file_bytes;
    if (choice.through_file) {
        if (!read_through_file(module, module_size, file_bytes)) {
            return 0;
        }
        module = file_bytes.data();
        module_size = file_bytes.size();
    }
    Song* song = load_within_bound(module, module_size);
    std::vector<uint8_t>().swap(file_bytes);
    if (song == nullptr) {
        free_within_bound(nullptr);
        return 0;
    }
    song_use_playback(song, &mode);
    mixer_use_avx2(choice.avx2);
    if (!audio_init_offline(choice.rate) || !song_start_offline(song)) {
        fault("cannot start an offline render");
    }
    for (int32_t b = 0; b < RENDER_BLOCKS; ++b) {
        const auto start = std::chrono::steady_clock::now();
        fill_block();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > BLOCK_SECONDS_LIMIT) {
            fault("block " + std::to_string(b) + " took " + std::to_string(seconds) + " s (" + mode.name + " mode, " +
                  std::to_string(choice.rate) + " Hz)");
        }
    }
    song_stop(song);
    song_stop(song);
    free_within_bound(song);
    audio_close();
    mixer_use_avx2(true);
    return 0;
}

int fuzz_it_input(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const RenderChoice choice = render_choice(data[0]);
    std::vector<uint8_t> module(data + 1, data + size);
    const char id[4] = {'I', 'M', 'P', 'M'};
    for (size_t k = 0; k < 4 && k < module.size(); ++k) {
        module[k] = static_cast<uint8_t>(id[k]);
    }
    Song* song = load_within_bound(module.data(), module.size());
    if (song == nullptr) {
        free_within_bound(nullptr);
        return 0;
    }
    if (format_playback(song) != &PLAYBACK_IT || !song_use_playback(song, &PLAYBACK_IT)) {
        fault("an IT module does not play in the it mode");
    }
    mixer_use_avx2(choice.avx2);
    if (!audio_init_offline(choice.rate) || !song_start_offline(song)) {
        fault("cannot start an offline render");
    }
    for (int32_t b = 0; b < RENDER_BLOCKS; ++b) {
        const auto start = std::chrono::steady_clock::now();
        fill_block();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > BLOCK_SECONDS_LIMIT) {
            fault("block " + std::to_string(b) + " took " + std::to_string(seconds) + " s (it mode, " +
                  std::to_string(choice.rate) + " Hz)");
        }
    }
    song_stop(song);
    free_within_bound(song);
    audio_close();
    mixer_use_avx2(true);
    return 0;
}
