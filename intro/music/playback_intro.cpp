// playback_intro.cpp -- the intro's row and tick engine: plays the order list row by row and tick by
// tick, with the supported effects and the volume column, and hands each channel's changes to its
// voice; the mode's record.
#include "music/playback_intro.h"

#include <cstring>

#include "music/voice.h"
#include "music/xm_commands.h"

static constexpr int32_t NOTE_COUNT = 96;

// The instrument and sample a channel plays on this tick.
struct Selection {
    const Instrument* instrument;
    Sample* sample;
    bool exists;
};

// What one channel's tick works on.
struct ChannelTick {
    Song* song;
    SongChannel* ch;
    const Note* cell;
    Selection selection;
    // Period, volume and pan as they were before the row (a note delay puts them back).
    int32_t old_period;
    int32_t old_volume;
    int32_t old_pan;
};

using EffectFn = void (*)(ChannelTick* t);

void intro_rewind(Song* song)
{
    song_rewind(song);
    for (int32_t i = 0; i < song->num_channels && i < MAX_CHANNELS; i++) {
        std::memset(&channel_table[i], 0, sizeof(SongChannel));
        channel_table[i].voice = channel_start_voice(i);
    }
}

static Selection select_sample(const Song* song, const SongChannel* ch)
{
    if (ch->instrument >= song->num_instruments || song->instruments == nullptr) {
        return {&empty_instrument, &empty_sample, false};
    }
    const Instrument* instrument = &song->instruments[ch->instrument];
    const int32_t k = ch->note < NOTE_COUNT ? instrument->note_sample[ch->note] : MAX_INSTRUMENT_SAMPLES;
    Sample* sample = k < MAX_INSTRUMENT_SAMPLES ? instrument->samples[k] : &empty_sample;
    return {instrument, sample != nullptr ? sample : &empty_sample, true};
}

// A stored note that starts a sample: 1..96. Anything else but key off is no note.
static bool is_note(uint8_t note)
{
    return note >= 1 && note <= NOTE_COUNT;
}

static void advance_vibrato(SongChannel* ch)
{
    int32_t pos = ch->vibrato_pos + ch->vibrato_speed;
    if (pos > 31) {
        pos -= 64;
    }
    ch->vibrato_pos = static_cast<int8_t>(pos);
}

// Vibrato as a period offset that moves the pitch the same way on either frequency table: the
// Amiga period is the divisor of the frequency, so its offset has the other sign.
static void vibrato(const Song* song, SongChannel* ch)
{
    vibrato_offset(ch);
    if (!(song->flags & SONG_LINEAR_FREQUENCY)) {
        ch->period_offset = -ch->period_offset;
    }
}

// A cell whose note is the target of a tone portamento: effects 3 and 5, volume column F.
static bool is_tone_portamento(const Note* n)
{
    return n->effect == XM_TONE_PORTA || n->effect == XM_TONE_PORTA_SLIDE || (n->volume >> 4) == XM_VOL_TONE_PORTA;
}

// One tick of tone portamento: the period moves toward the target by 4 x speed, not past it.
static void slide_to_target(SongChannel* ch)
{
    if (ch->porta_target == 0) {
        return;
    }
    const int32_t step = 4 * ch->porta_speed;
    if (ch->period < ch->porta_target) {
        ch->period = ch->porta_target - ch->period > step ? ch->period + step : ch->porta_target;
    } else if (ch->period > ch->porta_target) {
        ch->period = ch->period - ch->porta_target > step ? ch->period - step : ch->porta_target;
    }
    ch->update_flags |= UPDATE_FREQUENCY;
}

static void run_volume_envelope(SongChannel* ch, const Instrument* in)
{
    step_envelope(ch, in->volume_points, in->num_volume_points, in->volume_type, in->volume_sustain,
                  in->volume_loop_start, in->volume_loop_end, volume_envelope_state(ch), UPDATE_VOLUME);
}

static void run_fadeout(SongChannel* ch, const Instrument* in)
{
    if (ch->key_off) {
        ch->fadeout_volume = ch->fadeout_volume - in->fadeout < 0 ? 0 : ch->fadeout_volume - in->fadeout;
        ch->update_flags |= UPDATE_VOLUME;
    }
}

static constexpr uint8_t DELAY_MASK =
    static_cast<uint8_t>(~(UPDATE_FREQUENCY | UPDATE_VOLUME | UPDATE_PAN | UPDATE_TRIGGER));

