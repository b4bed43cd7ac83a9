// load_mod.cpp -- the MOD loader: ProTracker's 31-sample modules with their 4-, 6-, 8- and
// other-channel signatures, and the original 15-sample form, into the song model (one instrument
// per sample, notes from the stored Amiga periods).
#include <cstring>

#include "music/load_formats.h"

namespace {

constexpr size_t HEADER_31 = 1084;  // title, 31 sample headers, orders, signature
constexpr size_t HEADER_15 = 600;  // title, 15 sample headers, orders
constexpr int32_t ROWS = 64;
constexpr int32_t MOD_ORDERS = 128;
// ProTracker's periods without finetune over five octaves, from C-0 (an octave below its C-1) up:
// what a stored period is matched against to find its note.
constexpr int32_t PERIODS[60] = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907,
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56,
};
// The song model's note (1-based) of ProTracker's C-0: its C-2 (period 428) is the model's C-4.
constexpr int32_t NOTE_OF_C0 = 25;

struct Layout {
    int32_t samples;  // 31 or 15
    int32_t channels;
    const char* kind;
};

int32_t digit(uint8_t c)
{
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// The channel count a 31-sample signature stands for; 0 for none.
int32_t signature_channels(const uint8_t* s)
{
    static const char* const FOUR[] = {"M.K.", "M!K!", "M&K!", "FLT4", "4CHN", "N.T.", "EXO4"};
    static const char* const EIGHT[] = {"FLT8", "8CHN", "CD81", "OKTA", "OCTA", "EXO8"};
    for (const char* id : FOUR) {
        if (std::memcmp(s, id, 4) == 0) {
            return 4;
        }
    }
    for (const char* id : EIGHT) {
        if (std::memcmp(s, id, 4) == 0) {
            return 8;
        }
    }
    if (digit(s[0]) > 0 && std::memcmp(s + 1, "CHN", 3) == 0) {
        return digit(s[0]);
    }
    if (digit(s[0]) >= 0 && digit(s[1]) >= 0 && s[2] == 'C' && (s[3] == 'H' || s[3] == 'N')) {
        return digit(s[0]) * 10 + digit(s[1]);
    }
    if (std::memcmp(s, "TDZ", 3) == 0 && digit(s[3]) > 0) {
        return digit(s[3]);
    }
    return 0;
}

bool printable_text(const uint8_t* text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != 0 && (text[i] < 32 || text[i] > 126)) {
            return false;
        }
    }
    return true;
}

uint16_t be16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The note (1-based) whose period lies nearest the stored one; 0 for no period.
uint8_t note_of_period(int32_t period)
{
    if (period <= 0) {
        return 0;
    }
    int32_t best = 0;
    for (int32_t i = 1; i < 60; ++i) {
        // Nearest by ratio: compare the distances in cents through the periods' products.
        const int64_t here = static_cast<int64_t>(PERIODS[i]) * PERIODS[i];
        const int64_t there = static_cast<int64_t>(PERIODS[best]) * PERIODS[best];
        const int64_t p2 = static_cast<int64_t>(period) * period;
        const auto distance = [p2](int64_t q2) { return q2 > p2 ? q2 * 1000 / p2 : p2 * 1000 / q2; };
        if (distance(here) < distance(there)) {
            best = i;
        }
    }
    return static_cast<uint8_t>(NOTE_OF_C0 + best);
}

// The 15-sample form has no signature: its header must look like one (printable names, volumes
// and finetunes in range, a song length and orders that make sense, room for the patterns).
bool plausible_15(const uint8_t* bytes, size_t size)
{
    if (size < HEADER_15 + 1024 || !printable_text(bytes, 20)) {
        return false;
    }
    for (int32_t s = 0; s < 15; ++s) {
        const uint8_t* h = bytes + 20 + 30 * s;
        if (!printable_text(h, 22) || h[24] > 15 || h[25] > 64) {
            return false;
        }
    }
    const int32_t length = bytes[470];
    if (length < 1 || length > MOD_ORDERS) {
        return false;
    }
    int32_t highest = 0;
    for (int32_t i = 0; i < MOD_ORDERS; ++i) {
        if (bytes[472 + i] >= 64) {
            return false;
        }
        highest = bytes[472 + i] > highest ? bytes[472 + i] : highest;
    }
    return HEADER_15 + static_cast<size_t>(highest + 1) * 1024 <= size;
}

bool layout_of(const uint8_t* bytes, size_t size, Layout* layout)
{
    if (size >= HEADER_31) {
        const int32_t channels = signature_channels(bytes + 1080);
        if (channels > 0) {
            *layout = {31, channels, nullptr};
            return true;
        }
    }
    if (plausible_15(bytes, size)) {
        *layout = {15, 4, "Soundtracker 15-smp"};
        return true;
    }
    return false;
}

bool failed(SongLoadError* error, SongLoadError why)
{
    *error = why;
    return false;
}

}  // namespace

bool probe_mod(const uint8_t* bytes, size_t size)
{
    return size >= HEADER_31 && signature_channels(bytes + 1080) > 0;
}

bool probe_mod15(const uint8_t* bytes, size_t size)
{
    return plausible_15(bytes, size);
}

