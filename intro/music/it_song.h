// it_song.h -- what an Impulse Tracker module holds beyond the shared song model: samples with their
// sustain loops and own volumes, instruments with note maps, three envelopes and new note actions,
// and the header's flags and channel settings. The loader keeps it as the song's format record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "music/song.h"

inline constexpr int32_t IT_MAX_CHANNELS = MAX_MODULE_CHANNELS;
inline constexpr int32_t IT_NOTES = 120;  // C-0 .. B-9
inline constexpr int32_t IT_ENVELOPE_POINTS = 25;
inline constexpr int32_t IT_MAX_SAMPLES = 4000;
inline constexpr int32_t IT_MAX_INSTRUMENTS = 255;

// Pattern cells of an IT song: note 1..120 (1 is C-0), NOTE_KEY_OFF, IT_NOTE_CUT, IT_NOTE_FADE;
// volume 0 none, else the stored volume-column byte + 1; effect 1..26 for A..Z.
inline constexpr uint8_t IT_NOTE_CUT = 254;
inline constexpr uint8_t IT_NOTE_FADE = 253;

// Header flags.
inline constexpr uint16_t IT_STEREO = 1;
inline constexpr uint16_t IT_USE_INSTRUMENTS = 4;
inline constexpr uint16_t IT_LINEAR_SLIDES = 8;
inline constexpr uint16_t IT_OLD_EFFECTS = 16;
inline constexpr uint16_t IT_COMPATIBLE_GXX = 32;

// Envelope flags.
inline constexpr uint8_t IT_ENV_ON = 1;
inline constexpr uint8_t IT_ENV_LOOP = 2;
inline constexpr uint8_t IT_ENV_SUSTAIN = 4;
inline constexpr uint8_t IT_ENV_CARRY = 8;
inline constexpr uint8_t IT_ENV_FILTER = 128;  // the pitch envelope drives the filter instead

// New note actions, duplicate check types and actions.
inline constexpr uint8_t IT_NNA_CUT = 0;
inline constexpr uint8_t IT_NNA_CONTINUE = 1;
inline constexpr uint8_t IT_NNA_OFF = 2;
inline constexpr uint8_t IT_NNA_FADE = 3;
inline constexpr uint8_t IT_DCT_OFF = 0;
inline constexpr uint8_t IT_DCT_NOTE = 1;
inline constexpr uint8_t IT_DCT_SAMPLE = 2;
inline constexpr uint8_t IT_DCT_INSTRUMENT = 3;

struct ItEnvelope {
    uint8_t flags;  // IT_ENV_*
    uint8_t count;  // points, 0..25
    uint8_t loop_start, loop_end;
    uint8_t sustain_start, sustain_end;
    int8_t value[IT_ENVELOPE_POINTS];  // volume 0..64; pan and pitch -32..32
    uint16_t tick[IT_ENVELOPE_POINTS];
};

struct ItInstrument {
    uint8_t nna, dct, dca;
    uint16_t fadeout;  // subtracted from 1024 x 64 each tick of a fade
    int8_t pitch_pan_separation;  // -32..32
    uint8_t pitch_pan_center;  // 0..119
    uint8_t global_volume;  // 0..128
    uint8_t default_pan;  // 0..64; bit 7: not used
    uint8_t random_volume;  // 0..100 percent
    uint8_t random_pan;  // 0..64
    uint8_t filter_cutoff;  // bit 7: used; 0..127
    uint8_t filter_resonance;  // bit 7: used; 0..127
    uint8_t note_map[IT_NOTES];  // the note played, 0..119
    uint8_t sample_map[IT_NOTES];  // 1-based sample number; 0 none
    ItEnvelope volume, pan, pitch;
};

// Sample flags.
inline constexpr uint8_t IT_SAMPLE_PRESENT = 1;
inline constexpr uint8_t IT_SAMPLE_16BIT = 2;
inline constexpr uint8_t IT_SAMPLE_STEREO = 4;
inline constexpr uint8_t IT_SAMPLE_COMPRESSED = 8;
inline constexpr uint8_t IT_SAMPLE_LOOP = 16;
inline constexpr uint8_t IT_SAMPLE_SUSTAIN = 32;
inline constexpr uint8_t IT_SAMPLE_PINGPONG = 64;
inline constexpr uint8_t IT_SAMPLE_PINGPONG_SUSTAIN = 128;

struct ItSample {
    // The same frames twice: as heard after a key off (the main loop) and while the key is held
    // (the sustain loop; the same as main when there is none). The mixer reads the loop of the
    // record a voice points at.
    Sample main;
    Sample sustain;
    uint8_t flags;  // IT_SAMPLE_*
    uint8_t global_volume;  // 0..64
    uint8_t default_volume;  // 0..64
    uint8_t default_pan;  // 0..64; bit 7: used
    uint32_t c5_speed;  // Hz of C-5
    uint8_t vibrato_speed, vibrato_depth, vibrato_rate, vibrato_type;
};

struct ItModule {
    uint16_t flags;  // IT_*
    uint16_t special;
    uint16_t created_with;  // Cwt/v: the tracker and version
    uint16_t compatible_with;  // Cmwt
    uint8_t mix_volume;  // 0..128
    uint8_t separation;  // 0..128
    uint8_t channel_pan[IT_MAX_CHANNELS];  // 0..64, 100 surround; bit 7: channel off
    uint8_t channel_volume[IT_MAX_CHANNELS];  // 0..64
    int32_t num_samples;
    int32_t num_instruments;
    ItSample* samples;
    ItInstrument* instruments;
};

// The song's IT record; none for a song of another format.
const ItModule* it_module(const Song* song);
// Whether the bytes begin as an IT module does.
bool probe_it(const uint8_t* bytes, size_t size);
// Unpacks an IT-compressed sample (IT 2.14, or 2.15 with its second delta) from src into length
// signed frames; false when the data ends before the frames do (the rest left 0).
bool it_decompress(int16_t* out, uint32_t length, const uint8_t* src, size_t size, bool sixteen_bit, bool it215);