// Tick-0 actions of the effects.

static void row_none(ChannelTick*) {}

static void row_volume_slide(ChannelTick* t)
{
    if (t->cell->param != 0) {
        t->ch->volume_slide = t->cell->param;
    }
}

static void row_vibrato(ChannelTick* t)
{
    const uint8_t x = t->cell->param >> 4;
    const uint8_t y = t->cell->param & 15;
    if (x != 0) {
        t->ch->vibrato_speed = x;
    }
    if (y != 0) {
        t->ch->vibrato_depth = y;
    }
    vibrato(t->song, t->ch);
}

// The note (already the target) slides; the sample playing goes on.
static void row_tone_portamento(ChannelTick* t)
{
    if (t->cell->param != 0) {
        t->ch->porta_speed = t->cell->param;
    }
    t->ch->update_flags &= static_cast<uint8_t>(~UPDATE_TRIGGER);
}

static void row_tone_portamento_slide(ChannelTick* t)
{
    row_volume_slide(t);
    t->ch->update_flags &= static_cast<uint8_t>(~UPDATE_TRIGGER);
}

static void row_set_panning(ChannelTick* t)
{
    t->ch->pan = t->cell->param;
    t->ch->update_flags |= UPDATE_PAN;
}

static void row_sample_offset(ChannelTick* t)
{
    SongChannel* ch = t->ch;
    if (t->cell->param != 0) {
        ch->sample_offset = t->cell->param;
    }
    if (ch->voice == nullptr) {
        return;
    }
    const uint32_t offset = static_cast<uint32_t>(ch->sample_offset) * 256;
    const Sample* sample = t->selection.sample;
    if (uint64_t{offset} >= uint64_t{sample->loop_start} + sample->loop_length) {
        ch->update_flags &= static_cast<uint8_t>(~UPDATE_TRIGGER);
        ch->update_flags |= UPDATE_STOP;
    } else {
        ch->voice->start_offset = offset;
    }
}

static void row_key_off(ChannelTick* t)
{
    t->ch->key_off = 1;
}

// Later-tick actions of the effects.

// The Amiga period offset that raises the channel by semitones: the period scaled by the table's
// ratio of the two notes, so that a channel on its note gets the table's period of the other.
static int32_t amiga_arpeggio_offset(const SongChannel* ch, int32_t finetune, int32_t semitones)
{
    const int64_t from = amiga_period(ch->real_note, finetune);
    const int64_t to = amiga_period(ch->real_note + semitones, finetune);
    return from != 0 ? static_cast<int32_t>(ch->period * to / from - ch->period) : 0;
}

static void tick_arpeggio(ChannelTick* t)
{
    const uint8_t param = t->cell->param;
    if (param == 0) {
        return;
    }
    SongChannel* ch = t->ch;
    const int32_t phase = t->song->tick % 3;
    if (phase != 0) {
        const int32_t semitones = phase == 1 ? param >> 4 : param & 15;
        ch->period_offset = t->song->flags & SONG_LINEAR_FREQUENCY
                                ? semitones * 64
                                : amiga_arpeggio_offset(ch, t->selection.sample->finetune, semitones);
    }
    ch->update_flags |= UPDATE_FREQUENCY;
}

static void tick_vibrato(ChannelTick* t)
{
    vibrato(t->song, t->ch);
    advance_vibrato(t->ch);
}

static void tick_tone_portamento(ChannelTick* t)
{
    slide_to_target(t->ch);
}

static void tick_volume_slide(ChannelTick* t)
{
    SongChannel* ch = t->ch;
    const int32_t x = ch->volume_slide >> 4;
    const int32_t y = ch->volume_slide & 15;
    if (x > 0) {
        volume_slide_up(ch, x);
    } else {
        volume_slide_down(ch, y);
    }
}

static void tick_tone_portamento_slide(ChannelTick* t)
{
    slide_to_target(t->ch);
    tick_volume_slide(t);
}

// Tick-0 and later-tick actions of the E effects, by the parameter's high nibble.

static void row_extended(ChannelTick* t)
{
    if ((t->cell->param >> 4) == XM_EX_DELAY) {
        t->ch->period = t->old_period;
        t->ch->volume = t->old_volume;
        t->ch->pan = t->old_pan;
        t->ch->update_flags &= DELAY_MASK;
    }
}

