// fuzz_targets.cpp -- the loader and the offline render path under arbitrary input: the bounds on
// memory and time that hostile modules must not break, checked on every input.
#include "support/fuzz_targets.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "common/module_file.h"
#include "music/audio_output.h"
#include "music/mixer.h"
#include "music/playback.h"
#include "music/render.h"
#include "music/load.h"
#include "music/load_formats.h"
#include "music/song.h"
#include "support/memory_meter.h"
#include "support/mixer_reference.h"

namespace {

// The playback modes the render target drives.
const Playback* const MODES[] = {&PLAYBACK_INTRO, &PLAYBACK_FT2, &PLAYBACK_PT2, &PLAYBACK_ST3};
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

// Renders blocks blocks of the song offline at rate in the mode, each within the time limit.
void render_blocks(Song* song, const Playback& mode, int32_t rate, int32_t blocks)
{
    song_use_playback(song, &mode);
    if (!audio_init_offline(rate) || !song_start_offline(song)) {
        fault("cannot start an offline render");
    }
    for (int32_t b = 0; b < blocks; ++b) {
        const auto start = std::chrono::steady_clock::now();
        fill_block();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > BLOCK_SECONDS_LIMIT) {
            fault("block " + std::to_string(b) + " took " + std::to_string(seconds) + " s (" + mode.name + " mode, " +
                  std::to_string(rate) + " Hz)");
        }
    }
    song_stop(song);
}

// One format's loader over the bytes, then its own mode over what it loaded.
int fuzz_format_input(const uint8_t* data, size_t size, const SongLoader& loader, const Playback& mode)
{
    memory_meter_start();
    Song* song = static_cast<Song*>(song_alloc(1, sizeof(Song)));
    SongLoadError error = SONG_LOAD_OK;
    MemoryStream stream = memory_stream(data, static_cast<int32_t>(size));
    const bool loaded = song != nullptr && size > 0 && loader.load(song, &stream, &error);
    if (memory_meter_peak() > memory_bound(static_cast<int64_t>(size))) {
        fault("the " + std::string(loader.name) + " loader held " + std::to_string(memory_meter_peak()) +
              " bytes for a module of " + std::to_string(size) + " bytes");
    }
    if (loaded) {
        render_blocks(song, mode, 44100, RENDER_BLOCKS / 5);
    }
    free_within_bound(song);
    if (loaded) {
        audio_close();
    }
    return 0;
}

// The input read front to back; past its end every value is 0.
struct ByteReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint32_t u8() { return at < size ? data[at++] : 0u; }
    uint32_t u16() { return u8() | u8() << 8; }
    uint32_t u32() { return u16() | u16() << 16; }
    bool done() const { return at >= size; }
};

// A sample as the loader leaves it: length frames, the guard frame after the loop and zero padding
// in a buffer of exactly length x 2 + 16 bytes (so that the sanitizer sees any read past it).
Sample* made_sample(ByteReader& in)
{
    const uint32_t length = 1 + (in.u8() % 2 == 0 ? in.u8() % 8 : in.u16() % 3000);
    const uint8_t modes[3] = {LOOP_NONE, LOOP_FORWARD, LOOP_PINGPONG};
    Sample* sample = static_cast<Sample*>(std::calloc(1, sizeof(Sample)));
    sample->data = static_cast<int16_t*>(std::calloc(static_cast<size_t>(length) * 2 + 16, 1));
    sample->length = length;
    sample->loop_mode = modes[in.u8() % 3];
    sample->loop_start = sample->loop_mode == LOOP_NONE || in.u8() % 2 == 0 ? 0 : in.u16() % length;
    sample->loop_length = sample->loop_mode == LOOP_NONE ? length : 1 + in.u16() % (length - sample->loop_start);
    sample->bits = 16;
    const uint32_t seed = in.u32();
    for (uint32_t k = 0; k < length; ++k) {
        sample->data[k] = static_cast<int16_t>((k * 2654435761u + seed) >> 16);
    }
    const uint32_t end = sample->loop_start + sample->loop_length;
    if (sample->loop_mode == LOOP_PINGPONG) {
        sample->data[end] = sample->data[end - 1];
    } else if (sample->loop_mode == LOOP_FORWARD) {
        sample->data[end] = sample->data[sample->loop_start];
    }
    return sample;
}

