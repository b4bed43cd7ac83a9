// playback_pt2.cpp -- ProTracker's row and tick rules: notes as Amiga periods with the finetune
// tables, the slide limits 113..856, 7-bit volume, every effect with ProTracker's quirks (the
// sample swap at the loop end, the offset added twice, vibrato resting on the first tick, the
// tempo taking effect after the first tick, pattern delays that repeat fine slides) and the song
// position with breaks, jumps, pattern loops and delays.
#include "music/playback_pt2.h"

#include <cmath>
#include <cstring>

#include "music/playback_tracker.h"
#include "music/playback.h"

namespace {

constexpr double AMIGA_CLOCK = 3546895.0;  // PAL: Hz x period
constexpr int32_t PERIOD_MIN = 113;
constexpr int32_t PERIOD_MAX = 856;
constexpr int32_t TABLE_NOTES = 36;  // C-1 .. B-3
constexpr int32_t NOTE_OF_C1 = 37;  // song-model note of ProTracker's C-1
constexpr int32_t ROWS = 64;

constexpr int32_t BASE_PERIODS[TABLE_NOTES] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

struct Pt2Channel {
    Note cell;
    Sample* sample;  // playing
    Sample* given;  // the sample of the last sample number: what the next note starts
    int32_t finetune;  // -8..7
    int32_t period;
    int32_t out_period;
    int32_t volume;  // 0..64
    int32_t out_volume;
    int32_t want_period;
    bool porta_down;  // the tone portamento raises the period
    uint8_t porta_speed;
    uint8_t vibrato_pos, vibrato_cmd, tremolo_pos, tremolo_cmd, wave_control, glissando;
    uint8_t offset_memory;
    uint32_t offset;  // added to the sample's start, kept until the next sample number
    uint8_t loop_row, loop_count;
    bool trigger;
    uint32_t trigger_offset;
    Sample* swap;  // a lone sample number's sample, taken at the voice's loop end
    int32_t delayed_note;  // EDx: the note that starts at its tick
};

struct Pt2Position {
    RowJump jump;
    bool loop_jump;
    int32_t loop_target;
    int32_t delay;  // EEx: repeats of the row still to play
    bool delay_set;  // this row set a delay
    bool repeating;
    int32_t pending_bpm;  // Fxx (>= 32): applied after the row's first tick
    int32_t tick_frames;  // frames the previous tick mixed
};

Pt2Channel channels[MAX_CHANNELS];
Pt2Position position;
PassMemory pass_memory;
int16_t period_table[16][TABLE_NOTES + 1];  // each finetune's row and a 0 after it, as laid out in memory

void build_tables()
{
    for (int32_t f = 0; f < 16; ++f) {
        const int32_t fine = f < 8 ? f : f - 16;
        for (int32_t i = 0; i < TABLE_NOTES; ++i) {
            period_table[f][i] = static_cast<int16_t>(
                f == 0 ? BASE_PERIODS[i] : std::lround(BASE_PERIODS[i] * std::exp2(-fine / 96.0)));
        }
        period_table[f][TABLE_NOTES] = 0;
    }
}

// A table index past a row runs on into the memory after it: its 0, then the next finetune's row.
int32_t table_entry(int32_t finetune, int32_t index)
{
    int32_t row = finetune & 15;
    while (index > TABLE_NOTES) {
        index -= TABLE_NOTES + 1;
        row = (row + 1) & 15;
    }
    return period_table[row][index];
}

// The table index of the first period at or below p in the channel's finetune row.
int32_t period_index(int32_t finetune, int32_t p)
{
    for (int32_t i = 0; i < TABLE_NOTES; ++i) {
        if (p >= period_table[finetune & 15][i]) {
            return i;
        }
    }
    return TABLE_NOTES - 1;
}

void start_note(Pt2Channel* f, uint32_t offset)
{
    f->sample = f->given;
    f->trigger = true;
    f->trigger_offset = offset;
    f->swap = nullptr;
}

void retrigger(Pt2Channel* f)
{
    if (f->given != nullptr) {
        start_note(f, f->offset);
    }
}

void slide_volume(Pt2Channel* f, uint8_t param)
{
    if (param >> 4) {
        f->volume = clamp_to(f->volume + (param >> 4), 0, 64);
    } else {
        f->volume = clamp_to(f->volume - (param & 15), 0, 64);
    }
}

void tone_portamento(Pt2Channel* f)
{
    if (f->want_period == 0) {
        return;
    }
    if (f->porta_down) {
        f->period += f->porta_speed;
        if (f->period >= f->want_period) {
            f->period = f->want_period;
            f->want_period = 0;
        }
    } else {
        f->period -= f->porta_speed;
        if (f->period <= f->want_period) {
            f->period = f->want_period;
            f->want_period = 0;
        }
    }
    f->out_period = f->period;
    if (f->glissando) {
        f->out_period = table_entry(f->finetune, period_index(f->finetune, f->period));
    }
}

void vibrato(Pt2Channel* f)
{
    const int32_t delta = tracker_wave(f->vibrato_pos, f->wave_control) * (f->vibrato_cmd & 15) >> 7;
    f->out_period = f->period + ((f->vibrato_pos & 32) ? -delta : delta);
    f->vibrato_pos = static_cast<uint8_t>((f->vibrato_pos + (f->vibrato_cmd >> 4)) & 63);
}

void tremolo(Pt2Channel* f)
{
    const int32_t delta = tracker_wave(f->tremolo_pos, f->wave_control >> 4) * (f->tremolo_cmd & 15) >> 6;
    f->out_volume = clamp_to(f->volume + ((f->tremolo_pos & 32) ? -delta : delta), 0, 64);
    f->tremolo_pos = static_cast<uint8_t>((f->tremolo_pos + (f->tremolo_cmd >> 4)) & 63);
}

// The note's period and the instrument's settings on the row's first tick.
void read_note(Song* song, Pt2Channel* f, const Note& n)
{
    const uint8_t x = n.param >> 4;
    const uint8_t y = n.param & 15;
    const bool porta = n.effect == 3 || n.effect == 5;
    const bool delayed = n.effect == 14 && x == 0xD && y > 0;
    if (n.instrument != 0) {
        Sample* s = instrument_sample(song, n.instrument);
        f->given = s;
        f->offset = 0;
        if (s != nullptr) {
            f->finetune = s->finetune >> 4;
            f->volume = s->volume;
        } else {
            f->volume = 0;
        }
        // Without a note, or beside a tone portamento, the new sample waits for the playing one.
        if ((n.note == 0 || porta) && s != f->sample) {
            f->swap = s;
        }
    }
    if (n.note == 0 || n.note == NOTE_CUT || n.note == NOTE_KEY_OFF) {
        return;
    }
    if (n.effect == 14 && x == 0x5) {
        f->finetune = static_cast<int8_t>(y << 4) >> 4;
    }
    const int32_t period = pt2_note_period(n.note, f->finetune);
    if (porta) {
        f->want_period = period;
        f->porta_down = period > f->period;
        if (period == f->period) {
            f->want_period = 0;
        }
        return;
    }
    if (delayed) {
        f->delayed_note = n.note;
        return;
    }
    f->period = period;
    if (!(f->wave_control & 4)) {
        f->vibrato_pos = 0;
    }
    if (!(f->wave_control & 0x40)) {
        f->tremolo_pos = 0;
    }
    // ProTracker adds the offset once before the note starts and once more after it.
    if (n.effect == 9) {
        if (n.param != 0) {
            f->offset_memory = n.param;
        }
        f->offset += f->offset_memory * 256u;
    }
    start_note(f, f->offset);
}

void row_extended(Song* song, Pt2Channel* f, const Note& n, bool fresh)
{
    const uint8_t x = n.param >> 4;
    const uint8_t y = n.param & 15;
    switch (x) {
    case 0x1:
        f->period = clamp_to(f->period - y, PERIOD_MIN, 4095);
        f->out_period = f->period;
        break;
    case 0x2:
        f->period = clamp_to(f->period + y, 0, PERIOD_MAX);
        f->out_period = f->period;
        break;
    case 0x3:
        f->glissando = y;
        break;
    case 0x4:
        f->wave_control = static_cast<uint8_t>((f->wave_control & 0xF0) | y);
        break;
    case 0x5:
        f->finetune = static_cast<int8_t>(y << 4) >> 4;
        break;
    case 0x6:
        if (!fresh) {
            break;
        }
        if (y == 0) {
            f->loop_row = static_cast<uint8_t>(song->row);
        } else {
            if (f->loop_count == 0) {
                f->loop_count = y;
            } else {
                f->loop_count -= 1;
            }
            if (f->loop_count != 0) {
                position.loop_jump = true;
                position.loop_target = f->loop_row;
            }
        }
        break;
    case 0x7:
        f->wave_control = static_cast<uint8_t>((f->wave_control & 0x0F) | y << 4);
        break;
    case 0x9:
        if (y != 0 && f->cell.note == 0) {
            retrigger(f);
        }
        break;
    case 0xA:
        f->volume = clamp_to(f->volume + y, 0, 64);
        break;
    case 0xB:
        f->volume = clamp_to(f->volume - y, 0, 64);
        break;
    case 0xC:
        if (y == 0) {
            f->volume = 0;
        }
        break;
    case 0xE:
        if (fresh && position.delay == 0 && !position.delay_set) {
            position.delay = y;
            position.delay_set = true;
        }
        break;
    default:
        break;
    }
}

// The effect column on the row's first tick (fresh: not a pattern-delay repeat).
void row_effects(Song* song, Pt2Channel* f, bool fresh)
{
    const Note& n = f->cell;
    switch (n.effect) {
    case 0x9:
        // Also without a note: the offset then counts for the next note that has no sample number.
        if (fresh) {
            if (n.note == 0 && n.param != 0) {
                f->offset_memory = n.param;
            }
            f->offset += f->offset_memory * 256u;
        }
        break;
    case 0xB:
        if (fresh) {
            jump_to_order(&position.jump, n.param);
        }
        break;
    case 0xC:
        if (fresh) {
            f->volume = n.param > 64 ? 64 : n.param;
        }
        break;
    case 0xD:
        if (fresh) {
            break_to_row(&position.jump, n.param, ROWS);
        }
        break;
    case 0xE:
        row_extended(song, f, n, fresh);
        break;
    case 0xF:
        if (fresh && n.param != 0) {
            if (n.param < 32) {
                song->speed = n.param;
            } else {
                position.pending_bpm = n.param;
            }
        }
        break;
    default:
        break;
    }
}

// The effect column on the later ticks.
void tick_effects(Pt2Channel* f, int32_t tick)
{
    const Note& n = f->cell;
    const uint8_t x = n.param >> 4;
    const uint8_t y = n.param & 15;
    switch (n.effect) {
    case 0x0:
        if (n.param != 0) {
            const int32_t step = tick % 3 == 1 ? x : (tick % 3 == 2 ? y : 0);
            f->out_period = step == 0 ? f->period : table_entry(f->finetune, period_index(f->finetune, f->period) + step);
        }
        break;
    case 0x1:
        f->period = clamp_to(f->period - n.param, PERIOD_MIN, 4095);
        f->out_period = f->period;
        break;
    case 0x2:
        f->period = clamp_to(f->period + n.param, 0, PERIOD_MAX);
        f->out_period = f->period;
        break;
    case 0x3:
        if (n.param != 0) {
            f->porta_speed = n.param;
        }
        tone_portamento(f);
        break;
    case 0x4:
        if (x != 0) {
            f->vibrato_cmd = static_cast<uint8_t>((f->vibrato_cmd & 15) | x << 4);
        }
        if (y != 0) {
            f->vibrato_cmd = static_cast<uint8_t>((f->vibrato_cmd & 0xF0) | y);
        }
        vibrato(f);
        break;
    case 0x5:
        tone_portamento(f);
        slide_volume(f, n.param);
        break;
    case 0x6:
        vibrato(f);
        slide_volume(f, n.param);
        break;
    case 0x7:
        if (x != 0) {
            f->tremolo_cmd = static_cast<uint8_t>((f->tremolo_cmd & 15) | x << 4);
        }
        if (y != 0) {
            f->tremolo_cmd = static_cast<uint8_t>((f->tremolo_cmd & 0xF0) | y);
        }
        tremolo(f);
        break;
    case 0xA:
        slide_volume(f, n.param);
        break;
    case 0xE:
        if (x == 0x9 && y != 0 && tick % y == 0) {
            retrigger(f);
        } else if (x == 0xC && tick == y) {
            f->volume = 0;
        } else if (x == 0xD && tick == y && f->delayed_note != 0) {
            f->period = pt2_note_period(f->delayed_note, f->finetune);
            f->out_period = f->period;
            f->delayed_note = 0;
            start_note(f, f->offset);
        }
        break;
    default:
        break;
    }
}

void hand_over(Song* song, int32_t c)
{
    Pt2Channel* f = &channels[c];
    if (f->swap != nullptr && !f->trigger && voice_wrapped(c, position.tick_frames)) {
        swap_voice_sample(c, f->swap->length > 0 ? f->swap : nullptr);
        f->sample = f->swap;
        f->swap = nullptr;
    }
    VoiceTick t{};
    t.sample = f->sample != nullptr ? f->sample : &empty_sample;
    t.trigger = f->trigger;
    if (f->trigger) {
        t.offset = f->trigger_offset;
        if (f->sample == nullptr || f->trigger_offset >= f->sample->length) {
            t.sample = &empty_sample;
            t.offset = 0;
        }
    }
    f->trigger = false;
    t.frequency = f->out_period > 0 ? AMIGA_CLOCK / f->out_period : 0;
    const double gain = f->out_period > 0 ? f->out_volume / 64.0 * channel_headroom(song->num_channels) : 0.0;
    const double pan = song->channel_pan[c] / 255.0;
    t.left = gain * (1.0 - pan);
    t.right = gain * pan;
    drive_voice(song, c, t);
    note_voice_position(c);
}

bool loop_running(const Song* song)
{
    for (int32_t c = 0; c < channel_count(song); ++c) {
        if (channels[c].loop_count != 0) {
            return true;
        }
    }
    return false;
}

uint64_t loop_state(const Song* song)
{
    uint64_t state = 0;
    for (int32_t c = 0; c < channel_count(song); ++c) {
        state = state * 131 + channels[c].loop_count * 67 + channels[c].loop_row;
    }
    return state;
}

// The first order entry the pass has not played; -1 when there is none.
int32_t unplayed_order(const Song* song)
{
    for (int32_t order = 0; order < played_length(song); ++order) {
        if (!pass_memory.visited[order]) {
            return order;
        }
    }
    return -1;
}

// Another song of the file from its first order: the start's speed and tempo, every channel
// silent, and no loop, delay or jump pending.
void start_song_at(Song* song, int32_t order)
{
    tracker_song_start(song, order);
    position.pending_bpm = 0;
    position.jump.pending = false;
    position.jump.order = -1;
    position.loop_jump = false;
    position.delay = 0;
    for (int32_t c = 0; c < MAX_CHANNELS; ++c) {
        channels[c].volume = 0;
        channels[c].loop_count = 0;
        channels[c].delayed_note = 0;
    }
}

// The row after the one just played: pattern delay, pattern loop, then break and jump.
void next_row(Song* song)
{
    if (position.delay > 0) {
        position.delay -= 1;
        position.repeating = true;
        return;
    }
    const bool delayed = position.repeating || position.delay_set;
    position.repeating = false;
    position.delay_set = false;
    int32_t row = song->row + 1;
    if (position.loop_jump) {
        position.loop_jump = false;
        song->row = position.loop_target;
        position.jump.pending = false;
        position.jump.order = -1;
        position.jump.break_row = 0;
        return;
    }
    if (row >= ROWS || position.jump.pending) {
        row = position.jump.pending ? position.jump.break_row : 0;
        // A break on a delayed row skips its target row.
        if (position.jump.pending && delayed) {
            row = position.jump.break_row + 1 < ROWS ? position.jump.break_row + 1 : 0;
        }
        int32_t order = take_jump_order(&position.jump, song->order);
        const int32_t length = played_length(song);
        if (order >= length) {
            order = song->restart_position >= 0 && song->restart_position < length ? song->restart_position : 0;
        }
        song->order = order;
    }
    song->row = row;
}

}  // namespace

