// playback_intro.h -- the intro's own playback mode: its row and tick engine (the effect subset the
// show was written for; speed, BPM and global volume stay as the module starts them), its
// per-channel state and the operations on it (vibrato, envelopes, the volume column, channel reset)
// and the hand-over of each tick's changes to the channel's voice. Runs inside the render, on the
// audio thread or the main thread's pre-fill.
#pragma once

#include <cstdint>

#include "music/mixer.h"
#include "music/playback.h"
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
    int32_t period;  // linear: 64 per semitone; Amiga: the table's period; smaller is higher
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
    int32_t porta_target;  // period a tone portamento slides to; 0: none yet
    uint8_t porta_speed;  // last non-zero tone portamento speed: the period moves 4 x this a tick
};

// One record per module channel; intro_rewind zeroes the first num_channels and links record c to
// voice slot c.
extern SongChannel channel_table[MAX_CHANNELS];

// One envelope's running state inside a channel record.
struct EnvelopeState {
    int32_t* tick;  // ticks since the envelope started
    int32_t* point;  // next point to reach
    int32_t* value;  // 16.16
    int32_t* delta;  // 16.16 per tick
    int32_t* volume;  // output
    uint8_t* done;  // the last point is reached
};

// The channel's volume envelope state.
EnvelopeState volume_envelope_state(SongChannel* ch);

// Sets period_offset from the vibrato phase and depth.
void vibrato_offset(SongChannel* ch);
// Advances an envelope by one tick; flag goes into the channel's update_flags.
void step_envelope(SongChannel* ch, const EnvelopePoint* points, int32_t count, uint8_t type, uint8_t sustain,
                   uint8_t loop_start, uint8_t loop_end, EnvelopeState state, uint8_t flag);
// Volume slides, kept at 0 going down and at 64 going up; pan slides, clamped by update_voice.
void volume_slide_down(SongChannel* ch, int32_t amount);
void volume_slide_up(SongChannel* ch, int32_t amount);
void pan_slide(SongChannel* ch, int32_t delta);
// The tick-0 action of a volume-column byte (F also keeps its tone portamento speed).
void apply_volume_column(SongChannel* ch, uint8_t v);
// A row names an instrument (or a note delay ends): the sample's volume and pan, fresh envelope.
void reset_channel(SongChannel* ch, const Sample* sample);
// Hands the tick's changes to the channel's voice: trigger, volumes, pan, speed, stop.
void update_voice(SongChannel* ch, Sample* sample, const Song* song);

// The mode's reset: the shared one, then the first num_channels channel records zeroed and linked
// to their voice slots.
void intro_rewind(Song* song);
// The mode's TickFn: tick 0 of a row runs process_row, the other ticks update_effects.
void intro_tick(Song* song);
void process_row(Song* song);
void update_effects(Song* song);
// Whether this mode carries out the cell's effect-column command.
bool intro_carries_out(const Note& cell);
