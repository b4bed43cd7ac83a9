// playback_ft2.cpp -- FastTracker 2's playback mode: the row read with its note, instrument and
// key-off rules, the hand-over of each channel to its voice, the mode's reset, tick and record.
#include "music/playback_ft2.h"
#include "music/playback_ft2_rules.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "music/playback.h"
#include "music/playback_ft2_pitch.h"

namespace ft2 {

Ft2Channel channels[MAX_CHANNELS];
// FT2's square-root pan law: the left and right gains of each panning (0 hard left), in the
// voice's fine volume units for a channel at full volume.
double PAN_GAINS[256][2];
Ft2Position position;
bool ft2_level;  // ft2_use_level
Instrument no_instrument;
// What an invalid instrument or missing sample plays: nothing, at volume 0 and centre panning.
Sample no_sample = {nullptr, 0, 0, 0, 0, 0, 128, 16, LOOP_NONE, 0, 0};
int8_t autovib_sine[256];

bool linear(const Song* song)
{
    return (song->flags & SONG_LINEAR_FREQUENCY) != 0;
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The period of a 0-based transposed note. FT2 keeps only the top five bits of the finetune,
// whichever tracker saved the file.
int32_t note_period(const Song* song, int32_t note, int32_t finetune)
{
    const int32_t fine = finetune & ~7;
    if (linear(song)) {
        return 7680 - note * 64 - (fine >> 1);
    }
    if (note < 0) {  // B-(-1): B-0 an octave down
        return ft2_amiga_period(note + 12, fine) * 2;
    }
    return ft2_amiga_period(note, fine);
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
    f->quick_volume = true;
}

// An instrument number (or a note delay) restarts envelopes, fade-out, auto-vibrato and counters.
void retrig_envelopes(const Song* song, Ft2Channel* f, bool with_note)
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
    if (numbered != &no_instrument && (with_note || f->instrument == nullptr)) {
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
        f->quick_volume = true;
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
    f->finetune = c.effect == XM_EXTENDED && (c.param >> 4) == XM_EX_FINETUNE ? (c.param & 15) * 16 - 128
                                                                          : sample->finetune;
    f->real_period = note_period(t.song, real, f->finetune);
    f->out_period = f->real_period;
    f->trigger = true;
    f->silent_trigger = false;
    f->start_offset = 0;
    if (c.effect == XM_OFFSET) {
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

void set_volume_quick(Ft2Channel* f, int32_t v)
{
    set_volume(f, v);
    f->quick_volume = true;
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

bool is_delay(const Note& n)
{
    return n.effect == XM_EXTENDED && (n.param >> 4) == XM_EX_DELAY && (n.param & 15) != 0;
}

bool is_tone_porta(const Note& n)
{
    return n.effect == XM_TONE_PORTA || n.effect == XM_TONE_PORTA_SLIDE || (n.volume >> 4) == XM_VOL_TONE_PORTA;
}

uint8_t cell_note(const Note& n)
{
    const bool k00 = n.effect == XM_KEY_OFF && n.param == 0 && (n.volume >> 4) != XM_VOL_TONE_PORTA;
    if (n.note == NOTE_KEY_OFF || k00) {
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
    retrig_envelopes(t.song, f, true);
    if (c.volume >= 0x10 && c.volume <= 0x50) {
        set_volume_quick(f, c.volume - 0x10);
    } else if ((c.volume >> 4) == XM_VOL_PANNING) {
        f->pan = (c.volume & 15) << 4;
    }
}

// A row's first tick on one channel: the cell's note, instrument, volume column and effect.
void read_cell(const Tick& t, const Note& n)
{
    Ft2Channel* f = t.f;
    const Note previous = f->cell;
    // An arpeggio or vibrato that has ended leaves the pitch where the slides put it.
    const bool vibrato_now = n.effect == XM_VIBRATO || n.effect == XM_VIBRATO_SLIDE;
    if ((previous.effect == XM_ARPEGGIO && previous.param != 0) ||
        ((previous.effect == XM_VIBRATO || previous.effect == XM_VIBRATO_SLIDE) && !vibrato_now)) {
        f->out_period = f->real_period;
    }
    if (previous.effect == XM_TREMOLO && n.effect != XM_TREMOLO) {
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
        if (n.effect == XM_TONE_PORTA && n.param != 0) {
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
            retrig_envelopes(t.song, f, note != 0);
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

// Fade-out, envelopes and auto-vibrato, then the channel's state handed to its voice.
void hand_over(Song* song, int32_t c)
{
    Ft2Channel* f = &channels[c];
    const Instrument* in = f->instrument != nullptr ? f->instrument : &no_instrument;
    if (!f->sustained) {
        f->fadeout_volume = f->fadeout_volume - f->fadeout_speed < 0 ? 0 : f->fadeout_volume - f->fadeout_speed;
    }
    int32_t envelope = ENVELOPE_TOP;
    const EnvelopeShape v = volume_shape(in);
    if (envelope_on(v)) {
        step_ft2_envelope(&f->volume_envelope, v, f->sustained, false);
        envelope = f->volume_envelope.value;
    }
    int32_t pan = f->pan;
    const EnvelopeShape p = pan_shape(in);
    if (envelope_on(p)) {
        step_ft2_envelope(&f->pan_envelope, p, f->sustained, true);
        const int32_t e = (f->pan_envelope.value >> 16) - 32;
        // FT2 keeps the sum in a byte: a centred pan at the envelope's top (256) wraps to hard left.
        pan = (pan + e * (128 - std::abs(pan - 128)) / 32) & 255;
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

    // The voice's targets: FT2's volume (volume, envelope, fade-out and global volume in 255ths),
    // split by the pan law.
    const double level = static_cast<double>(ft2_volume(f->out_volume, envelope, f->fadeout_volume, song->global_volume));
    const int32_t left = static_cast<int32_t>(level * PAN_GAINS[pan][0] + 0.5);  // rounded, all >= 0
    const int32_t right = static_cast<int32_t>(level * PAN_GAINS[pan][1] + 0.5);
    Ft2Output& out = f->out;
    out.volume = f->out_volume;
    out.env_volume = envelope >> 16;
    out.fadeout_volume = f->fadeout_volume;
    out.pan = pan;
    const bool new_pitch = f->sample != nullptr && (out.period != period || f->trigger);
    out.period = period;
    const bool quick = f->quick_volume || f->trigger;
    f->quick_volume = false;
    if (out.voice == nullptr) {
        f->trigger = false;
        return;
    }
    if (f->trigger) {
        Sample* sample = f->sample != nullptr && !f->silent_trigger ? f->sample : &no_sample;
        out.voice->start_offset = f->start_offset;
        MixVoice* const before = out.voice;
        out.voice = voice_trigger(out.voice, sample);
        if (before != out.voice) {
            before->quick_ramp = 1;  // the note the trigger moved off fades out in 5 ms
        }
    }
    f->trigger = false;
    // FT2 ramps a volume set outright or a note start in 5 ms, every other change (slides,
    // envelopes, fade-out, global volume, panning) linearly across the tick.
    voice_use_fine_volume(out.voice, true);
    out.voice->quick_ramp = quick ? 1 : 2;
    out.voice->ramp_span = song->samples_per_tick;
    out.voice->left_volume = left;
    out.voice->right_volume = right;
    if (new_pitch) {
        voice_set_ft2_step(out.voice, frequency(song, period));
    }
}

}  // namespace ft2

using namespace ft2;

void ft2_rewind(Song* song)
{
    song_rewind(song);
    std::memset(channels, 0, sizeof(channels));
    std::memset(&position, 0, sizeof(position));
    position.jump_order = -1;
    for (int32_t c = 0; c < song->num_channels && c < MAX_CHANNELS; ++c) {
        channels[c].out.voice = channel_start_voice(c);
    }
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
        // At full volume (255) a side gets its pan law gain over 2 sqrt(2), the intro mixer's
        // headroom, or x FT2's full gain.
        const double top = ft2_level ? 65280.0 * FT2_FULL_GAIN : 65280.0 / (2.0 * std::sqrt(2.0));
        const double full = top / 255.0;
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
    if (cell.effect == XM_EXTENDED) {
        const int32_t x = cell.param >> 4;
        return x != XM_EX_FILTER && x != XM_EX_COARSE_PANNING && x != XM_EX_UNUSED;
    }
    if (cell.effect == XM_EXTRA_FINE) {
        const int32_t x = cell.param >> 4;
        return x == XM_X_FINE_UP || x == XM_X_FINE_DOWN;
    }
    const Ft2Actions& a = actions(cell.effect);
    return cell.effect <= XM_GLOBAL_SLIDE || a.row != row_none || a.tick != row_none;
}

const Ft2Output* ft2_output(int32_t channel)
{
    return &channels[channel].out;
}

bool ft2_pass_ended(const Song*)
{
    return position.pass_ended;
}

int32_t ft2_volume(int32_t volume, int32_t envelope, int32_t fadeout, int32_t global_volume)
{
    const int64_t faded = (int64_t{volume} * 4 * fadeout * envelope) >> 38;  // 256 x 65536 x 2^22 at full
    const int64_t global = (faded * global_volume) >> 6;
    return static_cast<int32_t>((global * 255) >> 8);
}

void ft2_use_level(bool on)
{
    ft2_level = on;
}

const Playback PLAYBACK_FT2 = {"ft2", ft2_rewind, ft2_tick, ft2_carries_out, ft2_pass_ended,
                              format_bit(FORMAT_XM) | format_bit(FORMAT_MOD)};