int32_t pt2_note_period(int32_t note, int32_t finetune)
{
    if (period_table[0][0] == 0) {
        build_tables();
    }
    int32_t index = note - NOTE_OF_C1;
    int32_t shift = 0;
    while (index < 0) {
        index += 12;
        shift -= 1;
    }
    while (index >= TABLE_NOTES) {
        index -= 12;
        shift += 1;
    }
    const int32_t p = period_table[finetune & 15][index];
    return shift < 0 ? p << -shift : p >> shift;
}

void pt2_rewind(Song* song)
{
    song_rewind(song);
    tracker_voices_reset();
    build_tables();
    std::memset(channels, 0, sizeof(channels));
    std::memset(&position, 0, sizeof(position));
    position.jump.order = -1;
    pass_reset(&pass_memory);
    if (song->speed < 1) {
        song->speed = 1;
    }
}

void pt2_tick(Song* song)
{
    position.tick_frames = song->samples_per_tick;
    if (position.pending_bpm != 0) {
        set_bpm(song, position.pending_bpm);
        position.pending_bpm = 0;
    }
    const bool fresh = song->tick == 0 && !position.repeating;
    if (fresh) {
        // When the song has come round, orders no jump led to form a song of their own, which starts
        // afresh (the pass plays every song of the file once, as the file's players render it).
        pass_arrive(&pass_memory, song, loop_running(song), loop_state(song), unplayed_order, start_song_at);
    }
    const Note* cells = song->tick == 0 ? row_cells(song) : nullptr;
    const int32_t count = channel_count(song);
    for (int32_t c = 0; c < count; ++c) {
        Pt2Channel* f = &channels[c];
        f->out_volume = f->volume;
        if (song->tick == 0) {
            f->cell = cells != nullptr ? cells[c] : Note{};
            f->out_period = f->period;
            if (fresh) {
                read_note(song, f, f->cell);
            }
            f->out_period = f->period;
            row_effects(song, f, fresh);
            if (!fresh && f->cell.effect == 14 && (f->cell.param >> 4) == 0xD && f->cell.note != 0) {
                f->delayed_note = f->cell.note;
            }
        } else {
            f->out_period = f->period;
            tick_effects(f, song->tick);
        }
        if (song->tick == 0 || (f->cell.effect != 7)) {
            f->out_volume = f->volume;
        }
        hand_over(song, c);
    }
    tracker_next_tick(song, next_row);
}

bool pt2_carries_out(const Note& cell)
{
    if (cell.effect == 0x8) {
        return false;
    }
    if (cell.effect == 0xE) {
        const int32_t x = cell.param >> 4;
        return x != 0x0 && x != 0x8 && x != 0xF;
    }
    return cell.effect <= 0xF;
}

bool pt2_pass_ended(const Song*)
{
    return pass_memory.ended;
}

const Playback PLAYBACK_PT2 = {"pt2", pt2_rewind, pt2_tick, pt2_carries_out, pt2_pass_ended, format_bit(FORMAT_MOD)};
