// playback_ft2_envelopes.cpp -- FT2's volume and panning envelopes (points, sustain, loops, Lxx)
// and instrument auto-vibrato.
#include "music/playback_ft2_rules.h"

#include <cstdlib>

namespace ft2 {

EnvelopeShape volume_shape(const Instrument* in)
{
    return {in->volume_points, in->num_volume_points, in->stored_volume_type, in->volume_sustain,
            in->volume_loop_start, in->volume_loop_end};
}

EnvelopeShape pan_shape(const Instrument* in)
{
    return {in->pan_points, in->num_pan_points, in->stored_pan_type, in->pan_sustain, in->pan_loop_start,
            in->pan_loop_end};
}

bool envelope_on(const EnvelopeShape& s)
{
    return (s.type & ENV_ON) && s.count > 0;
}

int32_t point_value(const EnvelopeShape& s, int32_t p)
{
    return (s.points[p].y > 64 ? 64 : s.points[p].y) << 16;
}

void restart_envelope(Ft2Envelope* e)
{
    e->counter = -1;
    e->point = 0;
    e->delta = 0;
    e->held = false;
}

// The envelope reaches point p: loops back, rests on the sustain point, or starts the next segment.
void reach_point(Ft2Envelope* e, const EnvelopeShape& s, int32_t p, bool sustained)
{
    const bool sustain_here = (s.type & ENV_SUSTAIN) && p == s.sustain && sustained;
    if ((s.type & ENV_LOOP) && p == s.loop_end && !sustain_here && s.loop_start < s.count) {
        p = s.loop_start;
        e->counter = s.points[p].x;
    }
    e->value = point_value(s, p);
    if ((s.type & ENV_SUSTAIN) && p == s.sustain && sustained) {
        e->point = p;
        e->delta = 0;
        e->held = true;
        return;
    }
    e->held = false;
    if (p + 1 < s.count) {
        const int32_t dx = s.points[p + 1].x - s.points[p].x;
        e->delta = dx > 0 ? (point_value(s, p + 1) - point_value(s, p)) / dx : 0;
        e->point = p + 1;
    } else {
        e->delta = 0;
        e->point = s.count;
    }
}

void step_ft2_envelope(Ft2Envelope* e, const EnvelopeShape& s, bool sustained, bool panning)
{
    if (e->held) {
        if (panning) {
            e->counter += 1;
        } else if (!sustained) {
            reach_point(e, s, e->point, false);
        }
        return;
    }
    e->counter += 1;
    if (e->point < s.count && e->counter == s.points[e->point].x) {
        reach_point(e, s, e->point, sustained);
        return;
    }
    e->value = clamp(e->value + e->delta, 0, ENVELOPE_TOP);
}

// Lxx: the envelope moved to tick x, between the points around it.
void set_envelope_position(Ft2Envelope* e, const EnvelopeShape& s, int32_t x)
{
    e->counter = x;
    e->held = false;
    int32_t p = 0;
    while (p < s.count && s.points[p].x <= x) {
        p += 1;
    }
    if (p == 0 || p >= s.count) {
        e->point = p;
        e->delta = 0;
        e->value = point_value(s, p == 0 ? 0 : s.count - 1);
        return;
    }
    const int32_t dx = s.points[p].x - s.points[p - 1].x;
    e->delta = dx > 0 ? (point_value(s, p) - point_value(s, p - 1)) / dx : 0;
    e->value = point_value(s, p - 1) + e->delta * (x - s.points[p - 1].x);
    e->point = p;
}

// Auto-vibrato's period offset for this tick.
int32_t auto_vibrato(Ft2Channel* f)
{
    const Instrument* in = f->instrument;
    if (in == nullptr || in->vibrato_depth == 0) {
        return 0;
    }
    if (f->autovib_sweep > 0 && f->sustained) {
        f->autovib_amp += f->autovib_sweep;
        if ((f->autovib_amp >> 8) > in->vibrato_depth) {
            f->autovib_amp = in->vibrato_depth << 8;
            f->autovib_sweep = 0;
        }
    }
    f->autovib_pos = (f->autovib_pos + in->vibrato_rate) & 255;
    const int32_t pos = f->autovib_pos;
    int32_t w;
    switch (in->vibrato_type) {
    case 1:
        w = pos > 127 ? 64 : -64;
        break;
    case 2:
        w = (((pos >> 1) + 64) & 127) - 64;
        break;
    case 3:
        w = ((64 - (pos >> 1)) & 127) - 64;
        break;
    default:
        w = autovib_sine[pos];
        break;
    }
    return (w * f->autovib_amp) >> 14;
}

}  // namespace ft2
