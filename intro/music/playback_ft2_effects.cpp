// playback_ft2_effects.cpp -- FT2's effect column and volume column: what each command does on a
// row's first tick and on its later ticks, with their memories.
#include "music/playback_ft2_rules.h"

#include <cstdlib>

namespace ft2 {

// The half sine of vibrato and tremolo.
constexpr uint8_t VIBRATO_TABLE[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                       224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                       212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

void tone_portamento(const Tick& t)
{
    Ft2Channel* f = t.f;
    if (f->porta_direction == 0) {
        return;
    }
    if (f->porta_direction == 2) {
        f->real_period -= f->porta_speed;
        if (f->real_period <= f->want_period) {
            f->real_period = f->want_period;
            f->porta_direction = 1;
        }
    } else {
        f->real_period += f->porta_speed;
        if (f->real_period >= f->want_period) {
            f->real_period = f->want_period;
            f->porta_direction = 1;
        }
    }
    f->out_period = f->glissando ? relocate(t.song, f, f->real_period, 0) : f->real_period;
}

int32_t wave_value(uint8_t pos, int32_t wave, uint8_t ramp_pos)
{
    const int32_t k = (pos >> 2) & 31;
    switch (wave & 3) {
    case 0:
        return VIBRATO_TABLE[k];
    case 1:
        return static_cast<int8_t>(ramp_pos) < 0 ? 255 - (k << 3) : (k << 3);
    default:
        return 255;
    }
}

void vibrato(Ft2Channel* f)
{
    const int32_t d = (wave_value(f->vibrato_pos, f->wave_control, f->vibrato_pos) * f->vibrato_depth) >> 5;
    f->out_period = static_cast<int8_t>(f->vibrato_pos) < 0 ? f->real_period - d : f->real_period + d;
    f->vibrato_pos = static_cast<uint8_t>(f->vibrato_pos + f->vibrato_speed);
}

// The ramp of tremolo follows the vibrato position, as in FT2.
void tremolo(Ft2Channel* f)
{
    const int32_t d = (wave_value(f->tremolo_pos, f->wave_control >> 4, f->vibrato_pos) * f->tremolo_depth) >> 6;
    f->out_volume = static_cast<int8_t>(f->tremolo_pos) < 0 ? clamp(f->real_volume - d, 0, 64)
                                                             : clamp(f->real_volume + d, 0, 64);
    f->tremolo_pos = static_cast<uint8_t>(f->tremolo_pos + f->tremolo_speed);
}

void multi_retrig(const Tick& t)
{
    Ft2Channel* f = t.f;
    const uint8_t param = f->cell.param;
    if ((param & 15) != 0) {
        f->retrig_interval = param & 15;
    }
    if ((param >> 4) != 0) {
        f->retrig_volume = param >> 4;
    }
    f->retrig_count += 1;
    if (f->retrig_count < f->retrig_interval) {
        return;
    }
    f->retrig_count = 0;
    int32_t v = f->real_volume;
    switch (f->retrig_volume) {
    case 0x1: v -= 1; break;
    case 0x2: v -= 2; break;
    case 0x3: v -= 4; break;
    case 0x4: v -= 8; break;
    case 0x5: v -= 16; break;
    case 0x6: v = (v >> 1) + (v >> 3) + (v >> 4); break;
    case 0x7: v >>= 1; break;
    case 0x9: v += 1; break;
    case 0xA: v += 2; break;
    case 0xB: v += 4; break;
    case 0xC: v += 8; break;
    case 0xD: v += 16; break;
    case 0xE: v = (v >> 1) + v; break;
    case 0xF: v += v; break;
    default: break;
    }
    set_volume(f, v);
    retrigger(f);
}

// Tick-0 actions of the effect column.

void row_none(const Tick&) {}

void row_panning(const Tick& t)
{
    t.f->pan = t.f->cell.param;
}

void row_jump(const Tick& t)
{
    position.jump_order = t.f->cell.param;
    position.break_row = 0;
    position.jump = true;
}

void row_volume(const Tick& t)
{
    set_volume_quick(t.f, t.f->cell.param);
}

void row_break(const Tick& t)
{
    const int32_t row = (t.f->cell.param >> 4) * 10 + (t.f->cell.param & 15);
    position.break_row = row > 63 ? 0 : row;
    position.jump = true;
}

void row_speed(const Tick& t)
{
    const uint8_t param = t.f->cell.param;
    if (param == 0) {
        return;
    }
    if (param < 32) {
        t.song->speed = param;
    } else {
        set_bpm(t.song, param);
    }
}

void row_global_volume(const Tick& t)
{
    t.song->global_volume = t.f->cell.param > 64 ? 64 : t.f->cell.param;
}

void row_envelope_position(const Tick& t)
{
    Ft2Channel* f = t.f;
    if (f->instrument == nullptr) {
        return;
    }
    const EnvelopeShape v = volume_shape(f->instrument);
    set_envelope_position(&f->volume_envelope, v, f->cell.param);
    // FT2 moves the panning envelope only when the volume envelope's sustain flag is set.
    if (v.type & ENV_SUSTAIN) {
        set_envelope_position(&f->pan_envelope, pan_shape(f->instrument), f->cell.param);
    }
}

// Rxy counts the row's first tick too, except beside a volume column that sets a non-zero volume
// (volume 0 and panning there count, as FT2 plays them).
void row_multi_retrig(const Tick& t)
{
    const uint8_t v = t.f->cell.volume;
    if (v <= 0x10 || v > 0x50) {
        multi_retrig(t);
    }
}

void row_extra_fine(const Tick& t)
{
    Ft2Channel* f = t.f;
    const int32_t x = f->cell.param >> 4;
    const uint8_t y = f->cell.param & 15;
    if (x == 1) {
        if (y != 0) {
            f->extra_fine_up = y;
        }
        set_period(f, f->real_period - f->extra_fine_up);
    } else if (x == 2) {
        if (y != 0) {
            f->extra_fine_down = y;
        }
        set_period(f, f->real_period + f->extra_fine_down);
    }
}

void row_loop(const Tick& t, uint8_t y)
{
    Ft2Channel* f = t.f;
    if (y == 0) {
        f->loop_row = t.song->row;
        return;
    }
    if (f->loop_count == 0) {
        f->loop_count = y;
    } else {
        f->loop_count -= 1;
    }
    if (f->loop_count != 0) {
        position.break_row = f->loop_row;
        position.loop_jump = true;
    }
}

void row_extended(const Tick& t)
{
    Ft2Channel* f = t.f;
    const uint8_t y = f->cell.param & 15;
    switch (f->cell.param >> 4) {
    case XM_EX_FINE_UP:
        if (y != 0) {
            f->fine_up = y;
        }
        set_period(f, f->real_period - f->fine_up * 4);
        break;
    case XM_EX_FINE_DOWN:
        if (y != 0) {
            f->fine_down = y;
        }
        set_period(f, f->real_period + f->fine_down * 4);
        break;
    case XM_EX_GLISSANDO:
        f->glissando = y;
        break;
    case XM_EX_VIBRATO_WAVE:
        f->wave_control = static_cast<uint8_t>((f->wave_control & 0xF0) | y);
        break;
    case XM_EX_LOOP:
        row_loop(t, y);
        break;
    case XM_EX_TREMOLO_WAVE:
        f->wave_control = static_cast<uint8_t>((f->wave_control & 0x0F) | (y << 4));
        break;
    case XM_EX_RETRIG:
        if (y == 0) {
            retrigger(f);
        }
        break;
    case XM_EX_FINE_VOLUME_UP:
        if (y != 0) {
            f->fine_volume_up = y;
        }
        set_volume(f, f->real_volume + f->fine_volume_up);
        break;
    case XM_EX_FINE_VOLUME_DOWN:
        if (y != 0) {
            f->fine_volume_down = y;
        }
        set_volume(f, f->real_volume - f->fine_volume_down);
        break;
    case XM_EX_CUT:
        if (y == 0) {
            set_volume_quick(f, 0);
        }
        break;
    case XM_EX_PATTERN_DELAY:
        if (position.delay_left == 0) {
            position.delay_pending = y + 1;
        }
        break;
    default:
        break;
    }
}

// Later-tick actions of the effect column.

void tick_arpeggio(const Tick& t)
{
    Ft2Channel* f = t.f;
    const uint8_t param = f->cell.param;
    if (param == 0) {
        return;
    }
    // FT2 counts the ticks of a row downwards and reads a 16-entry table of 0, 1, 2, ...; past its
    // end it finds the base note at 16 and the second note from 17 up.
    const int32_t down = t.song->speed - t.tick;
    const int32_t phase = down < 16 ? down % 3 : (down == 16 ? 0 : 2);
    if (phase == 0) {
        f->out_period = f->real_period;
    } else {
        f->out_period = relocate(t.song, f, f->real_period, phase == 1 ? param >> 4 : param & 15);
    }
}

void tick_porta_up(const Tick& t)
{
    Ft2Channel* f = t.f;
    if (f->cell.param != 0) {
        f->porta_up = f->cell.param;
    }
    set_period(f, f->real_period - f->porta_up * 4);
}

void tick_porta_down(const Tick& t)
{
    Ft2Channel* f = t.f;
    if (f->cell.param != 0) {
        f->porta_down = f->cell.param;
    }
    set_period(f, f->real_period + f->porta_down * 4);
}

void tick_volume_slide(const Tick& t)
{
    Ft2Channel* f = t.f;
    if (f->cell.param != 0) {
        f->volume_slide = f->cell.param;
    }
    slide_volume(f, f->volume_slide);
}

void tick_vibrato(const Tick& t)
{
    Ft2Channel* f = t.f;
    const uint8_t param = f->cell.param;
    if ((param & 15) != 0) {
        f->vibrato_depth = param & 15;
    }
    if ((param >> 4) != 0) {
        f->vibrato_speed = static_cast<uint8_t>((param >> 4) * 4);
    }
    vibrato(f);
}

void tick_tone_porta_slide(const Tick& t)
{
    tone_portamento(t);
    tick_volume_slide(t);
}

void tick_vibrato_slide(const Tick& t)
{
    vibrato(t.f);
    tick_volume_slide(t);
}

void tick_tremolo(const Tick& t)
{
    Ft2Channel* f = t.f;
    const uint8_t param = f->cell.param;
    if ((param & 15) != 0) {
        f->tremolo_depth = param & 15;
    }
    if ((param >> 4) != 0) {
        f->tremolo_speed = static_cast<uint8_t>((param >> 4) * 4);
    }
    tremolo(f);
}

void tick_global_slide(const Tick& t)
{
    Ft2Channel* f = t.f;
    if (f->cell.param != 0) {
        f->global_slide = f->cell.param;
    }
    const int32_t x = f->global_slide >> 4;
    const int32_t g = x != 0 ? t.song->global_volume + x : t.song->global_volume - (f->global_slide & 15);
    t.song->global_volume = clamp(g, 0, 64);
}

void tick_key_off(const Tick& t)
{
    if (t.tick == t.f->cell.param) {
        key_off(t.f);
    }
}

void tick_pan_slide(const Tick& t)
{
    Ft2Channel* f = t.f;
    if (f->cell.param != 0) {
        f->pan_slide = f->cell.param;
    }
    const int32_t x = f->pan_slide >> 4;
    f->pan = clamp(x != 0 ? f->pan + x : f->pan - (f->pan_slide & 15), 0, 255);
}

void tick_tremor(const Tick& t)
{
    Ft2Channel* f = t.f;
    if (f->cell.param != 0) {
        f->tremor_param = f->cell.param;
    }
    bool on = (f->tremor_pos & 0x80) != 0;
    int32_t count = (f->tremor_pos & 0x7F) - 1;
    if (count < 0) {
        on = !on;
        count = on ? f->tremor_param >> 4 : f->tremor_param & 15;
    }
    f->tremor_pos = static_cast<uint8_t>((on ? 0x80 : 0) | count);
    f->out_volume = on ? f->real_volume : 0;
}

void read_delayed_note(const Tick& t);

void tick_extended(const Tick& t)
{
    Ft2Channel* f = t.f;
    const int32_t y = f->cell.param & 15;
    switch (f->cell.param >> 4) {
    case XM_EX_RETRIG:
        if (y != 0 && t.tick % y == 0) {
            retrigger(f);
            retrig_envelopes(t.song, f, true);
        }
        break;
    case XM_EX_CUT:
        if (t.tick == y) {
            set_volume_quick(f, 0);
        }
        break;
    case XM_EX_DELAY:
        if (t.tick == y) {
            read_delayed_note(t);
        }
        break;
    default:
        break;
    }
}

// FT2's effect column: what each command does on a row's first tick and on its later ticks.
constexpr Ft2Actions make_actions(uint8_t effect)
{
    switch (effect) {
    case XM_ARPEGGIO: return {row_none, tick_arpeggio};
    case XM_PORTA_UP: return {row_none, tick_porta_up};
    case XM_PORTA_DOWN: return {row_none, tick_porta_down};
    case XM_TONE_PORTA: return {row_none, tone_portamento};
    case XM_VIBRATO: return {row_none, tick_vibrato};
    case XM_TONE_PORTA_SLIDE: return {row_none, tick_tone_porta_slide};
    case XM_VIBRATO_SLIDE: return {row_none, tick_vibrato_slide};
    case XM_TREMOLO: return {row_none, tick_tremolo};
    case XM_PANNING: return {row_panning, row_none};
    case XM_VOLUME_SLIDE: return {row_none, tick_volume_slide};
    case XM_JUMP: return {row_jump, row_none};
    case XM_VOLUME: return {row_volume, row_none};
    case XM_BREAK: return {row_break, row_none};
    case XM_EXTENDED: return {row_extended, tick_extended};
    case XM_SPEED: return {row_speed, row_none};
    case XM_GLOBAL_VOLUME: return {row_global_volume, row_none};
    case XM_GLOBAL_SLIDE: return {row_none, tick_global_slide};
    case XM_KEY_OFF: return {row_none, tick_key_off};
    case XM_ENVELOPE_POSITION: return {row_envelope_position, row_none};
    case XM_PAN_SLIDE: return {row_none, tick_pan_slide};
    case XM_MULTI_RETRIG: return {row_multi_retrig, multi_retrig};
    case XM_TREMOR: return {row_none, tick_tremor};
    case XM_EXTRA_FINE: return {row_extra_fine, row_none};
    default: return {row_none, row_none};
    }
}

constexpr Ft2Actions FT2_EFFECTS[XM_COMMAND_COUNT] = {
    make_actions(0),  make_actions(1),  make_actions(2),  make_actions(3),  make_actions(4),  make_actions(5),
    make_actions(6),  make_actions(7),  make_actions(8),  make_actions(9),  make_actions(10), make_actions(11),
    make_actions(12), make_actions(13), make_actions(14), make_actions(15), make_actions(16), make_actions(17),
    make_actions(18), make_actions(19), make_actions(20), make_actions(21), make_actions(22), make_actions(23),
    make_actions(24), make_actions(25), make_actions(26), make_actions(27), make_actions(28), make_actions(29),
    make_actions(30), make_actions(31), make_actions(32), make_actions(33), make_actions(34), make_actions(35),
};

const Ft2Actions& actions(uint8_t effect)
{
    static constexpr Ft2Actions NONE = {row_none, row_none};
    return effect < XM_COMMAND_COUNT ? FT2_EFFECTS[effect] : NONE;
}

// Tick-0 action of the volume column (set volume, fine slides, vibrato settings, panning, tone
// portamento speed).
void row_volume_column(Ft2Channel* f)
{
    const uint8_t v = f->cell.volume;
    const int32_t y = v & 15;
    if (v >= XM_VOLUME_SET_FIRST && v <= XM_VOLUME_SET_LAST) {
        set_volume_quick(f, v - XM_VOLUME_SET_FIRST);
        return;
    }
    switch (v >> 4) {
    case XM_VOL_FINE_DOWN:
        set_volume(f, f->real_volume - y);
        break;
    case XM_VOL_FINE_UP:
        set_volume(f, f->real_volume + y);
        break;
    case XM_VOL_VIBRATO_SPEED:
        f->vibrato_speed = static_cast<uint8_t>(y * 4);
        break;
    case XM_VOL_VIBRATO:
        if (y != 0) {
            f->vibrato_depth = static_cast<uint8_t>(y);
        }
        break;
    case XM_VOL_PANNING:
        f->pan = y << 4;
        break;
    case XM_VOL_TONE_PORTA:
        if (y != 0) {
            f->porta_speed = y << 6;
        }
        break;
    default:
        break;
    }
}

// Later-tick action of the volume column (slides, vibrato, pan slides, tone portamento).
void tick_volume_column(const Tick& t)
{
    Ft2Channel* f = t.f;
    const uint8_t v = f->cell.volume;
    const int32_t y = v & 15;
    switch (v >> 4) {
    case XM_VOL_SLIDE_DOWN:
        set_volume(f, f->real_volume - y);
        break;
    case XM_VOL_SLIDE_UP:
        set_volume(f, f->real_volume + y);
        break;
    case XM_VOL_VIBRATO:
        if (y != 0) {
            f->vibrato_depth = static_cast<uint8_t>(y);
        }
        vibrato(f);
        break;
    case XM_VOL_PAN_LEFT:
        f->pan = y == 0 ? 0 : clamp(f->pan - y, 0, 255);  // by 0: hard left, as in FT2
        break;
    case XM_VOL_PAN_RIGHT:
        f->pan = clamp(f->pan + y, 0, 255);
        break;
    case XM_VOL_TONE_PORTA:
        tone_portamento(t);
        break;
    default:
        break;
    }
}

}  // namespace ft2