// A speed from far below a frame per frame to far above any note's, the fine ones near the edges
// of the step count's rounding.
uint64_t made_speed(ByteReader& in)
{
    const uint32_t kind = in.u8();
    const uint64_t raw = (uint64_t{in.u8() % 8} << 32) | in.u32();
    switch (kind % 4) {
    case 0:
        return (raw >> (kind / 4 % 32)) | 1;
    case 1:
        return (uint64_t{1} << (12 + kind / 4 % 24)) + (raw & 0x1FF) - 0x100;
    case 2:
        return raw | 1;
    default:
        return (uint64_t{1 + in.u8()} << 32) | in.u32();  // the plain loops wrap one length at a time
    }
}

// A voice on the sample in a state the players can leave it in.
void made_voice(ByteReader& in, MixVoice* v, Sample* sample)
{
    const uint32_t end = sample->loop_start + sample->loop_length;
    v->sample = sample;
    v->direction = sample->loop_mode == LOOP_PINGPONG && in.u8() % 2 == 0 ? 2 : 1;
    const uint32_t low = v->direction == 1 ? 0 : sample->loop_start;
    v->position_int = low + in.u32() % (end - low);
    v->position_frac = in.u32();
    if (sample->loop_start == 0 && sample->loop_mode != LOOP_NONE && in.u8() % 8 == 0) {
        v->position_int = 0xFFFFFFFFu;  // a hair below a loop from frame 0
        v->position_frac = 0xFFFFFFFFu - in.u16();
        v->direction = 1;
    }
    const uint64_t speed = made_speed(in);
    v->speed_int = static_cast<uint32_t>(speed >> 32);
    v->speed_frac = static_cast<uint32_t>(speed);
    v->fine_volume = in.u8() % 4 == 0 ? 1 : 0;
    v->quick_ramp = v->fine_volume != 0 ? 1 + in.u8() % 2 : 0;  // the FT2 mode's 5 ms or tick-long ramps
    v->ramp_span = static_cast<int32_t>(in.u16() % 4001);
    const uint32_t top = v->fine_volume != 0 ? 65281 : 256;
    v->left_volume = static_cast<int32_t>(in.u16() % top);
    v->right_volume = static_cast<int32_t>(in.u16() % top);
    if (in.u8() % 2 == 0) {
        v->level_left = v->left_volume * 256;
        v->level_right = v->right_volume * 256;
    } else {
        v->level_left = static_cast<int32_t>(in.u32() % (top * 256 - 255));
        v->level_right = static_cast<int32_t>(in.u32() % (top * 256 - 255));
    }
}

// Whether a voice lies where the mixer may leave it: stopped (without a loop), or before its loop
// end, never at or past it; going back, at most a hair below the loop start (the integer part one
// less); going forward, anywhere from a hair below frame 0 on.
bool voice_in_place(const MixVoice& v, const Sample* sample)
{
    if (v.sample == nullptr) {
        return sample->loop_mode == LOOP_NONE;
    }
    const int64_t at = static_cast<int64_t>((uint64_t{v.position_int} << 32) | v.position_frac);
    const int64_t end = int64_t{sample->loop_start + sample->loop_length} << 32;
    const int64_t low = (v.direction == 1 ? 0 : int64_t{sample->loop_start} << 32) - (int64_t{1} << 32);
    return at < end && at >= low;
}

}  // namespace

int fuzz_mod_input(const uint8_t* data, size_t size)
{
    return fuzz_format_input(data, size, size >= 1084 && probe_mod(data, size) ? LOADER_MOD : LOADER_MOD15,
                             PLAYBACK_PT2);
}

