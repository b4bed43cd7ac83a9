// song.h -- the song model a module is loaded into: its records, their memory, the order and row
// position helpers every playback mode shares, and the release of a song.
#pragma once

#include <cstddef>
#include <cstdint>


inline constexpr uint8_t NOTE_KEY_OFF = 255;
inline constexpr uint8_t NOTE_CUT = 254;  // a note cut (S3M's ^^): the channel stops sounding
inline constexpr uint8_t LOOP_NONE = 1;
inline constexpr uint8_t LOOP_FORWARD = 2;
inline constexpr uint8_t LOOP_PINGPONG = 4;
inline constexpr uint8_t ENV_ON = 1;
inline constexpr uint8_t ENV_SUSTAIN = 2;
inline constexpr uint8_t ENV_LOOP = 4;
inline constexpr uint16_t SONG_LINEAR_FREQUENCY = 1;
inline constexpr int32_t MAX_CHANNELS = 32;  // what the XM, MOD and S3M modes play
inline constexpr int32_t MAX_MODULE_CHANNELS = 64;  // what a pattern of any format may hold
inline constexpr int32_t MAX_ENVELOPE_POINTS = 12;
inline constexpr int32_t MAX_INSTRUMENT_SAMPLES = 16;
inline constexpr int32_t MAX_PATTERNS = 256;
inline constexpr int32_t MAX_INSTRUMENTS = 128;

// One pattern cell; a row is num_channels cells, five bytes each.
struct Note {
    uint8_t note;  // 0 none, 1..96 a note (1 is C-0), NOTE_KEY_OFF
    uint8_t instrument;  // 0 none, 1..128
    uint8_t volume;  // volume column byte as stored
    uint8_t effect;
    uint8_t param;
};
static_assert(sizeof(Note) == 5);

struct Pattern {
    int32_t rows;
    int32_t stored_rows;  // rows held in notes; those after them are empty
    Note* notes;  // stored_rows x num_channels cells, row-major; none for a pattern of empty cells
};

struct EnvelopePoint {
    uint16_t x;  // tick
    uint16_t y;  // value 0..64
};

struct Sample {
    int16_t* data;  // length frames, one guard frame, zero padding (length x 2 + 16 bytes); none when empty
    uint32_t length;  // frames
    uint32_t loop_start;  // 0 without a loop
    uint32_t loop_length;  // length without a loop: loop_start + loop_length is where the mixer stops
    uint8_t volume;  // 0..64
    int8_t finetune;
    int32_t pan;  // 0..255
    uint8_t bits;  // 8 or 16 as stored; 16 once loaded
    uint8_t loop_mode;  // LOOP_NONE, LOOP_FORWARD or LOOP_PINGPONG
    int8_t relative_note;
    uint32_t c5_speed;  // Hz the sample plays at on its middle C (S3M); 0: by relative note and finetune
};

struct Instrument {
    int32_t num_samples;  // 0..16
    Sample* samples[MAX_INSTRUMENT_SAMPLES];  // slots past num_samples point at empty_sample
    uint8_t note_sample[96];
    EnvelopePoint volume_points[MAX_ENVELOPE_POINTS];
    EnvelopePoint pan_points[MAX_ENVELOPE_POINTS];
    uint8_t num_volume_points;
    uint8_t num_pan_points;
    uint8_t volume_sustain;
    uint8_t volume_loop_start;
    uint8_t volume_loop_end;
    uint8_t pan_sustain;
    uint8_t pan_loop_start;
    uint8_t pan_loop_end;
    uint8_t volume_type;  // ENV_ON | ENV_SUSTAIN | ENV_LOOP; 0 with fewer than 2 points
    uint8_t pan_type;
    uint8_t vibrato_type;
    uint8_t vibrato_sweep;
    uint8_t vibrato_depth;
    uint8_t vibrato_rate;
    uint16_t fadeout;  // per tick after key off: twice the stored value
    // The types also with fewer than 2 points (FastTracker 2 plays a one-point envelope).
    uint8_t stored_volume_type;
    uint8_t stored_pan_type;
};