static void tick_extended(ChannelTick* t)
{
    SongChannel* ch = t->ch;
    const int32_t x = t->cell->param >> 4;
    const int32_t y = t->cell->param & 15;
    if (x == XM_EX_CUT) {
        if (t->song->tick == y) {
            ch->volume = 0;
            ch->update_flags |= UPDATE_VOLUME;
        }
    } else if (x == XM_EX_DELAY) {
        if (t->song->tick == y) {
            reset_channel(ch, t->selection.sample);
            ch->period = ch->base_period;
            ch->update_flags |= UPDATE_FREQUENCY;
            if (t->cell->volume != 0) {
                apply_volume_column(ch, t->cell->volume);
            }
            ch->update_flags |= UPDATE_TRIGGER;
        } else {
            ch->update_flags &= DELAY_MASK;
        }
    }
}

struct EffectActions {
    EffectFn row;
    EffectFn tick;
};

// The effects this engine carries out; the others do nothing.
static constexpr EffectActions make_effect(uint8_t effect)
{
    switch (effect) {
    case XM_ARPEGGIO:
        return {row_none, tick_arpeggio};
    case XM_TONE_PORTA:
        return {row_tone_portamento, tick_tone_portamento};
    case XM_TONE_PORTA_SLIDE:
        return {row_tone_portamento_slide, tick_tone_portamento_slide};
    case XM_VIBRATO:
        return {row_vibrato, tick_vibrato};
    case XM_PANNING:
        return {row_set_panning, row_none};
    case XM_OFFSET:
        return {row_sample_offset, row_none};
    case XM_VOLUME_SLIDE:
        return {row_volume_slide, tick_volume_slide};
    case XM_EXTENDED:
        return {row_extended, tick_extended};
    case XM_KEY_OFF:
        return {row_key_off, row_none};
    default:
        return {row_none, row_none};
    }
}

static constexpr EffectActions EFFECTS[XM_COMMAND_COUNT] = {
    make_effect(0),  make_effect(1),  make_effect(2),  make_effect(3),  make_effect(4),  make_effect(5),
    make_effect(6),  make_effect(7),  make_effect(8),  make_effect(9),  make_effect(10), make_effect(11),
    make_effect(12), make_effect(13), make_effect(14), make_effect(15), make_effect(16), make_effect(17),
    make_effect(18), make_effect(19), make_effect(20), make_effect(21), make_effect(22), make_effect(23),
    make_effect(24), make_effect(25), make_effect(26), make_effect(27), make_effect(28), make_effect(29),
    make_effect(30), make_effect(31), make_effect(32), make_effect(33), make_effect(34), make_effect(35),
};

static const EffectActions& effect_actions(uint8_t effect)
{
    static constexpr EffectActions NONE = {row_none, row_none};
    return effect < XM_COMMAND_COUNT ? EFFECTS[effect] : NONE;
}

// Later-tick action of the volume column, by the byte's high nibble.
static void tick_volume_column(const Song* song, SongChannel* ch, uint8_t v)
{
    const int32_t y = v & 15;
    switch (v >> 4) {
    case XM_VOL_SLIDE_DOWN:
        volume_slide_down(ch, y);
        break;
    case XM_VOL_SLIDE_UP:
        volume_slide_up(ch, y);
        break;
    case XM_VOL_VIBRATO:
        ch->vibrato_depth = static_cast<uint8_t>(y);
        vibrato(song, ch);
        advance_vibrato(ch);
        break;
    case XM_VOL_PAN_LEFT:
        pan_slide(ch, -y);
        break;
    case XM_VOL_PAN_RIGHT:
        pan_slide(ch, y);
        break;
    case XM_VOL_TONE_PORTA:
        slide_to_target(ch);
        break;
    default:
        break;
    }
}

