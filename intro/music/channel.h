// channel.h -- the player's per-channel state and the operations the engine applies to it:
// vibrato, envelopes, the volume column, channel reset and the hand-over to the mixer voice.
#pragma once

#include <cstdint>

#include "music/mixer.h"
#include "music/song.h"

inline constexpr uint8_t UPDATE_FREQUENCY = 1;
inline constexpr uint8_t UPDATE_VOLUME = 2;
inline constexpr uint8_t UPDATE_PAN = 4;
inline constexpr uint8_t UPDATE_TRIGGER = 8;
inline constexpr uint8_t UPDATE_STOP = 32;

struct SongChannel {
    uint8_t note;  // 0-based
    uint8_t update_flags;
    MixVoice* voice;  // slot c or its partner
    Sample* sample;
    int32_t period;  // linear: 64 per semitone, smaller is higher
    int32_t volume;  // 0..64
    int32_t pan;  // 0..255; slides may leave the range, update_voice clamps
    int32_t period_offset;  // vibrato or arpeggio, cleared every tick
    int32_t env_tick;
    int32_t env_point;
    int32_t env_value;  // 16.16
    int32_t env_volume;  // 0..64
    int32_t env_delta;  // 16.16 per tick
    uint8_t env_done;
    int32_t pan_env_volume;  // 32 = centre
    int32_t fadeout_volume;  // 65536 after reset_channel
    uint8_t key_off;
    uint8_t instrument;  // 0-based
    uint8_t real_note;
    int32_t base_period;
    int32_t sample_offset;
    uint8_t volume_slide;
    int8_t vibrato_pos;  // -32..31
    uint8_t vibrato_speed;
    uint8_t vibrato_depth;
};

// One record per module channel; song_play zeroes the first num_channels and links record c to
// voice slot c.
extern SongChannel channel_table[MAX_CHANNELS];
