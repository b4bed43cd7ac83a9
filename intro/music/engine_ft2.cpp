// engine_ft2.cpp -- FastTracker 2's row and tick rules: the row read with its note, instrument and
// key-off rules, every effect and volume-column command, envelopes, fade-out and auto-vibrato as FT2
// runs them, and the song position with breaks, jumps, pattern loops and delays.
#include "music/engine_ft2.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "music/channel.h"
#include "music/engine.h"
#include "music/mixer.h"
#include "music/playback.h"

namespace {

constexpr int32_t NOTE_COUNT = 96;
constexpr uint8_t NOTE_OFF = 97;
constexpr int32_t TOP_NOTE = 119;  // B-9, the top of FT2's period table (0-based)
constexpr int32_t ARPEGGIO_TOP = 96;  // C-8: where arpeggio and glissando notes stop
// The transposed notes a note may start at: B-(-1), an octave below B-0, up to A#9.
constexpr int32_t LOWEST_START = -1;
constexpr int32_t HIGHEST_START = 118;
constexpr int32_t MAX_PERIOD = 65535;  // periods are 16-bit
constexpr int32_t ENVELOPE_TOP = 64 << 16;
constexpr int32_t FULL_FADEOUT = 65536;
constexpr int32_t DEFAULT_ROWS = 64;  // a pattern that is not there plays as 64 empty rows
constexpr int32_t SEEN_SLOTS = 8192;  // states remembered inside pattern loops

enum Ft2Effect : uint8_t {
    FX_ARPEGGIO = 0x00,
    FX_PORTA_UP = 0x01,
    FX_PORTA_DOWN = 0x02,
    FX_TONE_PORTA = 0x03,
    FX_VIBRATO = 0x04,
    FX_TONE_PORTA_SLIDE = 0x05,
    FX_VIBRATO_SLIDE = 0x06,
    FX_TREMOLO = 0x07,
    FX_PANNING = 0x08,
    FX_OFFSET = 0x09,
    FX_VOLUME_SLIDE = 0x0A,
    FX_JUMP = 0x0B,
    FX_VOLUME = 0x0C,
    FX_BREAK = 0x0D,
    FX_EXTENDED = 0x0E,
    FX_SPEED = 0x0F,
    FX_GLOBAL_VOLUME = 0x10,
    FX_GLOBAL_SLIDE = 0x11,
    FX_KEY_OFF = 0x14,
    FX_ENVELOPE_POSITION = 0x15,
    FX_PAN_SLIDE = 0x19,
    FX_MULTI_RETRIG = 0x1B,
    FX_TREMOR = 0x1D,
    FX_EXTRA_FINE = 0x21,
    FX_COUNT = 36,
};

enum Ft2Extended : uint8_t {
    EX_FINE_UP = 0x1,
    EX_FINE_DOWN = 0x2,
    EX_GLISSANDO = 0x3,
    EX_VIBRATO_WAVE = 0x4,
    EX_FINETUNE = 0x5,
    EX_LOOP = 0x6,
    EX_TREMOLO_WAVE = 0x7,
    EX_RETRIG = 0x9,
    EX_FINE_VOLUME_UP = 0xA,
    EX_FINE_VOLUME_DOWN = 0xB,
    EX_CUT = 0xC,
    EX_DELAY = 0xD,
    EX_PATTERN_DELAY = 0xE,
};

// One envelope's running state.
struct Ft2Envelope {
    int32_t counter;  // ticks; -1 right after a restart, so that the first tick reads point 0
    int32_t point;  // next point to reach
    int32_t value;  // 16.16, 0..64
    int32_t delta;  // 16.16 per tick
    bool held;  // resting on the sustain point while the key is down
};

// The instrument's points and flags for one envelope.
struct EnvelopeShape {
    const EnvelopePoint* points;
    int32_t count;
    uint8_t type;
    uint8_t sustain;
    uint8_t loop_start;
    uint8_t loop_end;
};

struct Ft2Channel {
    Note cell;  // the row's cell, kept for the later ticks
    uint8_t instrument_number;  // 1..128; 0: none yet
    uint8_t note;  // last note played, 1..96; 0: none
    const Instrument* instrument;  // the instrument of the note that plays
    Sample* sample;  // the sample that plays; none before the first note
    int32_t relative_note;
    int32_t finetune;  // -128..127
    int32_t default_volume;  // of the note's sample: what an instrument number restores
    int32_t default_pan;
    int32_t real_volume;  // 0..64, the channel's volume
    int32_t out_volume;  // after tremolo and tremor
    int32_t pan;  // 0..255
    int32_t real_period;
    int32_t out_period;  // after vibrato, arpeggio and glissando
    int32_t want_period;  // tone portamento target
    uint8_t porta_direction;  // 0 none, 1 the period rises to the target, 2 it falls
    int32_t porta_speed;  // period units per tick
    uint8_t porta_up, porta_down, fine_up, fine_down, extra_fine_up, extra_fine_down;
    uint8_t volume_slide, fine_volume_up, fine_volume_down, global_slide, pan_slide;
    uint8_t vibrato_pos, vibrato_speed, vibrato_depth;
    uint8_t tremolo_pos, tremolo_speed, tremolo_depth;
    uint8_t wave_control;  // low nibble vibrato, high nibble tremolo
    uint8_t glissando;
    uint8_t retrig_volume, retrig_interval, retrig_count;
    uint8_t tremor_param, tremor_pos;
    uint8_t sample_offset;
    uint8_t loop_row, loop_count;
    bool sustained;  // the key is down: envelopes may rest on their sustain points
    int32_t fadeout_volume;  // 0..65536
    int32_t fadeout_speed;  // per tick after key off
    Ft2Envelope volume_envelope;
    Ft2Envelope pan_envelope;
    int32_t autovib_pos, autovib_amp, autovib_sweep;
    bool trigger;  // start the sample on this tick's hand-over
    bool silent_trigger;  // ... as a note that plays nothing (an offset past its end)
    uint32_t start_offset;
};

// The song position's pending changes and the one-pass memory.
struct Ft2Position {
    int32_t break_row;  // row the next order starts at; also the pattern-loop target
    bool jump;  // go to the next order (or jump_order) after this row
    int32_t jump_order;  // -1: the next order
    bool loop_jump;  // go back to break_row within this pattern
    int32_t delay_pending;  // EEx + 1 from this row
    int32_t delay_left;  // repeats of the row still to play
    bool repeating;  // the row being played is a pattern-delay repeat
    bool pass_ended;
    uint8_t seen[256][32];  // order x row bit set: played with no pattern loop running
    uint64_t seen_in_loop[SEEN_SLOTS];  // states played inside a pattern loop (0: free)
};

Ft2Channel channels[MAX_CHANNELS];
// FT2's square-root pan law: the left and right gains of each panning (0 hard left), in the
// voice's fine volume units for a channel at full volume.
double PAN_GAINS[256][2];
Ft2Position position;
bool whole_finetune;  // the song's finetunes count in full (saved_with_whole_finetune)
Instrument no_instrument;
// What an invalid instrument or missing sample plays: nothing, at volume 0 and centre panning.
Sample no_sample = {nullptr, 0, 0, 0, 0, 0, 128, 16, LOOP_NONE, 0};
int8_t autovib_sine[256];

// The half sine of vibrato and tremolo.
constexpr uint8_t VIBRATO_TABLE[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                       224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                       212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

struct Tick {
    Song* song;
    Ft2Channel* f;
    int32_t tick;  // 0 on the row's first tick
};

using Ft2Fn = void (*)(const Tick& t);

bool linear(const Song* song)
{
    return (song->flags & SONG_LINEAR_FREQUENCY) != 0;
}

// Whether the song's finetunes count in full: the tracker field names OpenMPT older than
// 1.22.07.19, which played them so (its version parts are hexadecimal).
bool saved_with_whole_finetune(const char* tracker)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(tracker, "OpenMPT %x.%x.%x.%x", &a, &b, &c, &d) != 4) {
        return false;
    }
    return (a << 24 | b << 16 | c << 8 | d) < 0x01220719u;
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The period of a 0-based transposed note. FT2 keeps only the top five bits of the finetune; a
// file saved by OpenMPT before 1.22.07.19 was heard with the whole finetune there, and plays so.
int32_t note_period(const Song* song, int32_t note, int32_t finetune)
{
    const int32_t fine = whole_finetune ? finetune : finetune & ~7;
    if (linear(song)) {
        return 7680 - note * 64 - (fine >> 1);
    }
    if (note < 0) {  // B-(-1): B-0 an octave down
        return amiga_period(note + 12, fine) * 2;
    }
    return amiga_period(note, fine);
}

// The period of the note nearest to period (on the channel's finetune grid), moved by semitones:
// arpeggio and glissando play whole semitones. FT2 looks the note up among its first eight octaves
// only, and a moved note from C-8 up plays as C-8 without finetune (a finetune below -8 lets C-8
// itself keep it).
int32_t relocate(const Song* song, const Ft2Channel* f, int32_t period, int32_t semitones)
{
    int32_t lo = 0;
    int32_t hi = ARPEGGIO_TOP - 1;
    while (lo < hi) {  // the first note whose period is not above the period
        const int32_t mid = (lo + hi) / 2;
        if (note_period(song, mid, f->finetune) > period) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // The lower note wins from half a semitone below the upper one (FT2 compares with the table entry
    // there), so a pitch exactly between two notes plays the lower.
    int32_t note = lo;
    if (note > 0 && period >= note_period(song, note - 1, f->finetune + 64)) {
        note -= 1;
    }
    const int32_t moved = note + semitones;
    if (moved > ARPEGGIO_TOP || (moved == ARPEGGIO_TOP && (f->finetune >> 3) >= -1)) {
        return note_period(song, ARPEGGIO_TOP, 0);
    }
    return note_period(song, moved, f->finetune);
}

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

// One tick of an envelope: the position moves on first, then the point it lands on is read.
void step_ft2_envelope(Ft2Envelope* e, const EnvelopeShape& s, bool sustained)
{
    if (e->held) {
        if (!sustained) {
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

const Instrument* instrument_of(const Song* song, int32_t number)
{
    if (number < 1 || number > song->num_instruments || song->instruments == nullptr) {
        return &no_instrument;
    }
    const Instrument* in = &song->instruments[number - 1];
    return in->num_samples > 0 ? in : &no_instrument;
}

// An instrument number's reset: the note's sample's volume and panning.
void retrig_volume(Ft2Channel* f)
{
    f->real_volume = f->default_volume;
    f->out_volume = f->default_volume;
    f->pan = f->default_pan;
}

// An instrument number (or a note delay) restarts envelopes, fade-out, auto-vibrato and counters.
void retrig_envelopes(const Song* song, Ft2Channel* f)
{
    if (!(f->wave_control & 0x04)) {
        f->vibrato_pos = 0;
    }
    if (!(f->wave_control & 0x40)) {
        f->tremolo_pos = 0;
    }
    f->retrig_count = 0;
    f->tremor_pos = 0;
    f->sustained = true;
    restart_envelope(&f->volume_envelope);
    restart_envelope(&f->pan_envelope);
    f->fadeout_volume = FULL_FADEOUT;
    // The fade-out rate is the numbered instrument's, even when its note was out of range; an
    // invalid number keeps the rate there was.
    const Instrument* numbered = instrument_of(song, f->instrument_number);
    if (numbered != &no_instrument) {
        f->fadeout_speed = numbered->fadeout;
    }
    const Instrument* in = f->instrument != nullptr ? f->instrument : &no_instrument;
    f->autovib_pos = 0;
    if (in->vibrato_sweep > 0) {
        f->autovib_amp = 0;
        f->autovib_sweep = (in->vibrato_depth << 8) / in->vibrato_sweep;
    } else {
        f->autovib_amp = in->vibrato_depth << 8;
        f->autovib_sweep = 0;
    }
}

void key_off(Ft2Channel* f)
{
    f->sustained = false;
    const Instrument* in = f->instrument != nullptr ? f->instrument : &no_instrument;
    if (!envelope_on(volume_shape(in))) {
        f->real_volume = 0;
        f->out_volume = 0;
    }
}

// Starts note (1..96) on the channel's instrument, unless its transposed note is out of range.
void start_note(const Tick& t, int32_t note)
{
    Ft2Channel* f = t.f;
    const Instrument* in = instrument_of(t.song, f->instrument_number);
    const int32_t k = in->note_sample[note - 1];
    Sample* sample = k < in->num_samples && in->samples[k] != nullptr ? in->samples[k] : &no_sample;
    const int32_t real = note - 1 + sample->relative_note;
    if (real < LOWEST_START || real > HIGHEST_START) {
        return;
    }
    f->note = static_cast<uint8_t>(note);
    f->instrument = in;
    f->sample = sample;
    f->relative_note = sample->relative_note;
    f->default_volume = sample->volume > 64 ? 64 : sample->volume;
    f->default_pan = sample->pan;
    const Note& c = f->cell;
    f->finetune = c.effect == FX_EXTENDED && (c.param >> 4) == EX_FINETUNE ? (c.param & 15) * 16 - 128
                                                                          : sample->finetune;
    f->real_period = note_period(t.song, real, f->finetune);
    f->out_period = f->real_period;
    f->trigger = true;
    f->silent_trigger = false;
    f->start_offset = 0;
    if (c.effect == FX_OFFSET) {
        if (c.param != 0) {
            f->sample_offset = c.param;
        }
        f->start_offset = static_cast<uint32_t>(f->sample_offset) * 256;
        if (f->start_offset >= sample->length) {
            f->silent_trigger = true;
        } else if (f->start_offset >= sample->loop_start + sample->loop_length) {
            f->start_offset = sample->loop_start;
        }
    }
}

// An instrument number without a note on a channel that plays no sample yet (or an invalid
// instrument's): the volume and panning of its sample for the last note become the defaults.
void take_defaults(const Tick& t)
{
    Ft2Channel* f = t.f;
    const Instrument* in = instrument_of(t.song, f->instrument_number);
    const int32_t k = in->note_sample[f->note > 0 ? f->note - 1 : 0];
    const Sample* sample = k < in->num_samples && in->samples[k] != nullptr ? in->samples[k] : &no_sample;
    f->default_volume = sample->volume > 64 ? 64 : sample->volume;
    f->default_pan = sample->pan;
}

// Restarts the playing sample from its start (retriggers).
void retrigger(Ft2Channel* f)
{
    if (f->sample != nullptr) {
        f->trigger = true;
        f->silent_trigger = false;
        f->start_offset = 0;
    }
}

void set_target(const Tick& t, int32_t note)
{
    Ft2Channel* f = t.f;
    const int32_t real = clamp(note - 1 + f->relative_note, 0, TOP_NOTE);
    f->want_period = note_period(t.song, real, f->finetune);
    f->porta_direction = f->want_period == f->real_period ? 0 : (f->want_period > f->real_period ? 1 : 2);
}

void set_volume(Ft2Channel* f, int32_t v)
{
    f->real_volume = clamp(v, 0, 64);
    f->out_volume = f->real_volume;
}

void slide_volume(Ft2Channel* f, uint8_t param)
{
    set_volume(f, (param >> 4) != 0 ? f->real_volume + (param >> 4) : f->real_volume - (param & 15));
}

// A slide up stops at period 1; a slide down wraps around at 16 bits, as FT2's periods do.
void set_period(Ft2Channel* f, int32_t period)
{
    f->real_period = period < 1 ? 1 : period & MAX_PERIOD;
    f->out_period = f->real_period;
}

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
    set_volume(t.f, t.f->cell.param);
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
        f->loop_row = static_cast<uint8_t>(t.song->row);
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
    case EX_FINE_UP:
        if (y != 0) {
            f->fine_up = y;
        }
        set_period(f, f->real_period - f->fine_up * 4);
        break;
    case EX_FINE_DOWN:
        if (y != 0) {
            f->fine_down = y;
        }
        set_period(f, f->real_period + f->fine_down * 4);
        break;
    case EX_GLISSANDO:
        f->glissando = y;
        break;
    case EX_VIBRATO_WAVE:
        f->wave_control = static_cast<uint8_t>((f->wave_control & 0xF0) | y);
        break;
    case EX_LOOP:
        row_loop(t, y);
        break;
    case EX_TREMOLO_WAVE:
        f->wave_control = static_cast<uint8_t>((f->wave_control & 0x0F) | (y << 4));
        break;
    case EX_RETRIG:
        if (y == 0) {
            retrigger(f);
        }
        break;
    case EX_FINE_VOLUME_UP:
        if (y != 0) {
            f->fine_volume_up = y;
        }
        set_volume(f, f->real_volume + f->fine_volume_up);
        break;
    case EX_FINE_VOLUME_DOWN:
        if (y != 0) {
            f->fine_volume_down = y;
        }
        set_volume(f, f->real_volume - f->fine_volume_down);
        break;
    case EX_CUT:
        if (y == 0) {
            set_volume(f, 0);
        }
        break;
    case EX_PATTERN_DELAY:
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
    // end it finds the base note.
    const int32_t down = t.song->speed - t.tick;
    const int32_t phase = down < 16 ? down % 3 : 0;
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
    case EX_RETRIG:
        if (y != 0 && t.tick % y == 0) {
            retrigger(f);
            retrig_envelopes(t.song, f);
        }
        break;
    case EX_CUT:
        if (t.tick == y) {
            set_volume(f, 0);
        }
        break;
    case EX_DELAY:
        if (t.tick == y) {
            read_delayed_note(t);
        }
        break;
    default:
        break;
    }
}

struct Ft2Actions {
    Ft2Fn row;
    Ft2Fn tick;
};

// FT2's effect column: what each command does on a row's first tick and on its later ticks.
constexpr Ft2Actions make_actions(uint8_t effect)
{
    switch (effect) {
    case FX_ARPEGGIO: return {row_none, tick_arpeggio};
    case FX_PORTA_UP: return {row_none, tick_porta_up};
    case FX_PORTA_DOWN: return {row_none, tick_porta_down};
    case FX_TONE_PORTA: return {row_none, tone_portamento};
    case FX_VIBRATO: return {row_none, tick_vibrato};
    case FX_TONE_PORTA_SLIDE: return {row_none, tick_tone_porta_slide};
    case FX_VIBRATO_SLIDE: return {row_none, tick_vibrato_slide};
    case FX_TREMOLO: return {row_none, tick_tremolo};
    case FX_PANNING: return {row_panning, row_none};
    case FX_VOLUME_SLIDE: return {row_none, tick_volume_slide};
    case FX_JUMP: return {row_jump, row_none};
    case FX_VOLUME: return {row_volume, row_none};
    case FX_BREAK: return {row_break, row_none};
    case FX_EXTENDED: return {row_extended, tick_extended};
    case FX_SPEED: return {row_speed, row_none};
    case FX_GLOBAL_VOLUME: return {row_global_volume, row_none};
    case FX_GLOBAL_SLIDE: return {row_none, tick_global_slide};
    case FX_KEY_OFF: return {row_none, tick_key_off};
    case FX_ENVELOPE_POSITION: return {row_envelope_position, row_none};
    case FX_PAN_SLIDE: return {row_none, tick_pan_slide};
    case FX_MULTI_RETRIG: return {row_multi_retrig, multi_retrig};
    case FX_TREMOR: return {row_none, tick_tremor};
    case FX_EXTRA_FINE: return {row_extra_fine, row_none};
    default: return {row_none, row_none};
    }
}

constexpr Ft2Actions FT2_EFFECTS[FX_COUNT] = {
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
    return effect < FX_COUNT ? FT2_EFFECTS[effect] : NONE;
}

// Tick-0 action of the volume column (set volume, fine slides, vibrato settings, panning, tone
// portamento speed).
void row_volume_column(Ft2Channel* f)
{
    const uint8_t v = f->cell.volume;
    const int32_t y = v & 15;
    if (v >= 0x10 && v <= 0x50) {
        set_volume(f, v - 0x10);
        return;
    }
    switch (v >> 4) {
    case 0x8:
        set_volume(f, f->real_volume - y);
        break;
    case 0x9:
        set_volume(f, f->real_volume + y);
        break;
    case 0xA:
        f->vibrato_speed = static_cast<uint8_t>(y * 4);
        break;
    case 0xB:
        if (y != 0) {
            f->vibrato_depth = static_cast<uint8_t>(y);
        }
        break;
    case 0xC:
        f->pan = y << 4;
        break;
    case 0xF:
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
    case 0x6:
        set_volume(f, f->real_volume - y);
        break;
    case 0x7:
        set_volume(f, f->real_volume + y);
        break;
    case 0xB:
        if (y != 0) {
            f->vibrato_depth = static_cast<uint8_t>(y);
        }
        vibrato(f);
        break;
    case 0xD:
        f->pan = clamp(f->pan - y, 0, 255);
        break;
    case 0xE:
        f->pan = clamp(f->pan + y, 0, 255);
        break;
    case 0xF:
        tone_portamento(t);
        break;
    default:
        break;
    }
}

bool is_delay(const Note& n)
{
    return n.effect == FX_EXTENDED && (n.param >> 4) == EX_DELAY && (n.param & 15) != 0;
}

bool is_tone_porta(const Note& n)
{
    return n.effect == FX_TONE_PORTA || n.effect == FX_TONE_PORTA_SLIDE || (n.volume >> 4) == 0xF;
}

// The cell's note as FT2 reads it: 1..96, NOTE_OFF for a key-off note or K00, 0 for anything else.
uint8_t cell_note(const Note& n)
{
    if (n.note == NOTE_KEY_OFF || (n.effect == FX_KEY_OFF && n.param == 0)) {
        return NOTE_OFF;
    }
    return n.note >= 1 && n.note <= NOTE_COUNT ? n.note : 0;
}

// The note delay's tick: the row's note (or the last one), instrument and volume or panning.
void read_delayed_note(const Tick& t)
{
    Ft2Channel* f = t.f;
    const Note& c = f->cell;
    const uint8_t ins = c.instrument <= 128 ? c.instrument : 0;
    if (ins != 0) {
        f->instrument_number = ins;
    }
    const uint8_t note = cell_note(c);
    if (note == NOTE_OFF) {
        key_off(f);
    } else if (note != 0 || f->note != 0) {
        start_note(t, note != 0 ? note : f->note);
    }
    if (ins != 0) {
        retrig_volume(f);
    }
    retrig_envelopes(t.song, f);
    if (c.volume >= 0x10 && c.volume <= 0x50) {
        set_volume(f, c.volume - 0x10);
    } else if ((c.volume >> 4) == 0xC) {
        f->pan = (c.volume & 15) << 4;
    }
}

// A row's first tick on one channel: the cell's note, instrument, volume column and effect.
void read_cell(const Tick& t, const Note& n)
{
    Ft2Channel* f = t.f;
    const Note previous = f->cell;
    // An arpeggio or vibrato that has ended leaves the pitch where the slides put it.
    const bool vibrato_now = n.effect == FX_VIBRATO || n.effect == FX_VIBRATO_SLIDE;
    if ((previous.effect == FX_ARPEGGIO && previous.param != 0) ||
        ((previous.effect == FX_VIBRATO || previous.effect == FX_VIBRATO_SLIDE) && !vibrato_now)) {
        f->out_period = f->real_period;
    }
    if (previous.effect == FX_TREMOLO && n.effect != FX_TREMOLO) {
        f->out_volume = f->real_volume;
    }
    f->cell = n;
    if (is_delay(n)) {
        return;
    }
    const uint8_t note = cell_note(n);
    const uint8_t ins = n.instrument <= 128 ? n.instrument : 0;
    if (ins != 0) {
        f->instrument_number = ins;
    }
    if (is_tone_porta(n)) {
        if (n.effect == FX_TONE_PORTA && n.param != 0) {
            f->porta_speed = n.param * 4;
        }
        if (note == NOTE_OFF) {
            key_off(f);
        } else if (note != 0) {
            set_target(t, note);
        }
    } else if (note == NOTE_OFF) {
        key_off(f);
    } else if (note != 0) {
        start_note(t, note);
    }
    if (ins != 0) {
        if (note == 0 && (f->sample == nullptr || f->sample == &no_sample)) {
            take_defaults(t);
        }
        retrig_volume(f);
        if (note != NOTE_OFF) {
            retrig_envelopes(t.song, f);
        }
    }
    row_volume_column(f);
    actions(n.effect).row(t);
}

// A later tick on one channel (and every tick of a pattern-delay repeat).
void run_effects(const Tick& t)
{
    tick_volume_column(t);
    actions(t.f->cell.effect).tick(t);
}

// The frequency a period plays at: 8363 Hz at C-4 on either table.
double frequency(const Song* song, int32_t period)
{
    if (linear(song)) {
        return 8363.0 * std::exp2((4608.0 - period) / 768.0);
    }
    return 8363.0 * 1712.0 / period;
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

// Fade-out, envelopes and auto-vibrato, then the channel's state handed to its voice.
void hand_over(Song* song, int32_t c)
{
    Ft2Channel* f = &channels[c];
    SongChannel* ch = &channel_table[c];
    const Instrument* in = f->instrument != nullptr ? f->instrument : &no_instrument;
    if (!f->sustained) {
        f->fadeout_volume = f->fadeout_volume - f->fadeout_speed < 0 ? 0 : f->fadeout_volume - f->fadeout_speed;
    }
    int32_t envelope = ENVELOPE_TOP;
    const EnvelopeShape v = volume_shape(in);
    if (envelope_on(v)) {
        step_ft2_envelope(&f->volume_envelope, v, f->sustained);
        envelope = f->volume_envelope.value;
    }
    int32_t pan = f->pan;
    const EnvelopeShape p = pan_shape(in);
    if (envelope_on(p)) {
        step_ft2_envelope(&f->pan_envelope, p, f->sustained);
        const int32_t e = (f->pan_envelope.value >> 16) - 32;
        pan = clamp(pan + e * (128 - std::abs(pan - 128)) / 32, 0, 255);
    }
    int32_t period = clamp(f->out_period + auto_vibrato(f), 1, MAX_PERIOD);
    if (linear(song)) {
        // FT2 plays a linear period as a table fraction shifted by its octave, from a 16-bit
        // difference to 9216 and a shift count the processor takes modulo 32: periods beyond the
        // table come back at odd pitches (the formula below is the identity up to 9216).
        const int32_t inverse = (9216 - period) & 0xFFFF;
        const int32_t shift = (14 - inverse / 768) & 31;
        period = 768 * shift - inverse % 768 - 1536;
    }

    // The voice's targets to full precision: volume, envelope, fade-out and global volume, split
    // by the pan law.
    const double level = static_cast<double>(f->out_volume) * envelope * f->fadeout_volume * song->global_volume;
    const int32_t left = static_cast<int32_t>(level * PAN_GAINS[pan][0] + 0.5);  // rounded, all >= 0
    const int32_t right = static_cast<int32_t>(level * PAN_GAINS[pan][1] + 0.5);
    ch->volume = f->out_volume;
    ch->env_volume = envelope >> 16;
    ch->fadeout_volume = f->fadeout_volume;
    ch->pan = pan;
    ch->update_flags = 0;
    const bool new_pitch = f->sample != nullptr && (ch->period != period || f->trigger);
    ch->period = period;
    ch->period_offset = 0;
    Sample* sample = f->sample != nullptr ? f->sample : &no_sample;
    if (f->trigger && ch->voice != nullptr) {
        ch->update_flags |= UPDATE_TRIGGER;
        ch->voice->start_offset = f->start_offset;
        if (f->silent_trigger) {
            sample = &no_sample;
        }
    }
    f->trigger = false;
    update_voice(ch, sample, song);
    if (ch->voice != nullptr) {
        use_ft2_voice(ch->voice, true);
        ch->voice->left_volume = left;
        ch->voice->right_volume = right;
    }
    if (new_pitch && ch->voice != nullptr) {
        set_voice_frequency(ch->voice, frequency(song, period));
    }
}

int32_t pattern_rows(const Song* song)
{
    const Pattern* pattern = current_pattern(song);
    return pattern != nullptr && pattern->rows > 0 ? pattern->rows : DEFAULT_ROWS;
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

// Marks the row as played in its state; true if it had been played in that state before.
bool seen_before(const Song* song)
{
    const int32_t order = song->order & 255;
    const int32_t row = song->row & 255;
    if (!loop_running(song)) {
        uint8_t& bits = position.seen[order][row >> 3];
        const uint8_t bit = static_cast<uint8_t>(1u << (row & 7));
        const bool seen = (bits & bit) != 0;
        bits |= bit;
        return seen;
    }
    uint64_t state = 0xCBF29CE484222325ull;
    for (int32_t c = 0; c < channel_count(song); ++c) {
        state = (state ^ channels[c].loop_count) * 0x100000001B3ull;
        state = (state ^ channels[c].loop_row) * 0x100000001B3ull;
    }
    state = (state & ~0xFFFFull) | static_cast<uint64_t>(order << 8 | row) | 1ull << 63;
    uint32_t slot = static_cast<uint32_t>((state ^ (state >> 29)) % SEEN_SLOTS);
    for (int32_t probe = 0; probe < SEEN_SLOTS; ++probe) {
        if (position.seen_in_loop[slot] == state) {
            return true;
        }
        if (position.seen_in_loop[slot] == 0) {
            position.seen_in_loop[slot] = state;
            return false;
        }
        slot = (slot + 1) % SEEN_SLOTS;
    }
    return false;
}

// The row after the one just played: pattern delay, pattern loop, break and jump, in FT2's order.
void next_row(Song* song)
{
    int32_t row = song->row + 1;
    if (position.delay_pending > 0) {
        position.delay_left = position.delay_pending;
        position.delay_pending = 0;
    }
    if (position.delay_left > 0) {
        position.delay_left -= 1;
        if (position.delay_left > 0) {
            position.repeating = true;
            return;
        }
    }
    position.repeating = false;
    if (position.loop_jump) {
        position.loop_jump = false;
        row = position.break_row;
    }
    if (row >= pattern_rows(song) || position.jump) {
        row = position.break_row;
        position.break_row = 0;
        int32_t order = position.jump_order >= 0 ? position.jump_order : song->order + 1;
        position.jump = false;
        position.jump_order = -1;
        const int32_t length = played_length(song);
        if (order >= length) {
            order = song->restart_position >= 0 && song->restart_position < length ? song->restart_position : 0;
        }
        song->order = order;
        if (row >= pattern_rows(song)) {
            row = 0;
        }
    }
    song->row = row;
}

}  // namespace

void ft2_rewind(Song* song)
{
    song_rewind(song);
    whole_finetune = saved_with_whole_finetune(song->tracker_name);
    std::memset(channels, 0, sizeof(channels));
    std::memset(&position, 0, sizeof(position));
    position.jump_order = -1;
    for (Ft2Channel& f : channels) {
        f.pan = 128;
        f.default_pan = 128;
        f.sustained = true;
        f.fadeout_volume = FULL_FADEOUT;
    }
    no_instrument = Instrument{};
    for (Sample*& s : no_instrument.samples) {
        s = &no_sample;
    }
    for (int32_t i = 0; i < 256; ++i) {
        autovib_sine[i] = static_cast<int8_t>(-std::lround(64.0 * std::sin(i * 6.283185307179586 / 256.0)));
        // At full volume a side gets at most its pan law gain over 2 sqrt(2), the intro mixer's
        // headroom; the level's four factors come to at most 64 x 2^22 x 65536 x 64.
        const double full = 65280.0 / (2.0 * std::sqrt(2.0)) / (64.0 * 4194304.0 * 65536.0 * 64.0);
        PAN_GAINS[i][0] = full * std::sqrt((256.0 - i) / 256.0);
        PAN_GAINS[i][1] = full * std::sqrt(i / 256.0);
    }
    if (song->speed < 1) {
        song->speed = 1;
    }
}

void ft2_tick(Song* song)
{
    const bool fresh_row = song->tick == 0 && !position.repeating;
    const Note* cells = fresh_row ? row_cells(song) : nullptr;
    if (fresh_row && seen_before(song)) {
        position.pass_ended = true;
    }
    const int32_t count = channel_count(song);
    for (int32_t c = 0; c < count; ++c) {
        const Tick t = {song, &channels[c], song->tick};
        if (fresh_row) {
            read_cell(t, cells != nullptr ? cells[c] : Note{});
        } else {
            run_effects(t);
        }
        hand_over(song, c);
    }
    song->tick += 1;
    if (song->tick >= song->speed) {
        song->tick = 0;
        next_row(song);
    }
}

bool ft2_carries_out(const Note& cell)
{
    if (cell.effect == FX_EXTENDED) {
        const int32_t x = cell.param >> 4;
        return x != 0x0 && x != 0x8 && x != 0xF;
    }
    if (cell.effect == FX_EXTRA_FINE) {
        const int32_t x = cell.param >> 4;
        return x == 1 || x == 2;
    }
    const Ft2Actions& a = actions(cell.effect);
    return cell.effect <= FX_GLOBAL_SLIDE || a.row != row_none || a.tick != row_none;
}

bool ft2_pass_ended(const Song*)
{
    return position.pass_ended;
}

const Playback PLAYBACK_FT2 = {"ft2", ft2_rewind, ft2_tick, ft2_carries_out, ft2_pass_ended, SONG_FORMAT_XM};