bool load_mod(Song* song, const uint8_t* bytes, size_t size, SongLoadError* error)
{
    Layout layout;
    if (!layout_of(bytes, size, &layout)) {
        return failed(error, SONG_LOAD_NOT_XM);
    }
    if (layout.channels > MAX_CHANNELS) {
        return failed(error, SONG_LOAD_TOO_MANY_CHANNELS);
    }
    song->format = FORMAT_MOD;
    song->format_flags = layout.samples == 15 ? 1 : 0;
    song->num_channels = static_cast<int16_t>(layout.channels);
    song->default_speed = 6;
    song->default_bpm = 125;
    song->default_global_volume = 64;
    if (layout.kind != nullptr) {
        copy_text(song->tracker_name, sizeof(song->tracker_name), layout.kind);
    } else {
        std::memcpy(song->tracker_name, "MOD ", 4);
        for (int32_t i = 0; i < 4; ++i) {
            const uint8_t c = bytes[1080 + i];
            song->tracker_name[4 + i] = c >= 32 && c < 127 ? static_cast<char>(c) : '?';
        }
    }
    // Amiga panning, at three quarters of its width: channels 1 and 4 of each four on the left, 2
    // and 3 on the right.
    for (int32_t c = 0; c < MAX_CHANNELS; ++c) {
        song->channel_pan[c] = (c & 3) == 0 || (c & 3) == 3 ? 64 : 191;
    }

    const size_t orders_at = layout.samples == 31 ? 950 : 470;
    const int32_t length = bytes[orders_at];
    song->song_length = static_cast<int16_t>(length < 1 ? 1 : (length > MOD_ORDERS ? MOD_ORDERS : length));
    const int32_t restart = bytes[orders_at + 1];
    song->restart_position = static_cast<int16_t>(restart < song->song_length ? restart : 0);
    std::memcpy(song->orders, bytes + orders_at + 2, MOD_ORDERS);
    // ProTracker stores every pattern up to the highest named anywhere in the order table; a file
    // without room for them holds those the song plays.
    int32_t highest_all = 0;
    int32_t highest_played = 0;
    for (int32_t i = 0; i < MOD_ORDERS; ++i) {
        song->orders[i] &= 127;
        highest_all = song->orders[i] > highest_all ? song->orders[i] : highest_all;
        if (i < song->song_length && song->orders[i] > highest_played) {
            highest_played = song->orders[i];
        }
    }
    const size_t header = layout.samples == 31 ? HEADER_31 : HEADER_15;
    const size_t pattern_bytes = static_cast<size_t>(ROWS) * layout.channels * 4;
    int32_t stored = highest_all + 1;
    if (header + stored * pattern_bytes > size) {
        stored = highest_played + 1;
    }
    if (header + stored * pattern_bytes > size) {
        return failed(error, SONG_LOAD_TRUNCATED);
    }
    if (!allocate_patterns(song, stored)) {
        return failed(error, SONG_LOAD_OUT_OF_MEMORY);
    }
    for (int32_t p = 0; p < stored; ++p) {
        Pattern& pattern = song->patterns[p];
        pattern.stored_rows = ROWS;
        pattern.notes = static_cast<Note*>(song_alloc(static_cast<size_t>(ROWS) * layout.channels, sizeof(Note)));
        if (pattern.notes == nullptr) {
            return failed(error, SONG_LOAD_OUT_OF_MEMORY);
        }
        const uint8_t* cell = bytes + header + p * pattern_bytes;
        for (int32_t k = 0; k < ROWS * layout.channels; ++k, cell += 4) {
            Note& n = pattern.notes[k];
            n.note = note_of_period((cell[0] & 15) << 8 | cell[1]);
            n.instrument = static_cast<uint8_t>((cell[0] & 0xF0) | cell[2] >> 4);
            if (n.instrument > layout.samples) {
                n.instrument = 0;
            }
            n.effect = cell[2] & 15;
            n.param = cell[3];
        }
    }

    song->num_instruments = static_cast<int16_t>(layout.samples);
    song->instruments = static_cast<Instrument*>(song_alloc(static_cast<size_t>(layout.samples), sizeof(Instrument)));
    if (song->instruments == nullptr) {
        return failed(error, SONG_LOAD_OUT_OF_MEMORY);
    }
    size_t data_at = header + stored * pattern_bytes;
    for (int32_t s = 0; s < layout.samples; ++s) {
        Instrument& instrument = song->instruments[s];
        for (Sample*& slot : instrument.samples) {
            slot = &empty_sample;
        }
        const uint8_t* h = bytes + 20 + 30 * s;
        // Samples cut short by the file's end keep what it holds.
        uint32_t frames = static_cast<uint32_t>(be16(h + 22)) * 2;
        const size_t left = data_at < size ? size - data_at : 0;
        if (frames > left) {
            frames = static_cast<uint32_t>(left);
        }
        Sample* sample = new_sample(frames);
        if (sample == nullptr) {
            return failed(error, SONG_LOAD_OUT_OF_MEMORY);
        }
        instrument.samples[0] = sample;
        instrument.num_samples = 1;
        sample->volume = h[25] > 64 ? 64 : h[25];
        sample->finetune = static_cast<int8_t>(static_cast<int8_t>(h[24] << 4) & 0xF0);
        for (uint32_t k = 0; k < frames; ++k) {
            sample->data[k] = static_cast<int16_t>(static_cast<uint16_t>(bytes[data_at + k] << 8));
        }
        data_at += frames;
        const uint32_t loop_start = static_cast<uint32_t>(be16(h + 26)) * 2;
        uint32_t loop_length = static_cast<uint32_t>(be16(h + 28)) * 2;
        if (loop_length > 2 && loop_start < frames) {
            if (loop_start + loop_length > frames) {
                loop_length = frames - loop_start;
            }
            sample->loop_start = loop_start;
            sample->loop_length = loop_length;
            sample->loop_mode = LOOP_FORWARD;
            write_guard_frame(sample);
        }
    }
    return true;
}
