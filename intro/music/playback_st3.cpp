// playback_st3.cpp -- Scream Tracker 3's row and tick rules: periods from the middle-C rate with the
// Amiga limits or ST3's own, one shared memory for the last non-zero parameter (D, E, F, I, J, K,
// L, Q, R, S), H and U sharing theirs, volume slides with the fast-slide flag and the rule that
// K and L do not slide on the first tick, note cuts, delays and retriggers, and the song position
// with breaks, jumps, the global pattern loop, row delays and skip markers.
#include "music/playback_st3.h"

#include <cmath>
#include <cstring>

#include "music/playback_tracker.h"
#include "music/playback.h"

namespace {

// Scream Tracker 3 keeps whole periods (a note's pitch rounded down to one); a module saved by
// another tracker (Impulse Tracker, OpenMPT, ...) was heard at the note's own pitch, and its periods
// are kept in sixteenths. Every step and limit below is in ST3's units times fraction.
constexpr int32_t FINE_FRACTION = 16;
constexpr double ST3_CLOCK = 14317056.0;  // Hz x period
constexpr int32_t AMIGA_LOW = 113 * 4;
constexpr int32_t AMIGA_HIGH = 856 * 4;
constexpr int32_t OUTPUT_LOW = 64;
constexpr int32_t PERIOD_HIGH = 32767;
constexpr int32_t ROWS = 64;
constexpr uint16_t FLAG_FAST_SLIDES = 64;
constexpr uint16_t FLAG_AMIGA_LIMITS = 16;
constexpr uint8_t MARKER_SKIP = 254;
constexpr uint8_t MARKER_END = 255;
constexpr double MONO_SIDE = 0.36;  // each side's share of a mono song's channel

constexpr int32_t NOTE_PERIODS[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};

enum St3Command : uint8_t {
    CMD_SPEED = 1,  // A
    CMD_JUMP,  // B
    CMD_BREAK,  // C
    CMD_VOLUME_SLIDE,  // D
    CMD_PORTA_DOWN,  // E
    CMD_PORTA_UP,  // F
    CMD_TONE_PORTA,  // G
    CMD_VIBRATO,  // H
    CMD_TREMOR,  // I
    CMD_ARPEGGIO,  // J
    CMD_VIBRATO_SLIDE,  // K
    CMD_PORTA_SLIDE,  // L
    CMD_M,
    CMD_N,
    CMD_OFFSET,  // O
    CMD_P,
    CMD_RETRIG,  // Q
    CMD_TREMOLO,  // R
    CMD_SPECIAL,  // S
    CMD_TEMPO,  // T
    CMD_FINE_VIBRATO,  // U
    CMD_GLOBAL_VOLUME,  // V
    CMD_W,
    CMD_PANNING,  // X
};

struct St3Channel {
    Note cell;
    uint8_t param;  // the cell's parameter after the memories
    Sample* sample;  // playing
    Sample* given;  // the last sample number's sample
    uint32_t c5_speed;
    int32_t note;  // last note played
    int32_t period;
    int32_t out_period;
    int32_t volume;  // 0..64
    int32_t out_volume;
    int32_t pan;  // 0..255
    int32_t want_period;
    uint8_t porta_memory, vibrato_memory, offset_memory, last_param;
    uint8_t vibrato_pos, tremolo_pos, wave_control;
    uint8_t tremor_count;
    bool tremor_off;
    uint8_t retrig_count;
    bool trigger;
    uint32_t trigger_offset;
    bool cut;  // stopped by a note cut or a slide to period 0
    int32_t delayed_note;
    uint8_t delayed_instrument, delayed_volume;
};

struct St3Position {
    RowJump jump;
    int32_t loop_row;  // global, as in ST3 from 3.03
    int32_t loop_count;
    bool loop_jump;
    int32_t delay;
    bool delay_set;
    bool repeating;
};

St3Channel channels[MAX_CHANNELS];
St3Position position;
PassMemory pass_memory;
bool fast_slides;
bool amiga_limits;
int32_t fraction = 1;  // 1 or FINE_FRACTION

bool uses_shared_memory(uint8_t command)
{
    switch (command) {
    case CMD_VOLUME_SLIDE:
    case CMD_PORTA_DOWN:
    case CMD_PORTA_UP:
    case CMD_TREMOR:
    case CMD_ARPEGGIO:
    case CMD_VIBRATO_SLIDE:
    case CMD_PORTA_SLIDE:
    case CMD_RETRIG:
    case CMD_TREMOLO:
    case CMD_SPECIAL:
        return true;
    default:
        return false;
    }
}

// A new period within the limits; a period that reaches 0 without the Amiga limits stops the note.
void set_period(St3Channel* f, int32_t period)
{
    if (amiga_limits) {
        period = clamp_to(period, AMIGA_LOW * fraction, AMIGA_HIGH * fraction);
    } else if (period <= 0) {
        period = 0;
        f->cut = true;
    } else if (period > PERIOD_HIGH * fraction) {
        period = PERIOD_HIGH * fraction;
    }
    f->period = period;
    f->out_period = period;
}

void slide_volume(St3Channel* f, uint8_t param, int32_t tick, bool slides_on_first)
{
    const int32_t x = param >> 4;
    const int32_t y = param & 15;
    if (y == 15 && x != 0) {
        if (tick == 0) {
            f->volume = clamp_to(f->volume + x, 0, 64);
        }
    } else if (x == 15 && y != 0) {
        if (tick == 0) {
            f->volume = clamp_to(f->volume - y, 0, 64);
        }
    } else if (tick != 0 || slides_on_first) {
        if (y == 0) {
            f->volume = clamp_to(f->volume + x, 0, 64);
        } else {
            f->volume = clamp_to(f->volume - y, 0, 64);
        }
    }
}

// E and F: the period rises (down) or falls (up) by the parameter, fine on the first tick.
void slide_period(St3Channel* f, uint8_t param, int32_t tick, int32_t sign)
{
    const int32_t x = param >> 4;
    const int32_t y = param & 15;
    if (x == 15) {
        if (tick == 0) {
            set_period(f, f->period + sign * 4 * fraction * y);
        }
    } else if (x == 14) {
        if (tick == 0) {
            set_period(f, f->period + sign * fraction * y);
        }
    } else if (tick != 0) {
        set_period(f, f->period + sign * 4 * fraction * param);
    }
}

void tone_portamento(St3Channel* f)
{
    if (f->want_period == 0 || f->period == 0) {
        return;
    }
    const int32_t speed = f->porta_memory * 4 * fraction;
    if (f->period < f->want_period) {
        f->period = f->period + speed >= f->want_period ? f->want_period : f->period + speed;
    } else if (f->period > f->want_period) {
        f->period = f->period - speed <= f->want_period ? f->want_period : f->period - speed;
    }
    f->out_period = f->period;
}

void vibrato(St3Channel* f, int32_t shift)
{
    const uint8_t v = f->vibrato_memory;
    const int32_t delta = (tracker_wave(f->vibrato_pos, f->wave_control) * (v & 15) >> shift) * fraction;
    f->out_period = f->period + ((f->vibrato_pos & 32) ? -delta : delta);
    f->vibrato_pos = static_cast<uint8_t>((f->vibrato_pos + (v >> 4)) & 63);
}

// The period of a note in ST3's units times fraction: from ST3's table of periods, rounded down to a
// whole one as ST3 keeps it; or, for another tracker's module, of the equal-tempered note to the
// nearest sixteenth.
int32_t note_period(int32_t note, uint32_t c5_speed)
{
    const int32_t n = note - 1;
    const double rate = c5_speed == 0 ? 8363.0 : static_cast<double>(c5_speed);
    double period = fraction == 1 ? 8363.0 * 16.0 * NOTE_PERIODS[n % 12] / std::exp2(n / 12) / rate
                                  : std::floor(8363.0 * 16.0 * fraction * 1712.0 * std::exp2(-n / 12.0) / rate + 0.5);
    // A rate of a few hertz gives a period beyond any limit: kept at the top one.
    const double top = static_cast<double>(PERIOD_HIGH) * fraction;
    period = period > top ? top : period;
    return static_cast<int32_t>(period);
}

void start_note(St3Channel* f, uint32_t offset)
{
    f->sample = f->given;
    f->trigger = true;
    f->trigger_offset = offset;
    f->cut = false;
}

// A note (1..120) on the row or at the end of its delay, with the cell's instrument and volume.
void play_note(Song* song, St3Channel* f, int32_t note, uint8_t instrument, uint8_t volume, bool porta)
{
    if (instrument != 0) {
        Sample* s = instrument_sample(song, instrument);
        f->given = s;
        f->volume = s != nullptr ? s->volume : 0;
        if (!porta || f->sample == nullptr) {
            f->c5_speed = s != nullptr ? s->c5_speed : 0;
        }
    }
    if (note == NOTE_CUT) {
        f->cut = true;
    } else if (note >= 1 && note <= 120) {
        const int32_t period = note_period(note, f->c5_speed);
        if (porta && f->sample != nullptr && !f->cut) {
            f->want_period = period;
        } else {
            f->note = note;
            f->period = period;
            f->out_period = period;
            f->want_period = period;
            f->vibrato_pos = 0;
            f->tremolo_pos = 0;
            f->retrig_count = 0;
            uint32_t offset = 0;
            if (f->cell.effect == CMD_OFFSET) {
                if (f->cell.param != 0) {
                    f->offset_memory = f->cell.param;
                }
                offset = f->offset_memory * 256u;
            }
            start_note(f, offset);
        }
    }
    if (volume >= 0x10 && volume <= 0x50) {
        f->volume = volume - 0x10;
    }
}

void row_special(Song* song, St3Channel* f, bool fresh)
{
    const uint8_t x = f->param >> 4;
    const uint8_t y = f->param & 15;
    switch (x) {
    case 0x2:
        if (f->sample != nullptr) {
            static constexpr uint32_t FINETUNES[16] = {8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
                                                       7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280};
            f->c5_speed = FINETUNES[y];
        }
        break;
    case 0x3:
        f->wave_control = static_cast<uint8_t>((f->wave_control & 0xF0) | y);
        break;
    case 0x4:
        f->wave_control = static_cast<uint8_t>((f->wave_control & 0x0F) | y << 4);
        break;
    case 0x8:
        f->pan = y * 17;
        break;
    case 0xB:
        if (!fresh) {
            break;
        }
        if (y == 0) {
            position.loop_row = song->row;
        } else if (position.loop_count == 0) {
            position.loop_count = y;
            position.loop_jump = true;
        } else if (--position.loop_count > 0) {
            position.loop_jump = true;
        } else {
            position.loop_row = song->row + 1;
        }
        break;
    case 0xE:
        if (fresh && !position.delay_set) {
            position.delay = y;
            position.delay_set = true;
        }
        break;
    default:
        break;
    }
}

// The effect column on the row's first tick (fresh: not a row-delay repeat).
void row_effects(Song* song, St3Channel* f, bool fresh)
{
    const uint8_t p = f->param;
    switch (f->cell.effect) {
    case CMD_SPEED:
        if (fresh && p != 0) {
            song->speed = p;
        }
        break;
    case CMD_JUMP:
        if (fresh) {
            jump_to_order(&position.jump, p);
        }
        break;
    case CMD_BREAK:
        if (fresh) {
            break_to_row(&position.jump, p, ROWS);
        }
        break;
    case CMD_VOLUME_SLIDE:
        slide_volume(f, p, 0, fast_slides);
        break;
    case CMD_PORTA_DOWN:
        slide_period(f, p, 0, 1);
        break;
    case CMD_PORTA_UP:
        slide_period(f, p, 0, -1);
        break;
    case CMD_SPECIAL:
        row_special(song, f, fresh);
        break;
    case CMD_TEMPO:
        if (fresh && p >= 0x20) {
            set_bpm(song, p);
        }
        break;
    case CMD_GLOBAL_VOLUME:
        if (fresh && p <= 64) {
            song->global_volume = p;
        }
        break;
    case CMD_PANNING:
        if (p <= 0x80) {
            f->pan = p >= 0x80 ? 255 : p * 2;
        } else if (p == 0xA4) {
            f->pan = 128;
        }
        break;
    default:
        break;
    }
}

void retrig(St3Channel* f)
{
    static constexpr int8_t ADD[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
    const uint8_t x = f->param >> 4;
    if (x == 6) {
        f->volume = f->volume * 2 / 3;
    } else if (x == 7) {
        f->volume = f->volume / 2;
    } else if (x == 14) {
        f->volume = f->volume * 3 / 2;
    } else if (x == 15) {
        f->volume = f->volume * 2;
    } else {
        f->volume += ADD[x];
    }
    f->volume = clamp_to(f->volume, 0, 64);
    if (!f->cut && f->sample != nullptr) {
        start_note(f, 0);
    }
}

// The effect column on every tick after the first.
void tick_effects(Song* song, St3Channel* f, int32_t tick)
{
    const uint8_t p = f->param;
    const uint8_t x = p >> 4;
    const uint8_t y = p & 15;
    switch (f->cell.effect) {
    case CMD_VOLUME_SLIDE:
        slide_volume(f, p, tick, fast_slides);
        break;
    case CMD_PORTA_DOWN:
        slide_period(f, p, tick, 1);
        break;
    case CMD_PORTA_UP:
        slide_period(f, p, tick, -1);
        break;
    case CMD_TONE_PORTA:
        tone_portamento(f);
        break;
    case CMD_VIBRATO:
        vibrato(f, 5);
        break;
    case CMD_FINE_VIBRATO:
        vibrato(f, 7);
        break;
    case CMD_TREMOR:
        if (f->tremor_count == 0) {
            f->tremor_off = !f->tremor_off;
            f->tremor_count = static_cast<uint8_t>((f->tremor_off ? y : x) + 1);
        }
        f->tremor_count -= 1;
        if (f->tremor_off) {
            f->out_volume = 0;
        }
        break;
    case CMD_ARPEGGIO: {
        const int32_t step = tick % 3 == 1 ? x : (tick % 3 == 2 ? y : 0);
        f->out_period = step == 0 ? f->period : static_cast<int32_t>(f->period * std::exp2(-step / 12.0));
        break;
    }
    // K and L slide the volume on the later ticks only, so that their fine slides do nothing.
    case CMD_VIBRATO_SLIDE:
        vibrato(f, 5);
        if ((y == 15 && x != 0) || (x == 15 && y != 0)) {
            break;
        }
        slide_volume(f, p, tick, false);
        break;
    case CMD_PORTA_SLIDE:
        tone_portamento(f);
        if ((y == 15 && x != 0) || (x == 15 && y != 0)) {
            break;
        }
        slide_volume(f, p, tick, false);
        break;
    case CMD_RETRIG:
        if (y != 0 && ++f->retrig_count >= y) {
            f->retrig_count = 0;
            retrig(f);
        }
        break;
    case CMD_TREMOLO: {
        const int32_t delta = tracker_wave(f->tremolo_pos, f->wave_control >> 4) * y >> 6;
        f->out_volume = clamp_to(f->volume + ((f->tremolo_pos & 32) ? -delta : delta), 0, 64);
        f->tremolo_pos = static_cast<uint8_t>((f->tremolo_pos + x) & 63);
        break;
    }
    case CMD_SPECIAL:
        if (x == 0xC && tick == y) {
            f->cut = true;
        } else if (x == 0xD && tick == y && f->delayed_note >= 0) {
            play_note(song, f, f->delayed_note, f->delayed_instrument, f->delayed_volume, false);
            f->delayed_note = -1;
        }
        break;
    default:
        break;
    }
}

void hand_over(Song* song, int32_t c)
{
    St3Channel* f = &channels[c];
    VoiceTick t{};
    t.sample = f->sample != nullptr ? f->sample : &empty_sample;
    t.trigger = f->trigger;
    if (f->trigger) {
        t.offset = f->trigger_offset;
        const Sample* s = f->sample;
        if (s == nullptr || s->data == nullptr) {
            t.sample = &empty_sample;
            t.offset = 0;
        } else if (t.offset >= s->length) {
            // Past the end: a looped sample goes on inside its loop, any other stops.
            if (s->loop_mode == LOOP_FORWARD) {
                t.offset = s->loop_start + (t.offset - s->loop_start) % s->loop_length;
            } else {
                t.sample = &empty_sample;
                t.offset = 0;
            }
        }
    }
    f->trigger = false;
    const int32_t low = OUTPUT_LOW * fraction;
    const int32_t period = f->out_period <= 0 ? 0 : (f->out_period < low ? low : f->out_period);
    t.frequency = period > 0 ? ST3_CLOCK * fraction / period : 0;
    const bool muted = (song->channel_muted >> c) & 1;
    // The master volume sets the level of every channel (at most 127/127 of full scale); a mono song
    // plays every channel in the middle at the level of a side.
    const double master = (song->master_volume & 127) / 127.0;
    const double gain =
        f->cut || muted || period == 0 ? 0.0 : f->out_volume / 64.0 * song->global_volume / 64.0 * master;
    const bool stereo = (song->master_volume & 128) != 0;
    const double pan = stereo ? f->pan / 255.0 : 0.5;
    t.left = gain * (stereo ? 1.0 - pan : MONO_SIDE);
    t.right = gain * (stereo ? pan : MONO_SIDE);
    drive_voice(song, c, t);
}

// The order entry at or after order that names a pattern, stepping over the skip markers; the end
// of a song starts the file over. -1 when there is none.
int32_t playable_order(const Song* song, int32_t order)
{
    const int32_t length = played_length(song);
    for (int32_t tries = 0; tries <= length; ++tries) {
        if (order >= length) {
            order = 0;
        }
        if (length == 0) {
            return -1;
        }
        if (song->orders[order] == MARKER_END) {
            order = length;  // the end of a song: the file starts over
            continue;
        }
        if (song->orders[order] != MARKER_SKIP) {
            return order;
        }
        ++order;
    }
    return -1;
}

// The first order entry naming a pattern that the pass has not played and that follows the end of
// a song; -1 when there is none.
int32_t unplayed_order(const Song* song)
{
    bool after_end = false;
    for (int32_t order = 0; order < played_length(song); ++order) {
        const uint8_t entry = song->orders[order];
        if (entry == MARKER_END) {
            after_end = true;
        } else if (entry != MARKER_SKIP && after_end && !pass_memory.visited[order]) {
            return order;
        }
    }
    return -1;
}

// The next song of the file from its first order: the start's speed, tempo and global volume, every
// channel silent, and no loop, delay or jump pending.
void start_song_at(Song* song, int32_t order)
{
    tracker_song_start(song, order);
    song->global_volume = song->default_global_volume;
    position.loop_row = 0;
    position.loop_count = 0;
    position.loop_jump = false;
    position.jump.pending = false;
    position.jump.order = -1;
    position.delay = 0;
    for (int32_t c = 0; c < MAX_CHANNELS; ++c) {
        channels[c].cut = true;
        channels[c].delayed_note = -1;
    }
}

void next_row(Song* song)
{
    if (position.delay > 0) {
        position.delay -= 1;
        position.repeating = true;
        return;
    }
    position.repeating = false;
    position.delay_set = false;
    int32_t row = song->row + 1;
    if (position.loop_jump) {
        position.loop_jump = false;
        song->row = position.loop_row;
        return;
    }
    if (row >= ROWS || position.jump.pending) {
        row = position.jump.pending ? position.jump.break_row : 0;
        const int32_t order = take_jump_order(&position.jump, song->order);
        const int32_t next = playable_order(song, order);
        song->order = next < 0 ? 0 : next;
        position.loop_row = 0;
    }
    song->row = row;
}

}  // namespace

int32_t st3_note_period(int32_t note, uint32_t c5_speed)
{
    return note_period(note, c5_speed) / fraction;
}

void st3_rewind(Song* song)
{
    song_rewind(song);
    tracker_voices_reset();
    std::memset(channels, 0, sizeof(channels));
    std::memset(&position, 0, sizeof(position));
    position.jump.order = -1;
    pass_reset(&pass_memory);
    fast_slides = (song->format_flags & FLAG_FAST_SLIDES) != 0 || song->format_version == 0x1300;
    amiga_limits = (song->format_flags & FLAG_AMIGA_LIMITS) != 0;
    fraction = (song->format_version >> 12) == 1 ? 1 : FINE_FRACTION;
    for (int32_t c = 0; c < MAX_CHANNELS; ++c) {
        channels[c].pan = song->channel_pan[c];
        channels[c].delayed_note = -1;
    }
    if (song->speed < 1) {
        song->speed = 1;
    }
    const int32_t first = playable_order(song, 0);
    song->order = first < 0 ? 0 : first;
}

void st3_tick(Song* song)
{
    const bool fresh = song->tick == 0 && !position.repeating;
    if (fresh) {
        // When a song of the file has come round, the next one that has not played starts afresh
        // (the pass plays every song of the file once, as the file's players render it).
        pass_arrive(&pass_memory, song, position.loop_count != 0,
                    static_cast<uint64_t>(position.loop_count) << 8 | static_cast<uint64_t>(position.loop_row),
                    unplayed_order, start_song_at);
    }
    const Note* cells = song->tick == 0 ? row_cells(song) : nullptr;
    const int32_t count = channel_count(song);
    for (int32_t c = 0; c < count; ++c) {
        St3Channel* f = &channels[c];
        f->out_volume = f->volume;
        if (song->tick == 0) {
            f->cell = cells != nullptr ? cells[c] : Note{};
            const Note& n = f->cell;
            if (n.param != 0) {
                f->last_param = n.param;
            }
            f->param = uses_shared_memory(n.effect) && n.param == 0 ? f->last_param : n.param;
            if (n.effect == CMD_TONE_PORTA || n.effect == CMD_PORTA_SLIDE) {
                if (n.effect == CMD_TONE_PORTA && n.param != 0) {
                    f->porta_memory = n.param;
                }
            }
            if (n.effect == CMD_VIBRATO || n.effect == CMD_FINE_VIBRATO) {
                if (n.param >> 4) {
                    f->vibrato_memory = static_cast<uint8_t>((f->vibrato_memory & 15) | (n.param & 0xF0));
                }
                if (n.param & 15) {
                    f->vibrato_memory = static_cast<uint8_t>((f->vibrato_memory & 0xF0) | (n.param & 15));
                }
            }
            f->out_period = f->period;
            const bool delayed = n.effect == CMD_SPECIAL && (f->param >> 4) == 0xD && (f->param & 15) != 0;
            if (fresh && delayed) {
                f->delayed_note = n.note != 0 ? n.note : -1;
                f->delayed_instrument = n.instrument;
                f->delayed_volume = n.volume;
                if (n.note == 0) {
                    f->delayed_note = 0;
                }
            } else if (fresh) {
                const bool porta = n.effect == CMD_TONE_PORTA || n.effect == CMD_PORTA_SLIDE;
                play_note(song, f, n.note, n.instrument, n.volume, porta);
            }
            row_effects(song, f, fresh);
        } else {
            f->out_period = f->period;
            tick_effects(song, f, song->tick);
        }
        if (song->tick == 0 || (f->cell.effect != CMD_TREMOLO && f->cell.effect != CMD_TREMOR)) {
            f->out_volume = f->volume;
        }
        hand_over(song, c);
    }
    tracker_next_tick(song, next_row);
}

bool st3_carries_out(const Note& cell)
{
    switch (cell.effect) {
    case 0:
    case CMD_M:
    case CMD_N:
    case CMD_P:
    case CMD_W:
        return cell.effect == 0;
    case CMD_SPECIAL: {
        const int32_t x = cell.param >> 4;
        return x == 0x2 || x == 0x3 || x == 0x4 || x == 0x8 || x == 0xB || x == 0xC || x == 0xD || x == 0xE ||
               (x == 0 && cell.param == 0);
    }
    default:
        return cell.effect <= CMD_PANNING;
    }
}

bool st3_pass_ended(const Song*)
{
    return pass_memory.ended;
}

const Playback PLAYBACK_ST3 = {"st3", st3_rewind, st3_tick, st3_carries_out, st3_pass_ended, format_bit(FORMAT_S3M)};