// What a loaded file holds that the player leaves out (Song::left_out).
inline constexpr uint32_t LEFT_OUT_ADLIB = 1;  // AdLib (FM) instruments and channels: silent
inline constexpr uint32_t LEFT_OUT_STEREO_SAMPLES = 2;  // stereo samples: their left channel plays

// The file format a song was loaded from.
enum ModuleFormat : uint8_t {
    FORMAT_XM,
    FORMAT_MOD,
    FORMAT_S3M,
    FORMAT_IT,
};

struct Song;
using TickFn = void (*)(Song* song);
struct Playback;

struct Song {
    Pattern* patterns;  // num_pattern_slots entries
    Instrument* instruments;  // num_instruments entries
    int32_t samples_left;  // output frames left in the current tick
    int32_t samples_per_tick;
    int16_t song_length;
    int16_t restart_position;
    int16_t num_channels;
    int32_t patterns_used;
    int32_t num_pattern_slots;
    int16_t num_instruments;
    uint16_t flags;  // SONG_LINEAR_FREQUENCY
    int16_t default_speed;
    int16_t default_bpm;
    uint8_t orders[256];
    uint8_t default_global_volume;
    char tracker_name[21];  // the header's name of the program that saved the file, NUL-terminated
    // What a format holds beyond the shared model: its own record (an IT's samples, instruments and
    // header), released by free_song through the loader's function. None for the other formats.
    void* format_record;
    void (*release_format_record)(Song* song);
    uint8_t format;  // ModuleFormat
    uint16_t format_flags;  // the header's flags of formats other than XM, as stored
    uint16_t format_version;  // the version of the tracker that saved the file, as stored (0: none)
    uint8_t master_volume;  // the header's mixing volume byte, as stored (0: none)
    uint8_t channel_pan[MAX_CHANNELS];  // each channel's starting pan 0..255 (formats other than XM)
    uint32_t channel_muted;  // bit c: channel c is stored but switched off
    uint32_t left_out;  // LEFT_OUT_* bits: what the file holds that the player does not play
    // Playback state.
    int32_t global_volume;
    int32_t tick;
    int32_t speed;
    int32_t bpm;
    int32_t row;
    int32_t order;
    int32_t next_row;  // -1: none pending
    int32_t next_order;  // -1: none pending
    int32_t time_ms;
    TickFn tick_fn;  // the playback mode's tick (song_use_playback); a tool may wrap it
    const Playback* playback;  // the mode the song is started in; none until song_use_playback
};

// Stand-ins for an instrument or sample that does not exist; never written.
extern Instrument empty_instrument;
extern Sample empty_sample;

// The memory the loader takes (zero-filled) and gives back. Tests may replace the pair to make
// allocations fail; null for either restores calloc and free.
using SongAllocFn = void* (*)(size_t count, size_t size);
using SongReleaseFn = void (*)(void* memory);
void set_song_memory(SongAllocFn alloc, SongReleaseFn release);
void* song_alloc(size_t count, size_t size);
void song_release(void* memory);

// The num_channels cells of a row of the pattern: its own, or a shared row of empty cells when the
// pattern stores none for it; none when the row lies outside the pattern.
const Note* pattern_row(const Pattern* pattern, int32_t row, int32_t num_channels);

// Order entries that can be played: the song length, within the order table.
int32_t played_length(const Song* song);
// The pattern of the current order entry; none when the entry lies outside the song or names a
// pattern that is not there.
const Pattern* current_pattern(const Song* song);
// The current row's cells, one per channel; none when the row is not in the pattern.
const Note* row_cells(const Song* song);
// The channels a playback mode plays: the module's, at most MAX_CHANNELS.
int32_t channel_count(const Song* song);
// The order entry after the current one, back at the restart position after the last; a restart
// position outside the song starts it again from the first entry.
int32_t following_order(const Song* song);

// Frees the song and everything it holds; false for none. The caller stops its playback first.
bool free_song(Song* song);