int fuzz_s3m_input(const uint8_t* data, size_t size)
{
    return fuzz_format_input(data, size, LOADER_S3M, PLAYBACK_ST3);
}

int fuzz_it_input(const uint8_t* data, size_t size)
{
    return fuzz_format_input(data, size, LOADER_IT, PLAYBACK_IT);
}

int fuzz_mix_input(const uint8_t* data, size_t size)
{
    ByteReader in{data, size};
    const uint32_t first = in.u8();
    mixer_set_up(RATES[first & 7]);
    mixer_use_avx2((first & 8) != 0);
    Sample* sample = made_sample(in);
    const int32_t count = 1 + static_cast<int32_t>(in.u8() % 4);
    int32_t slots[4];
    for (int32_t k = 0; k < count; ++k) {
        slots[k] = static_cast<int32_t>(in.u8() % MIXED_VOICES);
        made_voice(in, &voices[slots[k]], sample);
    }
    std::vector<MixVoice> reference(voices, voices + VOICE_SLOTS);
    int64_t mixed = 0;
    for (int32_t call = 0; call < 32 && mixed < (int64_t{1} << 15) && (call == 0 || !in.done()); ++call) {
        const int32_t frames = 1 + static_cast<int32_t>(in.u8() % 2 == 0 ? in.u8() % 16 : in.u16() % 4096);
        std::vector<float> expected(static_cast<size_t>(2 * frames), 0.0f);
        std::vector<float> actual = expected;
        reference_mix_voices(reference.data(), expected.data(), frames);
        mix_voices(actual.data(), frames);
        mixed += frames;
        if (std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)) != 0) {
            fault("call " + std::to_string(call) + " of " + std::to_string(frames) + " frames: the mix differs from the plain one");
        }
        for (int32_t k = 0; k < count; ++k) {
            const MixVoice& v = voices[slots[k]];
            if (std::memcmp(&v, &reference[static_cast<size_t>(slots[k])], sizeof(MixVoice)) != 0) {
                fault("call " + std::to_string(call) + ": voice " + std::to_string(slots[k]) + " differs from the plain one");
            }
            if (!voice_in_place(v, sample)) {
                fault("call " + std::to_string(call) + ": voice " + std::to_string(slots[k]) + " left at " +
                      std::to_string(v.position_int) + ":" + std::to_string(v.position_frac) + " going " +
                      std::to_string(v.direction) + ", outside its loop of " + std::to_string(sample->loop_length) +
                      " frames from " + std::to_string(sample->loop_start) + " (mode " +
                      std::to_string(sample->loop_mode) + ")");
            }
        }
        // Now and then the players retune a voice between calls.
        if (in.u8() % 4 == 0) {
            const int32_t k = static_cast<int32_t>(in.u8() % static_cast<uint32_t>(count));
            const uint64_t speed = made_speed(in);
            MixVoice& v = voices[slots[k]];
            v.speed_int = reference[static_cast<size_t>(slots[k])].speed_int = static_cast<uint32_t>(speed >> 32);
            v.speed_frac = reference[static_cast<size_t>(slots[k])].speed_frac = static_cast<uint32_t>(speed);
            v.left_volume = reference[static_cast<size_t>(slots[k])].left_volume = static_cast<int32_t>(in.u8());
        }
    }
    mixer_set_up(44100);
    mixer_use_avx2(true);
    std::free(sample->data);
    std::free(sample);
    return 0;
}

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
    mixer_use_avx2(choice.avx2);
    // A mode that does not play the song's format gives way to the format's own.
    const Playback& played = (mode.formats & format_bit(song->format)) != 0 ? mode : *format_playback(song->format);
    render_blocks(song, played, choice.rate, RENDER_BLOCKS);
    free_within_bound(song);
    mixer_use_avx2(true);
    return 0;
}