// Tick 0 of one channel: the cell's note, instrument, volume column and effect.
static void play_cell(Song* song, SongChannel* ch, const Note* n)
{
    const bool porta = is_tone_portamento(n);
    if (n->instrument != 0 && !porta) {
        ch->instrument = static_cast<uint8_t>(n->instrument - 1);
    }
    if (is_note(n->note) && !porta) {
        ch->note = static_cast<uint8_t>(n->note - 1);
    }
    ChannelTick t = {song, ch, n, select_sample(song, ch), 0, 0, 0};
    if (t.selection.exists && !porta) {
        ch->sample = t.selection.sample;
    }
    t.old_period = ch->period;
    t.old_volume = ch->volume;
    t.old_pan = ch->pan;
    ch->update_flags = 0;

    if (is_note(n->note)) {
        ch->real_note = static_cast<uint8_t>(n->note + t.selection.sample->relative_note - 1);
        if (song->flags & SONG_LINEAR_FREQUENCY) {
            ch->base_period = 7680 - ch->real_note * 64 - t.selection.sample->finetune / 2;
        } else {
            ch->base_period = amiga_period(ch->real_note, t.selection.sample->finetune);
        }
        if (porta) {
            ch->porta_target = ch->base_period;
        } else {
            ch->period = ch->base_period;
        }
        ch->update_flags = UPDATE_TRIGGER;
    }
    ch->period_offset = 0;
    ch->update_flags |= UPDATE_FREQUENCY | UPDATE_VOLUME;
    if (n->instrument != 0) {
        reset_channel(ch, t.selection.sample);
    }
    if (n->volume != 0) {
        apply_volume_column(ch, n->volume);
    }
    if (n->note == NOTE_KEY_OFF || n->effect == XM_KEY_OFF) {
        ch->key_off = 1;
    }
    const Instrument* in = t.selection.instrument;
    if (in->volume_type & ENV_ON) {
        if (!ch->env_done) {
            run_volume_envelope(ch, in);
        }
    } else if (ch->key_off) {
        ch->env_volume = 0;
    }
    run_fadeout(ch, in);

    effect_actions(n->effect).row(&t);
    update_voice(ch, t.selection.sample, song);
}

void process_row(Song* song)
{
    song->next_row = -1;
    song->next_order = -1;
    const Note* cells = row_cells(song);
    if (cells == nullptr) {
        return;
    }
    const int32_t count = channel_count(song);
    for (int32_t c = 0; c < count; ++c) {
        play_cell(song, &channel_table[c], &cells[c]);
    }
}

void update_effects(Song* song)
{
    const Note* cells = row_cells(song);
    if (cells == nullptr) {
        return;
    }
    const int32_t count = channel_count(song);
    for (int32_t c = 0; c < count; ++c) {
        SongChannel* ch = &channel_table[c];
        ChannelTick t = {song, ch, &cells[c], select_sample(song, ch), 0, 0, 0};
        ch->period_offset = 0;
        ch->update_flags = 0;
        const Instrument* in = t.selection.instrument;
        if ((in->volume_type & ENV_ON) && !ch->env_done) {
            run_volume_envelope(ch, in);
        }
        run_fadeout(ch, in);
        tick_volume_column(song, ch, t.cell->volume);
        effect_actions(t.cell->effect).tick(&t);
        update_voice(ch, t.selection.sample, song);
    }
}

void intro_tick(Song* song)
{
    if (song->tick == 0) {
        if (song->next_order >= 0) {
            song->order = song->next_order;
        }
        if (song->next_row >= 0) {
            song->row = song->next_row;
        }
        process_row(song);
        if (song->next_row == -1) {
            song->next_row = song->row + 1;
            const Pattern* pattern = current_pattern(song);
            const int32_t rows = pattern != nullptr ? pattern->rows : 0;
            if (song->next_row >= rows) {
                song->next_order = following_order(song);
                song->next_row = 0;
            }
        }
    } else {
        update_effects(song);
    }
    song->tick += 1;
    if (song->tick >= song->speed) {
        song->tick = 0;
    }
}

bool intro_carries_out(const Note& cell)
{
    if (cell.effect == XM_EXTENDED) {
        // E0 (the Amiga filter) does nothing in an XM player either.
        const int32_t x = cell.param >> 4;
        return x == XM_EX_FILTER || x == XM_EX_CUT || x == XM_EX_DELAY;
    }
    switch (cell.effect) {
    case XM_ARPEGGIO:
    case XM_TONE_PORTA:
    case XM_VIBRATO:
    case XM_TONE_PORTA_SLIDE:
    case XM_PANNING:
    case XM_OFFSET:
    case XM_VOLUME_SLIDE:
    case XM_KEY_OFF:
        return true;
    default:
        return false;
    }
}

const Playback PLAYBACK_INTRO = {"intro", intro_rewind, intro_tick, intro_carries_out, nullptr,
                                 format_bit(FORMAT_XM) | format_bit(FORMAT_MOD)};
