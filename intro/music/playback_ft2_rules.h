// playback_ft2_rules.h -- what the files of the FT2 playback mode share: the channel and position
// records, the mode's state and the rules one file runs and another calls. Only those files read it.
#pragma once

#include <cstdint>

#include "music/playback.h"
#include "music/playback_ft2_output.h"
#include "music/song.h"
#include "music/voice.h"
#include "music/xm_commands.h"

namespace ft2 {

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
constexpr int32_t DEFAULT_ROWS = 64;  // a pattern that is not there, or stores no data
constexpr int32_t SEEN_SLOTS = 8192;  // states remembered inside pattern loops
// FT2's level, its WAV render's at amplification 4: a voice at full volume hard to one side gets
// 255/2048 of the sample, 9.07 dB below the intro mixer's headroom of 1 / 2 sqrt(2).
constexpr double FT2_FULL_GAIN = 255.0 / 2048.0;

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
    int32_t loop_row;  // any row of a pattern (up to 65535)
    uint8_t loop_count;
    bool sustained;  // the key is down: envelopes may rest on their sustain points
    int32_t fadeout_volume;  // 0..65536
    int32_t fadeout_speed;  // per tick after key off
    Ft2Envelope volume_envelope;
    Ft2Envelope pan_envelope;
    int32_t autovib_pos, autovib_amp, autovib_sweep;
    bool quick_volume;  // this tick set the volume outright: the voice ramps 5 ms, not the tick
    bool trigger;  // start the sample on this tick's hand-over
    bool silent_trigger;  // ... as a note that plays nothing (an offset past its end)
    uint32_t start_offset;
    Ft2Output out;  // what the last hand-over gave the voice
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
    uint8_t seen[256][32];  // order x row bit set: rows below 256 played with no pattern loop running
    uint64_t seen_in_loop[SEEN_SLOTS];  // states played inside a pattern loop (0: free)
    uint64_t seen_late_rows[SEEN_SLOTS];  // order and row of rows from 256 on played with no loop running
};

struct Tick {
    Song* song;
    Ft2Channel* f;
    int32_t tick;  // 0 on the row's first tick
};

using Ft2Fn = void (*)(const Tick& t);

// What a command does on a row's first tick and on its later ticks.
struct Ft2Actions {
    Ft2Fn row;
    Ft2Fn tick;
};

// The mode's state, one record per module channel and one position.
extern Ft2Channel channels[MAX_CHANNELS];
// FT2's square-root pan law: the left and right gains of each panning (0 hard left), in the
// voice's fine volume units for a channel at full volume.
extern double PAN_GAINS[256][2];
extern Ft2Position position;
extern Instrument no_instrument;
// What an invalid instrument or missing sample plays: nothing, at volume 0 and centre panning.
extern Sample no_sample;
extern int8_t autovib_sine[256];

