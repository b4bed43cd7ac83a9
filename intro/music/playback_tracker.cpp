// playback_tracker.cpp -- the voice hand-over, the shared effect helpers and the one-pass memory of
// the ProTracker and Scream Tracker 3 playback modes.
#include "music/playback_tracker.h"

#include <cmath>
#include <cstring>

#include "music/mixer.h"
#include "music/playback.h"
#include "music/voice.h"

namespace {

constexpr uint8_t SINE[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                              255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};
constexpr double FINE_FULL = 65280.0;  // a voice's fine target at full gain
MixVoice* channel_voices[MAX_CHANNELS];  // the voice each channel plays on
uint32_t wrap_memory[MAX_CHANNELS];

// The step through the sample for a frequency in Hz, to the full precision of the 32.32 step.
void set_step(MixVoice* voice, double frequency)
{
    const double step = (frequency < 1.0 ? 1.0 : frequency) / static_cast<double>(mix_rate);
    const double whole = std::floor(step);
    voice->speed_int = static_cast<uint32_t>(whole);
    voice->speed_frac = static_cast<uint32_t>((step - whole) * 4294967296.0);
}

}  // namespace

void tracker_voices_reset()
{
    for (int32_t c = 0; c < MAX_CHANNELS; ++c) {
        channel_voices[c] = channel_start_voice(c);
    }
    std::memset(wrap_memory, 0, sizeof(wrap_memory));
}

void drive_voice(Song*, int32_t c, const VoiceTick& tick)
{
    MixVoice* v = channel_voices[c];
    if (tick.trigger) {
        v->start_offset = tick.offset;
        v = voice_trigger(v, tick.sample);
        channel_voices[c] = v;
        wrap_memory[c] = v->position_int;
    }
    voice_use_fine_volume(v, true);
    const double left = tick.left < 0 ? 0 : (tick.left > 1 ? 1 : tick.left);
    const double right = tick.right < 0 ? 0 : (tick.right > 1 ? 1 : tick.right);
    v->left_volume = static_cast<int32_t>(left * FINE_FULL + 0.5);
    v->right_volume = static_cast<int32_t>(right * FINE_FULL + 0.5);
    if (tick.frequency > 0) {
        set_step(v, tick.frequency);
    }
}

void silence_voice(int32_t c)
{
    MixVoice* v = channel_voices[c];
    if (v != nullptr) {
        v->left_volume = 0;
        v->right_volume = 0;
    }
}

void swap_voice_sample(int32_t c, Sample* sample)
{
    MixVoice* v = channel_voices[c];
    if (v == nullptr) {
        return;
    }
    if (sample == nullptr || sample->data == nullptr || sample->loop_mode != LOOP_FORWARD) {
        v->sample = nullptr;
        v->position_int = 0;
        v->position_frac = 0;
        return;
    }
    v->sample = sample;
    v->position_int = sample->loop_start;
    v->position_frac = 0;
    v->direction = 1;
    wrap_memory[c] = v->position_int;
}

bool voice_wrapped(int32_t c, int32_t frames)
{
    MixVoice* v = channel_voices[c];
    if (v == nullptr || v->sample == nullptr) {
        return true;
    }
    // Where the voice would be without its loop: past the loop end, it has come round.
    const double step = v->speed_int + v->speed_frac / 4294967296.0;
    const double unwrapped = wrap_memory[c] + step * frames;
    const bool wrapped = v->position_int < wrap_memory[c] ||
                         unwrapped >= static_cast<double>(v->sample->loop_start) + v->sample->loop_length;
    wrap_memory[c] = v->position_int;
    return wrapped;
}

void note_voice_position(int32_t c)
{
    MixVoice* v = channel_voices[c];
    if (v != nullptr) {
        wrap_memory[c] = v->position_int;
    }
}

double channel_headroom(int32_t channels)
{
    return channels <= 4 ? 0.5 : 2.0 / channels;
}

int32_t clamp_to(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

Sample* instrument_sample(const Song* song, int32_t number)
{
    if (number < 1 || number > song->num_instruments || song->instruments == nullptr) {
        return nullptr;
    }
    const Instrument& in = song->instruments[number - 1];
    return in.num_samples > 0 ? in.samples[0] : nullptr;
}

int32_t tracker_wave(uint8_t pos, int32_t type)
{
    switch (type & 3) {
    case 1:
        return (pos & 32) ? 255 - (pos & 31) * 8 : (pos & 31) * 8;
    case 2:
        return 255;
    default:
        return SINE[pos & 31];
    }
}

void tracker_song_start(Song* song, int32_t order)
{
    song->order = order;
    song->row = 0;
    song->speed = song->default_speed < 1 ? 1 : song->default_speed;
    set_bpm(song, song->default_bpm);
}

void jump_to_order(RowJump* jump, int32_t order)
{
    jump->pending = true;
    jump->order = order;
    jump->break_row = 0;
}

void break_to_row(RowJump* jump, uint8_t param, int32_t rows)
{
    const int32_t row = (param >> 4) * 10 + (param & 15);
    jump->break_row = row >= rows ? 0 : row;
    if (!jump->pending) {
        jump->pending = true;
        jump->order = -1;
    }
}

int32_t take_jump_order(RowJump* jump, int32_t current)
{
    const int32_t order = jump->pending && jump->order >= 0 ? jump->order : current + 1;
    jump->pending = false;
    jump->order = -1;
    jump->break_row = 0;
    return order;
}

void tracker_next_tick(Song* song, void (*next_row)(Song*))
{
    song->tick += 1;
    if (song->tick >= song->speed) {
        song->tick = 0;
        next_row(song);
    }
}

void pass_reset(PassMemory* memory)
{
    std::memset(memory, 0, sizeof(PassMemory));
}

bool pass_seen(PassMemory* memory, int32_t order, int32_t row, bool loop_running, uint64_t loop_state)
{
    order &= 255;
    row &= 255;
    if (!loop_running) {
        uint8_t& bits = memory->seen[order][row >> 3];
        const uint8_t bit = static_cast<uint8_t>(1u << (row & 7));
        const bool seen = (bits & bit) != 0;
        bits |= bit;
        return seen;
    }
    uint64_t state = (loop_state * 0x100000001B3ull) ^ 0xCBF29CE484222325ull;
    state = (state & ~0xFFFFull) | static_cast<uint64_t>(order << 8 | row) | 1ull << 63;
    constexpr uint32_t SLOTS = sizeof(memory->in_loop) / sizeof(memory->in_loop[0]);
    uint32_t slot = static_cast<uint32_t>((state ^ (state >> 29)) % SLOTS);
    for (uint32_t probe = 0; probe < SLOTS; ++probe) {
        if (memory->in_loop[slot] == state) {
            return true;
        }
        if (memory->in_loop[slot] == 0) {
            memory->in_loop[slot] = state;
            return false;
        }
        slot = (slot + 1) % SLOTS;
    }
    return false;
}

void pass_arrive(PassMemory* memory, Song* song, bool loop_running, uint64_t loop_state,
                 int32_t (*unplayed_order)(const Song*), void (*start_song_at)(Song*, int32_t))
{
    if (!memory->ended && pass_seen(memory, song->order, song->row, loop_running, loop_state)) {
        const int32_t next = unplayed_order(song);
        if (next < 0) {
            memory->ended = true;
        } else {
            start_song_at(song, next);
        }
    }
    memory->visited[song->order & 255] = true;
}