bool linear(const Song* song);
int32_t clamp(int32_t v, int32_t lo, int32_t hi);
// The period of a 0-based transposed note. FT2 keeps only the top five bits of the finetune,
// whichever tracker saved the file.
int32_t note_period(const Song* song, int32_t note, int32_t finetune);
// The period of the note nearest to period (on the channel's finetune grid), moved by semitones:
// arpeggio and glissando play whole semitones. FT2 looks the note up among its first eight octaves
// only, and a moved note from C-8 up plays as C-8 without finetune (a finetune below -8 lets C-8
// itself keep it).
int32_t relocate(const Song* song, const Ft2Channel* f, int32_t period, int32_t semitones);
EnvelopeShape volume_shape(const Instrument* in);
EnvelopeShape pan_shape(const Instrument* in);
bool envelope_on(const EnvelopeShape& s);
int32_t point_value(const EnvelopeShape& s, int32_t p);
void restart_envelope(Ft2Envelope* e);
// The envelope reaches point p: loops back, rests on the sustain point, or starts the next segment.
void reach_point(Ft2Envelope* e, const EnvelopeShape& s, int32_t p, bool sustained);
// One tick of an envelope: the position moves on first, then the point it lands on is read. FT2
// holds the panning envelope's value at its sustain point but not its position: one tick there and
// the position has passed every point, so the value stays after the key off too (until a restart).
void step_ft2_envelope(Ft2Envelope* e, const EnvelopeShape& s, bool sustained, bool panning);
// Lxx: the envelope moved to tick x, between the points around it.
void set_envelope_position(Ft2Envelope* e, const EnvelopeShape& s, int32_t x);
const Instrument* instrument_of(const Song* song, int32_t number);
// An instrument number's reset: the note's sample's volume and panning.
void retrig_volume(Ft2Channel* f);
// An instrument number (or a note delay) restarts envelopes, fade-out, auto-vibrato and counters.
// with_note: the row has a note, so the numbered instrument's fade-out rate applies; an instrument
// alone keeps the playing note's rate, as FT2 does.
void retrig_envelopes(const Song* song, Ft2Channel* f, bool with_note);
void key_off(Ft2Channel* f);
// Starts note (1..96) on the channel's instrument, unless its transposed note is out of range.
void start_note(const Tick& t, int32_t note);
// An instrument number without a note on a channel that plays no sample yet (or an invalid
// instrument's): the volume and panning of its sample for the last note become the defaults.
void take_defaults(const Tick& t);
// Restarts the playing sample from its start (retriggers).
void retrigger(Ft2Channel* f);
void set_target(const Tick& t, int32_t note);
void set_volume(Ft2Channel* f, int32_t v);
// Sets the volume outright (Cxx, the volume column's set, a note cut), which FT2 ramps in 5 ms.
void set_volume_quick(Ft2Channel* f, int32_t v);
void slide_volume(Ft2Channel* f, uint8_t param);
// A slide up stops at period 1; a slide down wraps around at 16 bits, as FT2's periods do.
void set_period(Ft2Channel* f, int32_t period);
void tone_portamento(const Tick& t);
int32_t wave_value(uint8_t pos, int32_t wave, uint8_t ramp_pos);
void vibrato(Ft2Channel* f);
// The ramp of tremolo follows the vibrato position, as in FT2.
void tremolo(Ft2Channel* f);
void multi_retrig(const Tick& t);
void row_panning(const Tick& t);
void row_jump(const Tick& t);
void row_volume(const Tick& t);
void row_break(const Tick& t);
void row_speed(const Tick& t);
void row_global_volume(const Tick& t);
void row_envelope_position(const Tick& t);
// Rxy counts the row's first tick too, except beside a volume column that sets a non-zero volume
// (volume 0 and panning there count, as FT2 plays them).
void row_multi_retrig(const Tick& t);
void row_extra_fine(const Tick& t);
void row_loop(const Tick& t, uint8_t y);
void row_extended(const Tick& t);
void tick_arpeggio(const Tick& t);
void tick_porta_up(const Tick& t);
void tick_porta_down(const Tick& t);
void tick_volume_slide(const Tick& t);
void tick_vibrato(const Tick& t);
void tick_tone_porta_slide(const Tick& t);
void tick_vibrato_slide(const Tick& t);
void tick_tremolo(const Tick& t);
void tick_global_slide(const Tick& t);
void tick_key_off(const Tick& t);
void tick_pan_slide(const Tick& t);
void tick_tremor(const Tick& t);
void tick_extended(const Tick& t);
const Ft2Actions& actions(uint8_t effect);
// Tick-0 action of the volume column (set volume, fine slides, vibrato settings, panning, tone
// portamento speed).
void row_volume_column(Ft2Channel* f);
// Later-tick action of the volume column (slides, vibrato, pan slides, tone portamento).
void tick_volume_column(const Tick& t);
bool is_delay(const Note& n);
bool is_tone_porta(const Note& n);
// The cell's note as FT2 reads it: 1..96, NOTE_OFF for a key-off note or K00 (but for K00 beside
// the volume column's tone portamento, which FT2 plays as no key off), 0 for anything else.
uint8_t cell_note(const Note& n);
// The note delay's tick: the row's note (or the last one), instrument and volume or panning.
void read_delayed_note(const Tick& t);
// A row's first tick on one channel: the cell's note, instrument, volume column and effect.
void read_cell(const Tick& t, const Note& n);
// A later tick on one channel (and every tick of a pattern-delay repeat).
void run_effects(const Tick& t);
// The frequency a period plays at: 8363 Hz at C-4 on either table.
double frequency(const Song* song, int32_t period);
// Auto-vibrato's period offset for this tick.
int32_t auto_vibrato(Ft2Channel* f);
// Fade-out, envelopes and auto-vibrato, then the channel's state handed to its voice.
void hand_over(Song* song, int32_t c);
// A pattern that is not there, or stores no data whatever its header says, plays as 64 empty rows.
int32_t pattern_rows(const Song* song);
bool loop_running(const Song* song);
// Marks the row as played in its state; true if it had been played in that state before.
bool seen_before(const Song* song);
// The row after the one just played: pattern delay, pattern loop, break and jump, in FT2's order.
void next_row(Song* song);

// The action of a command that does nothing on that tick.
void row_none(const Tick& t);

}  // namespace ft2
