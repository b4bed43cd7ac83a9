// playback_it.cpp -- Impulse Tracker's rules for IT songs: each pattern channel drives a foreground
// voice and leaves earlier notes to background voices by its new note action; voices take the 64
// mixed slots. Rows, the volume column, every effect but filters and MIDI macros, envelopes with
// loops, sustain loops and carry, fade-out, auto-vibrato, and the song position with IT's jumps,
// breaks, per-channel pattern loops and row delays.
#include "music/playback_it.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "music/it_song.h"
#include "music/mixer.h"
#include "music/playback.h"
#include "music/voice.h"

namespace {

constexpr int32_t VOICES = MIXED_VOICES;
constexpr int32_t NO_VOICE = -1;
constexpr int32_t FULL_FADE = 1024;
constexpr double AMIGA_CLOCK = 14317456.0;  // the period of 1 Hz: 1712 x 8363
constexpr int32_t MAX_FREQUENCY = 0x7FFFFFFF / 2;
constexpr int32_t SEEN_SLOTS = 8192;
constexpr int32_t MAX_ROWS_SEEN = 1024;

enum ItEffect : uint8_t {
    FX_SPEED = 1,  // A
    FX_JUMP,  // B
    FX_BREAK,  // C
    FX_VOLUME_SLIDE,  // D
    FX_PITCH_DOWN,  // E
    FX_PITCH_UP,  // F
    FX_TONE_PORTA,  // G
    FX_VIBRATO,  // H
    FX_TREMOR,  // I
    FX_ARPEGGIO,  // J
    FX_VIBRATO_SLIDE,  // K
    FX_PORTA_SLIDE,  // L
    FX_CHANNEL_VOLUME,  // M
    FX_CHANNEL_SLIDE,  // N
    FX_OFFSET,  // O
    FX_PAN_SLIDE,  // P
    FX_RETRIG,  // Q
    FX_TREMOLO,  // R
    FX_SPECIAL,  // S
    FX_TEMPO,  // T
    FX_FINE_VIBRATO,  // U
    FX_GLOBAL_VOLUME,  // V
    FX_GLOBAL_SLIDE,  // W
    FX_PAN,  // X
    FX_PANBRELLO,  // Y
    FX_MIDI,  // Z
};

struct ItVoice {
    bool active;  // holds its mixer slot
    bool stopping;  // ramping down to silence, then freed
    int32_t channel;  // the pattern channel that started it
    const ItSample* sample;
    const ItInstrument* instrument;  // none in sample mode
    uint8_t key;  // the pattern's note, 0..119
    uint8_t note;  // the note after the instrument's map
    int32_t frequency;  // Hz after slides
    int32_t volume;  // 0..64
    int32_t pan;  // 0..64
    bool surround;
    int32_t pan_swing;  // added to the pan
    bool released;  // key off: sustain loops and sustain points left
    bool fading;
    int32_t fade;  // 0..1024
    int32_t env_pos[3];  // ticks into the volume, pan and pitch envelopes
    bool env_on[3];  // off (S77, S79, S7B): the envelope rests at its last value
    bool env_held[3];  // an envelope turned off while it ran: its last value stays
    double env_value[3];
    int32_t autovib_pos;
    int32_t autovib_depth;  // 8.8
    uint8_t nna;
    bool trigger;
    uint32_t offset;
    double level;  // last tick's volume 0..1, for choosing a voice to take
};

struct ItChannel {
    Note cell;
    bool delayed;  // the cell waits for its note delay
    int32_t delay_tick;
    int32_t cut_tick;  // -1 none
    int32_t voice;  // the foreground voice, NO_VOICE for none
    uint8_t instrument;  // last instrument or sample number, 1-based
    uint8_t key;  // last note, 0..119
    const ItSample* sample;  // sample of the last note
    int32_t volume;  // the note volume 0..64
    int32_t frequency;
    int32_t porta_target;  // 0: none
    int32_t channel_volume;
    int32_t pan;
    bool surround;
    // This tick's offsets.
    int32_t volume_offset;
    int32_t pitch_offset;  // 1/64 semitones
    int32_t pan_offset;
    bool tremor_mute;
    // Memories.
    uint8_t vol_slide, pitch_slide, porta_speed, offset, high_offset;
    uint8_t vibrato_speed, vibrato_depth, vibrato_pos, vibrato_wave;
    uint8_t tremolo_speed, tremolo_depth, tremolo_pos, tremolo_wave;
    uint8_t panbrello_speed, panbrello_depth, panbrello_pos, panbrello_wave;
    int32_t panbrello_value;
    uint8_t tremor, tremor_count;
    bool tremor_on;
    uint8_t arpeggio;
    uint8_t channel_slide, pan_slide, retrig, retrig_count, tempo_slide, global_slide, volcol_slide;
    uint8_t loop_row, loop_count;
    uint8_t special_memory;  // the last Sxy: S00 repeats it
    bool faded_out;  // the last note faded to silence: a tone portamento does not bring it back
};

struct ItPosition {
    int32_t break_row;  // -1 none
    int32_t jump_order;  // -1 none
    bool loop_jump;
    int32_t loop_target;
    int32_t row_delay;  // repeats of the row still to play
    bool row_delay_set;
    int32_t extra_ticks;  // S6x
    int32_t row_tick;  // ticks into the row, over its repeats
    int32_t row_ticks;  // ticks of the row, repeats and S6x included
    bool pass_ended;
    uint32_t random;
    uint8_t seen[256][MAX_ROWS_SEEN / 8];
    uint64_t seen_in_loop[SEEN_SLOTS];
};

const ItModule* module;
ItChannel channels[IT_MAX_CHANNELS];
ItVoice voice_table[VOICES];
ItPosition position;
int32_t sounding;

// IT's waveforms over 256 steps, -64..64.
int8_t sine_table[256];

bool instrument_mode()
{
    return (module->flags & IT_USE_INSTRUMENTS) != 0 && module->num_instruments > 0;
}

bool old_effects()
{
    return (module->flags & IT_OLD_EFFECTS) != 0;
}

bool linear()
{
    return (module->flags & IT_LINEAR_SLIDES) != 0;
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

uint32_t next_random()
{
    position.random = position.random * 1103515245u + 12345u;
    return (position.random >> 16) & 0x7FFF;
}

int32_t wave_value(uint8_t wave, uint8_t pos)
{
    switch (wave & 3) {
    case 1:  // ramp down
        return 64 - ((pos + 128) & 255) / 2;
    case 2:  // square
        return pos < 128 ? 64 : 0;
    case 3:  // random
        return static_cast<int32_t>(next_random() & 127) - 64;
    default:
        return sine_table[pos];
    }
}

const ItSample* sample_at(int32_t number)
{
    if (number < 1 || number > module->num_samples) {
        return nullptr;
    }
    const ItSample* s = &module->samples[number - 1];
    return s->main.data != nullptr ? s : nullptr;
}

const ItInstrument* instrument_at(int32_t number)
{
    if (number < 1 || number > module->num_instruments) {
        return nullptr;
    }
    return &module->instruments[number - 1];
}

int32_t note_frequency(const ItSample* s, int32_t note)
{
    const double f = s->c5_speed * std::exp2((note - 60) / 12.0);
    return static_cast<int32_t>(f > MAX_FREQUENCY ? MAX_FREQUENCY : f);
}

// A pitch slide of units 1/64 semitones (linear) or period units (Amiga); up is positive.
int32_t slide_frequency(int32_t frequency, int32_t units)
{
    if (frequency <= 0) {
        return frequency;
    }
    double f;
    if (linear()) {
        f = frequency * std::exp2(units / 768.0);
    } else {
        const double period = AMIGA_CLOCK / frequency - units;
        f = period <= 1.0 ? MAX_FREQUENCY : AMIGA_CLOCK / period;
    }
    if (f > MAX_FREQUENCY) {
        f = MAX_FREQUENCY;
    }
    return f < 1.0 ? 1 : static_cast<int32_t>(f);
}

// The foreground voice of the channel, none if it has none sounding.
ItVoice* foreground(const ItChannel* ch)
{
    if (ch->voice == NO_VOICE) {
        return nullptr;
    }
    ItVoice* v = &voice_table[ch->voice];
    // The slot may have been freed and taken by another channel since.
    return v->active && !v->stopping && v->channel == ch - channels ? v : nullptr;
}

// Ramps the voice to silence and frees it once quiet.
void stop_voice(ItVoice* v)
{
    if (v->active) {
        v->stopping = true;
    }
}

// The sample view the voice plays: the sustain loop until the key is off.
const Sample* view_of(const ItVoice* v)
{
    return v->released ? &v->sample->main : &v->sample->sustain;
}

// Releases the key: the voice's sample goes on in its main loop; a position the new loop does not
// hold is brought inside it.
void release_sample(ItVoice* v, int32_t slot)
{
    MixVoice* mv = &voices[slot];
    const bool was_released = v->released;
    v->released = true;
    if (was_released || mv->sample == nullptr || mv->sample != &v->sample->sustain) {
        return;
    }
    Sample* main = const_cast<Sample*>(&v->sample->main);
    const uint32_t end = main->loop_start + main->loop_length;
    if (main->loop_mode != LOOP_PINGPONG) {
        mv->direction = 1;
    }
    if (mv->position_int >= end) {
        if (main->loop_mode == LOOP_NONE || main->loop_length == 0) {
            mv->sample = nullptr;  // past the end of a sample without loop
            return;
        }
        mv->position_int = main->loop_start + (mv->position_int - main->loop_start) % main->loop_length;
    }
    mv->sample = main;
}

// The playing voice goes on with another sample from where it is; a position the new sample does
// not hold is brought inside its loop, or ends the voice when it has none.
void switch_sample(ItVoice* v, int32_t slot, const ItSample* s)
{
    v->sample = s;
    MixVoice* mv = &voices[slot];
    if (mv->sample == nullptr) {
        return;
    }
    Sample* view = const_cast<Sample*>(view_of(v));
    const uint32_t end = view->loop_start + view->loop_length;
    if (view->loop_mode != LOOP_PINGPONG) {
        mv->direction = 1;
    }
    if (mv->position_int >= end) {
        if (view->loop_mode == LOOP_NONE || view->loop_length == 0) {
            mv->sample = nullptr;
            return;
        }
        mv->position_int = view->loop_start + (mv->position_int - view->loop_start) % view->loop_length;
    }
    mv->sample = view;
}

void key_off(ItVoice* v)
{
    if (!v->active) {
        return;
    }
    release_sample(v, static_cast<int32_t>(v - voice_table));
    if (v->instrument != nullptr) {
        const ItEnvelope& e = v->instrument->volume;
        if (!v->env_on[0] || (e.flags & IT_ENV_LOOP)) {
            v->fading = true;
        }
    }
}

void note_fade(ItVoice* v)
{
    if (v->active) {
        v->fading = true;
    }
}

// The new note action or duplicate action a (cut, off, fade) on a voice.
void apply_action(ItVoice* v, uint8_t action)
{
    switch (action) {
    case IT_NNA_CUT:
        stop_voice(v);
        break;
    case IT_NNA_OFF:
        key_off(v);
        break;
    case IT_NNA_FADE:
        note_fade(v);
        break;
    default:
        break;
    }
}

// A free voice for a new note: an idle one, else the quietest background voice, else the quietest.
int32_t take_voice(int32_t keep)
{
    for (int32_t i = 0; i < VOICES; ++i) {
        if (!voice_table[i].active) {
            return i;
        }
    }
    int32_t best = NO_VOICE;
    double quietest = 2.0;
    for (int32_t pass = 0; pass < 2 && best == NO_VOICE; ++pass) {
        for (int32_t i = 0; i < VOICES; ++i) {
            const ItVoice& v = voice_table[i];
            const bool is_foreground = channels[v.channel].voice == i;
            if (i == keep || (pass == 0 && is_foreground && !v.stopping)) {
                continue;
            }
            if (v.level < quietest) {
                quietest = v.level;
                best = i;
            }
        }
    }
    if (best != NO_VOICE) {
        ItVoice& v = voice_table[best];
        if (channels[v.channel].voice == best) {
            channels[v.channel].voice = NO_VOICE;
        }
        voices[best].sample = nullptr;
        v.active = false;
    }
    return best;
}

void restart_envelopes(ItVoice* v)
{
    for (int32_t k = 0; k < 3; ++k) {
        v->env_pos[k] = 0;
    }
}

bool envelope_enabled(const ItInstrument* in, int32_t k)
{
    const ItEnvelope* e = k == 0 ? &in->volume : (k == 1 ? &in->pan : &in->pitch);
    return (e->flags & IT_ENV_ON) != 0 && e->count > 0;
}

// A note with its sample (and instrument) starts on the channel: duplicate checks and the new
// note action for what sounds there, then a voice of its own.
void start_note(ItChannel* ch, int32_t c, uint8_t key, uint8_t note, const ItSample* s, const ItInstrument* in,
                bool instrument_given)
{
    ItVoice* old = nullptr;
    if (in != nullptr && in->dct != IT_DCT_OFF) {
        for (int32_t i = 0; i < VOICES; ++i) {
            ItVoice* v = &voice_table[i];
            if (!v->active || v->stopping || v->channel != c || v->instrument != in) {
                continue;
            }
            const bool duplicate = (in->dct == IT_DCT_NOTE && v->key == key) ||
                                   (in->dct == IT_DCT_SAMPLE && v->sample == s) || in->dct == IT_DCT_INSTRUMENT;
            if (duplicate) {
                apply_action(v, in->dca == 0 ? IT_NNA_CUT : (in->dca == 1 ? IT_NNA_OFF : IT_NNA_FADE));
            }
        }
    }
    old = foreground(ch);
    int32_t carried[3] = {0, 0, 0};
    bool carry_from_old = false;
    if (old != nullptr) {
        carry_from_old = old->instrument == in && in != nullptr;
        for (int32_t k = 0; k < 3; ++k) {
            carried[k] = old->env_pos[k];
        }
        const uint8_t action = old->instrument == nullptr ? IT_NNA_CUT : old->nna;
        if (action == IT_NNA_CUT) {
            stop_voice(old);
        } else {
            apply_action(old, action);
        }
    }
    const int32_t slot = take_voice(ch->voice);
    ch->voice = slot;
    if (slot == NO_VOICE) {
        return;
    }
    ItVoice* v = &voice_table[slot];
    *v = ItVoice{};
    v->active = true;
    v->channel = c;
    v->sample = s;
    v->instrument = in;
    v->key = key;
    v->note = note;
    v->fade = FULL_FADE;
    v->nna = in != nullptr ? in->nna : IT_NNA_CUT;
    v->trigger = true;
    for (int32_t k = 0; k < 3; ++k) {
        v->env_on[k] = in != nullptr && envelope_enabled(in, k);
    }
    if (in != nullptr && carry_from_old) {
        const ItEnvelope* shapes[3] = {&in->volume, &in->pan, &in->pitch};
        for (int32_t k = 0; k < 3; ++k) {
            if (shapes[k]->flags & IT_ENV_CARRY) {
                v->env_pos[k] = carried[k];
            }
        }
    }
    ch->sample = s;
    ch->faded_out = false;
    ch->frequency = note_frequency(s, note);
    ch->porta_target = 0;
    if (instrument_given) {
        ch->volume = s->default_volume;
    }
    if (in != nullptr && !(in->default_pan & 128)) {
        ch->pan = in->default_pan;
        ch->surround = false;
    }
    if (s->default_pan & 128) {
        ch->pan = s->default_pan & 127;
        ch->surround = false;
    }
    if (in != nullptr) {
        int32_t swing = (key - in->pitch_pan_center) * in->pitch_pan_separation / 8;
        if (in->random_pan != 0) {
            swing += static_cast<int32_t>(next_random() % (2u * in->random_pan + 1)) - in->random_pan;
        }
        v->pan_swing = swing;
        if (in->random_volume != 0 && instrument_given) {
            const int32_t r = static_cast<int32_t>(next_random() % (2u * in->random_volume + 1)) - in->random_volume;
            ch->volume = clamp(ch->volume + ch->volume * r / 100, 0, 64);
        }
    }
    ch->vibrato_pos = 0;
    ch->tremolo_pos = 0;
    ch->retrig_count = 0;
}

// The volume column's first tick: volume, panning and the fine volume slides (which a row delay
// repeats).
void volume_column_first_tick(ItChannel* ch, const Note& n)
{
    if (n.volume == 0) {
        return;
    }
    const int32_t v = n.volume - 1;
    if (v <= 64) {
        ch->volume = v;
    } else if (v <= 84) {
        int32_t x = v <= 74 ? v - 65 : v - 75;
        if (x != 0) {
            ch->volcol_slide = static_cast<uint8_t>(x);
        } else {
            x = ch->volcol_slide;
        }
        ch->volume = clamp(ch->volume + (v <= 74 ? x : -x), 0, 64);
    } else if (v >= 128 && v <= 192) {
        ch->pan = v - 128;
        ch->surround = false;
    }
}

// The note, instrument and volume column of a row's cell, at its first tick (or its delay).
void read_note(ItChannel* ch, int32_t c, const Note& n)
{
    const bool porta = n.effect == FX_TONE_PORTA || n.effect == FX_PORTA_SLIDE || (n.volume >= 194 && n.volume <= 203);
    if (n.instrument != 0) {
        ch->instrument = n.instrument;
    }
    if (n.note >= 1 && n.note <= IT_NOTES) {
        const uint8_t key = static_cast<uint8_t>(n.note - 1);
        const ItInstrument* in = nullptr;
        const ItSample* s = nullptr;
        uint8_t note = key;
        if (instrument_mode()) {
            in = instrument_at(ch->instrument);
            if (in != nullptr) {
                note = in->note_map[key];
                s = sample_at(in->sample_map[key]);
            }
        } else {
            s = sample_at(ch->instrument);
        }
        ch->key = key;
        ItVoice* v = foreground(ch);
        if (s == nullptr) {
            // A sample without data stops the note playing; a note the instrument maps to no
            // sample number at all is no note.
            const int32_t number = in != nullptr ? in->sample_map[key] : ch->instrument;
            if (v != nullptr && !porta && number != 0) {
                stop_voice(v);
            }
        } else if (porta && v != nullptr) {
            if (n.instrument != 0 && s != v->sample && !(module->flags & IT_COMPATIBLE_GXX)) {
                switch_sample(v, static_cast<int32_t>(v - voice_table), s);  // slides on with the new sample
                ch->sample = s;
            }
            ch->porta_target = note_frequency(v->sample, note);
            if (n.instrument != 0) {
                ch->volume = s->default_volume;
                // With Compatible Gxx an instrument number keys a released note on again.
                if ((module->flags & IT_COMPATIBLE_GXX) && (v->released || v->fading)) {
                    v->released = false;
                    v->fading = false;
                    v->fade = FULL_FADE;
                    restart_envelopes(v);
                }
            }
        } else if (porta && ch->faded_out && instrument_mode() && !(module->flags & IT_COMPATIBLE_GXX)) {
            ch->porta_target = 0;
        } else {
            start_note(ch, c, key, note, s, in, n.instrument != 0 || ch->sample == nullptr || ch->sample != s);
        }
    } else if (n.note == NOTE_KEY_OFF) {
        if (ItVoice* v = foreground(ch)) {
            key_off(v);
        }
    } else if (n.note == IT_NOTE_CUT) {
        ch->faded_out = false;
        if (ItVoice* v = foreground(ch)) {
            stop_voice(v);
        }
    } else if (n.note == IT_NOTE_FADE) {
        if (ItVoice* v = foreground(ch)) {
            note_fade(v);
        }
    } else if (n.instrument != 0) {
        // An instrument alone: its sample's default volume; the playing note goes on with that
        // sample, or stops where the number names none.
        const ItSample* s = nullptr;
        const ItInstrument* in = nullptr;
        if (instrument_mode()) {
            in = instrument_at(n.instrument);
            s = in != nullptr ? sample_at(in->sample_map[ch->key]) : nullptr;
        } else {
            s = sample_at(n.instrument);
        }
        ItVoice* v = foreground(ch);
        if (s != nullptr) {
            ch->volume = s->default_volume;
            if (v != nullptr && v->sample != s) {
                switch_sample(v, static_cast<int32_t>(v - voice_table), s);
                ch->sample = s;
            }
        } else if (v != nullptr) {
            stop_voice(v);
        }
    }

    volume_column_first_tick(ch, n);
}

// Volume-column commands of the later ticks: slides, pitch slides, tone portamento, vibrato.
void volume_column_tick(ItChannel* ch, int32_t v, bool first_tick);

void slide_pitch(ItChannel* ch, int32_t units)
{
    ch->frequency = slide_frequency(ch->frequency, units);
}

void tone_portamento(ItChannel* ch, int32_t speed)
{
    if (ch->porta_target == 0 || foreground(ch) == nullptr) {
        return;
    }
    if (ch->frequency < ch->porta_target) {
        ch->frequency = slide_frequency(ch->frequency, speed * 4);
        if (ch->frequency >= ch->porta_target) {
            ch->frequency = ch->porta_target;
            ch->porta_target = 0;
        }
    } else if (ch->frequency > ch->porta_target) {
        ch->frequency = slide_frequency(ch->frequency, -speed * 4);
        if (ch->frequency <= ch->porta_target) {
            ch->frequency = ch->porta_target;
            ch->porta_target = 0;
        }
    } else {
        ch->porta_target = 0;
    }
}

void vibrato(ItChannel* ch, int32_t depth_scale)
{
    const int32_t w = wave_value(ch->vibrato_wave, ch->vibrato_pos);
    int32_t delta = w * ch->vibrato_depth * depth_scale;
    delta = old_effects() ? delta / 32 : delta / 64;
    ch->pitch_offset += delta;
    ch->vibrato_pos = static_cast<uint8_t>(ch->vibrato_pos + ch->vibrato_speed * 4);
}

void volume_column_tick(ItChannel* ch, int32_t v, bool first_tick)
{
    static const uint8_t PORTA_SPEEDS[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};
    if (v >= 85 && v <= 104) {
        int32_t x = v <= 94 ? v - 85 : v - 95;
        if (first_tick) {
            if (x != 0) {
                ch->volcol_slide = static_cast<uint8_t>(x);
            }
            return;
        }
        x = ch->volcol_slide;
        ch->volume = clamp(ch->volume + (v <= 94 ? x : -x), 0, 64);
    } else if (v >= 105 && v <= 124) {
        const int32_t x = v <= 114 ? v - 105 : v - 115;
        if (first_tick) {
            if (x != 0) {
                ch->pitch_slide = static_cast<uint8_t>(x * 4);
            }
            return;
        }
        slide_pitch(ch, (v <= 114 ? -4 : 4) * ch->pitch_slide);
    } else if (v >= 193 && v <= 202) {
        if (first_tick) {
            const uint8_t speed = PORTA_SPEEDS[v - 193];
            if (speed != 0) {
                if (module->flags & IT_COMPATIBLE_GXX) {
                    ch->porta_speed = speed;
                } else {
                    ch->porta_speed = speed;
                    ch->pitch_slide = speed;
                }
            }
            return;
        }
        tone_portamento(ch, (module->flags & IT_COMPATIBLE_GXX) ? ch->porta_speed : ch->pitch_slide);
    } else if (v >= 203 && v <= 212) {
        if (first_tick) {
            if (v - 203 != 0) {
                ch->vibrato_depth = static_cast<uint8_t>((v - 203) * 4);
            }
            if (!old_effects()) {
                vibrato(ch, 1);
            }
            return;
        }
        vibrato(ch, 1);
    }
}

// Dxy as IT reads it: slide (up x or down y) on the later ticks, fine slide on the first.
int32_t volume_slide_amount(uint8_t param, bool first_tick)
{
    const int32_t x = param >> 4;
    const int32_t y = param & 15;
    if (y == 15 && x != 0) {
        return first_tick ? x : 0;
    }
    if (x == 15 && y != 0) {
        return first_tick ? -y : 0;
    }
    if (first_tick) {
        return 0;
    }
    if (y == 0) {
        return x;
    }
    if (x == 0) {
        return -y;
    }
    return 0;
}

uint8_t remember(uint8_t* memory, uint8_t param)
{
    if (param != 0) {
        *memory = param;
    }
    return *memory;
}

void pitch_slide_effect(ItChannel* ch, uint8_t param, bool up, bool first_tick)
{
    const uint8_t p = remember(&ch->pitch_slide, param);
    if (!(module->flags & IT_COMPATIBLE_GXX) && param != 0) {
        ch->porta_speed = p;
    }
    const int32_t sign = up ? 1 : -1;
    if ((p & 0xF0) == 0xF0) {
        if (first_tick) {
            slide_pitch(ch, sign * 4 * (p & 15));
        }
    } else if ((p & 0xF0) == 0xE0) {
        if (first_tick) {
            slide_pitch(ch, sign * (p & 15));
        }
    } else if (!first_tick) {
        slide_pitch(ch, sign * 4 * p);
    }
}

void volume_slide_effect(ItChannel* ch, uint8_t param, bool first_tick)
{
    const uint8_t p = remember(&ch->vol_slide, param);
    ch->volume = clamp(ch->volume + volume_slide_amount(p, first_tick), 0, 64);
}

void position_break(int32_t row)
{
    position.break_row = row;
}

void special(ItChannel* ch, int32_t c, uint8_t param, int32_t tick)
{
    const int32_t x = param >> 4;
    const int32_t y = param & 15;
    const bool first = tick == 0;
    switch (x) {
    case 0x3:
        if (first) {
            ch->vibrato_wave = static_cast<uint8_t>(y & 3);
        }
        break;
    case 0x4:
        if (first) {
            ch->tremolo_wave = static_cast<uint8_t>(y & 3);
        }
        break;
    case 0x5:
        if (first) {
            ch->panbrello_wave = static_cast<uint8_t>(y & 3);
        }
        break;
    case 0x6:
        if (first && position.row_tick == 0) {
            position.extra_ticks += y;
        }
        break;
    case 0x7:
        if (!first) {
            break;
        }
        if (y <= 2) {
            for (int32_t i = 0; i < VOICES; ++i) {
                ItVoice* v = &voice_table[i];
                if (v->active && v->channel == c && ch->voice != i) {
                    apply_action(v, y == 0 ? IT_NNA_CUT : (y == 1 ? IT_NNA_OFF : IT_NNA_FADE));
                }
            }
        } else if (y <= 6) {
            if (ItVoice* v = foreground(ch)) {
                v->nna = static_cast<uint8_t>(y - 3);
            }
        } else if (y <= 0xC) {
            if (ItVoice* v = foreground(ch)) {
                const int32_t k = (y - 7) / 2;
                if (v->env_on[k]) {
                    v->env_held[k] = true;
                }
                v->env_on[k] = ((y - 7) & 1) != 0 && v->instrument != nullptr && envelope_enabled(v->instrument, k);
            }
        }
        break;
    case 0x8:
        if (first) {
            ch->pan = y * 4 + 2;
            ch->surround = false;
        }
        break;
    case 0x9:
        if (first && y == 1) {
            ch->surround = true;
        } else if (first && y == 0) {
            ch->surround = false;
        }
        break;
    case 0xA:
        if (first) {
            ch->high_offset = static_cast<uint8_t>(y);
        }
        break;
    case 0xC:
        if (first) {
            ch->cut_tick = y == 0 ? 1 : y;
        }
        break;
    case 0xE:
        if (first && !position.row_delay_set && y != 0) {
            position.row_delay = y;  // the row's first SEx that says a number
            position.row_delay_set = true;
        }
        break;
    default:
        break;
    }
}

void retrigger(ItChannel* ch)
{
    ItVoice* v = foreground(ch);
    if (v == nullptr) {
        return;
    }
    const int32_t x = ch->retrig >> 4;
    static const int8_t ADD[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
    int32_t vol = ch->volume;
    if (x == 6) {
        vol = vol * 2 / 3;
    } else if (x == 7) {
        vol = vol / 2;
    } else if (x == 14) {
        vol = vol * 3 / 2;
    } else if (x == 15) {
        vol = vol * 2;
    } else {
        vol += ADD[x];
    }
    ch->volume = clamp(vol, 0, 64);
    v->trigger = true;
    v->offset = 0;
}

// One channel's effect column on one tick.
void run_effect(Song* song, ItChannel* ch, int32_t c, const Note& n, int32_t tick)
{
    const bool first = tick == 0;
    const uint8_t param = n.param;
    switch (n.effect) {
    case FX_SPEED:
        if (first && param != 0) {
            song->speed = param;
        }
        break;
    case FX_JUMP:
        if (first) {
            position.jump_order = param;
        }
        break;
    case FX_BREAK:
        if (first) {
            position_break(param);
        }
        break;
    case FX_VOLUME_SLIDE:
        volume_slide_effect(ch, param, first);
        break;
    case FX_PITCH_DOWN:
        pitch_slide_effect(ch, param, false, first);
        break;
    case FX_PITCH_UP:
        pitch_slide_effect(ch, param, true, first);
        break;
    case FX_TONE_PORTA: {
        if (first) {
            if (param != 0) {
                ch->porta_speed = param;
                if (!(module->flags & IT_COMPATIBLE_GXX)) {
                    ch->pitch_slide = param;
                }
            }
            break;
        }
        tone_portamento(ch, (module->flags & IT_COMPATIBLE_GXX) ? ch->porta_speed : ch->pitch_slide);
        break;
    }
    case FX_VIBRATO:
    case FX_FINE_VIBRATO:
        if (first) {
            if (param >> 4) {
                ch->vibrato_speed = param >> 4;
            }
            if (param & 15) {
                ch->vibrato_depth = static_cast<uint8_t>((param & 15) * (n.effect == FX_VIBRATO ? 4 : 1));
            }
            if (old_effects()) {
                break;
            }
        }
        vibrato(ch, 1);
        break;
    case FX_TREMOR: {
        if (first && param != 0) {
            ch->tremor = param;
        }
        int32_t on = ch->tremor >> 4;
        int32_t off = ch->tremor & 15;
        if (old_effects()) {
            on += 1;
            off += 1;
        } else {
            on = on == 0 ? 1 : on;
            off = off == 0 ? 1 : off;
        }
        if (ch->tremor_count == 0) {
            ch->tremor_on = !ch->tremor_on;
            ch->tremor_count = static_cast<uint8_t>(ch->tremor_on ? on : off);
        }
        ch->tremor_count -= 1;
        ch->tremor_mute = !ch->tremor_on;
        break;
    }
    case FX_ARPEGGIO: {
        const uint8_t p = remember(&ch->arpeggio, param);
        const int32_t step = position.row_tick % 3;
        const int32_t semis = step == 1 ? p >> 4 : (step == 2 ? p & 15 : 0);
        ch->pitch_offset += semis * 64;
        break;
    }
    case FX_VIBRATO_SLIDE:
        volume_slide_effect(ch, param, first);
        if (!first || !old_effects()) {
            vibrato(ch, 1);
        }
        break;
    case FX_PORTA_SLIDE:
        volume_slide_effect(ch, param, first);
        if (!first) {
            tone_portamento(ch, (module->flags & IT_COMPATIBLE_GXX) ? ch->porta_speed : ch->pitch_slide);
        }
        break;
    case FX_CHANNEL_VOLUME:
        if (first && param <= 64) {
            ch->channel_volume = param;
        }
        break;
    case FX_CHANNEL_SLIDE: {
        const uint8_t p = remember(&ch->channel_slide, param);
        ch->channel_volume = clamp(ch->channel_volume + volume_slide_amount(p, first), 0, 64);
        break;
    }
    case FX_OFFSET:
        if (first) {
            const uint8_t p = remember(&ch->offset, param);
            ItVoice* v = foreground(ch);
            if (v != nullptr && (v->trigger || n.note != 0)) {
                uint32_t offset = static_cast<uint32_t>(ch->high_offset) << 16 | static_cast<uint32_t>(p) << 8;
                if (offset >= v->sample->main.length) {
                    offset = old_effects() ? v->sample->main.length : 0;
                }
                v->offset = offset;
            }
        }
        break;
    case FX_PAN_SLIDE: {
        const uint8_t p = remember(&ch->pan_slide, param);
        ch->pan = clamp(ch->pan - volume_slide_amount(p, first), 0, 64);
        break;
    }
    case FX_RETRIG: {
        if (first && param != 0) {
            ch->retrig = param;
        }
        const int32_t interval = (ch->retrig & 15) == 0 ? 1 : ch->retrig & 15;  // Qx0 as Qx1
        ch->retrig_count += 1;
        if (ch->retrig_count >= interval) {
            ch->retrig_count = 0;
            retrigger(ch);
        }
        break;
    }
    case FX_TREMOLO: {
        if (first) {
            if (param >> 4) {
                ch->tremolo_speed = param >> 4;
            }
            if (param & 15) {
                ch->tremolo_depth = param & 15;
            }
        }
        const int32_t w = wave_value(ch->tremolo_wave, ch->tremolo_pos);
        ch->volume_offset = w * ch->tremolo_depth * 4 / 64;
        if (!first || !old_effects()) {
            ch->tremolo_pos = static_cast<uint8_t>(ch->tremolo_pos + ch->tremolo_speed * 4);
        }
        break;
    }
    case FX_SPECIAL:
        special(ch, c, param, tick);
        break;
    case FX_TEMPO:
        if (first) {
            if (param >= 0x20) {
                set_bpm(song, param);
            } else if (param != 0) {
                ch->tempo_slide = param;
            }
        } else if (ch->tempo_slide != 0) {
            const int32_t d = ch->tempo_slide & 15;
            set_bpm(song, clamp(song->bpm + ((ch->tempo_slide >> 4) ? d : -d), 32, 255));
        }
        break;
    case FX_GLOBAL_VOLUME:
        if (first && param <= 128) {
            song->global_volume = param;
        }
        break;
    case FX_GLOBAL_SLIDE: {
        const uint8_t p = remember(&ch->global_slide, param);
        song->global_volume = clamp(song->global_volume + volume_slide_amount(p, first), 0, 128);
        break;
    }
    case FX_PAN:
        if (first) {
            ch->pan = (param + 2) >> 2;
            ch->pan = ch->pan > 64 ? 64 : ch->pan;
            ch->surround = false;
        }
        break;
    case FX_PANBRELLO: {
        if (first) {
            if (param >> 4) {
                ch->panbrello_speed = param >> 4;
            }
            if (param & 15) {
                ch->panbrello_depth = param & 15;
            }
        }
        if (ch->panbrello_wave == 3) {
            if (ch->panbrello_pos == 0 || ch->panbrello_pos >= ch->panbrello_speed) {
                ch->panbrello_pos = 0;
                ch->panbrello_value = wave_value(3, 0);
            }
            ch->panbrello_pos += 1;
        } else {
            ch->panbrello_value = wave_value(ch->panbrello_wave, ch->panbrello_pos);
            ch->panbrello_pos = static_cast<uint8_t>(ch->panbrello_pos + ch->panbrello_speed);
        }
        ch->pan_offset = ch->panbrello_value * ch->panbrello_depth / 8;
        break;
    }
    default:
        break;
    }
}

// The pattern loop command of a row, after the row's other effects: IT keeps a loop per channel.
void pattern_loop(ItChannel* ch, const Note& n, int32_t row)
{
    if (n.effect != FX_SPECIAL || (n.param >> 4) != 0xB) {
        return;
    }
    const int32_t y = n.param & 15;
    if (y == 0) {
        ch->loop_row = static_cast<uint8_t>(row);
        return;
    }
    if (ch->loop_count == 0) {
        ch->loop_count = static_cast<uint8_t>(y);
    } else if (--ch->loop_count == 0) {
        ch->loop_row = static_cast<uint8_t>(row + 1);
        return;
    }
    position.loop_jump = true;
    position.loop_target = ch->loop_row;
}

// The value of an envelope at a tick, its points linearly between; advances the position with
// the loops and the sustain loop. The value is 0..64 for volume, -32..32 for pan and pitch.
double envelope_value(const ItEnvelope& e, int32_t* pos, bool released, bool* ended)
{
    *ended = false;
    const int32_t last = e.count - 1;
    const int32_t t = *pos;
    double value;
    if (t >= e.tick[last]) {
        value = e.value[last];
    } else {
        int32_t k = 0;
        while (k < last && e.tick[k + 1] <= t) {
            ++k;
        }
        const int32_t t0 = e.tick[k];
        const int32_t t1 = e.tick[k + 1];
        const int32_t y0 = e.value[k];
        const int32_t y1 = e.value[k + 1];
        value = t1 > t0 ? y0 + static_cast<double>((y1 - y0) * (t - t0)) / (t1 - t0) : y1;
    }
    int32_t next = t + 1;
    if ((e.flags & IT_ENV_SUSTAIN) && !released) {
        if (next > e.tick[e.sustain_end]) {
            next = e.tick[e.sustain_start];
        }
    } else if (e.flags & IT_ENV_LOOP) {
        if (next > e.tick[e.loop_end]) {
            next = e.tick[e.loop_start];
        }
    } else if (next > e.tick[last]) {
        next = e.tick[last] + 1;
        *ended = t > e.tick[last];
    }
    *pos = next;
    return value;
}

// Auto-vibrato's pitch offset (1/64 semitones) for this tick.
int32_t auto_vibrato(ItVoice* v)
{
    const ItSample* s = v->sample;
    if (s->vibrato_depth == 0 || s->vibrato_speed == 0) {
        return 0;
    }
    if (s->vibrato_rate == 0) {
        v->autovib_depth = s->vibrato_depth << 8;
    } else if (v->autovib_depth < (s->vibrato_depth << 8)) {
        v->autovib_depth += s->vibrato_rate;
        if (v->autovib_depth > (s->vibrato_depth << 8)) {
            v->autovib_depth = s->vibrato_depth << 8;
        }
    }
    static const uint8_t WAVES[4] = {0, 1, 2, 3};
    int32_t w = wave_value(WAVES[s->vibrato_type], static_cast<uint8_t>(v->autovib_pos));
    if (s->vibrato_type == 1) {
        w = -w;
    }
    v->autovib_pos = (v->autovib_pos + s->vibrato_speed) & 255;
    return w * (v->autovib_depth >> 8) / 64;
}

// The voice's state for this tick handed to its mixer slot.
void hand_over(Song* song, int32_t slot)
{
    ItVoice* v = &voice_table[slot];
    MixVoice* mv = &voices[slot];
    if (!v->active) {
        return;
    }
    if (!v->trigger && mv->sample == nullptr) {
        v->active = false;  // the sample ended
        return;
    }
    ItChannel* ch = &channels[v->channel];
    const bool is_foreground = ch->voice == slot;
    int32_t pitch_units = 0;
    int32_t volume = v->volume;
    int32_t pan = v->pan;
    if (is_foreground && !v->stopping) {
        v->frequency = ch->frequency;
        v->volume = ch->volume;
        v->pan = ch->pan;
        v->surround = ch->surround;
        volume = clamp(ch->volume + ch->volume_offset, 0, 64);
        if (ch->tremor_mute) {
            volume = 0;
        }
        pan = ch->pan + ch->pan_offset;
        pitch_units = ch->pitch_offset;
    }
    pan = clamp(pan + v->pan_swing, 0, 64);
    double envelope = 1.0;
    const ItInstrument* in = v->instrument;
    if (in != nullptr) {
        bool ended = false;
        if (v->env_held[0] && !v->env_on[0]) {
            envelope = v->env_value[0] / 64.0;
        }
        if (v->env_on[0]) {
            v->env_value[0] = envelope_value(in->volume, &v->env_pos[0], v->released, &ended);
            envelope = v->env_value[0] / 64.0;
            if (ended && !v->fading) {
                if (in->volume.value[in->volume.count - 1] == 0) {
                    stop_voice(v);
                } else {
                    v->fading = true;
                }
            }
        }
        if (v->env_on[1]) {
            const double e = envelope_value(in->pan, &v->env_pos[1], v->released, &ended);
            const int32_t room = 32 - std::abs(pan - 32);
            pan = clamp(pan + static_cast<int32_t>(e * room / 32.0), 0, 64);
        }
        if (v->env_on[2] && !(in->pitch.flags & IT_ENV_FILTER)) {
            pitch_units += static_cast<int32_t>(envelope_value(in->pitch, &v->env_pos[2], v->released, &ended) * 32.0);
        }
        if (v->fading) {
            v->fade -= in->fadeout;
            if (v->fade <= 0) {
                v->fade = 0;
                stop_voice(v);
                if (is_foreground && v->released) {
                    ch->faded_out = true;  // keyed off and faded: a tone portamento leaves it silent
                }
            }
        }
    }
    pitch_units += auto_vibrato(v);

    double level = volume / 64.0 * ch->channel_volume / 64.0 * v->sample->global_volume / 64.0 * envelope *
                   v->fade / 1024.0 * song->global_volume / 128.0;
    if (in != nullptr) {
        level *= in->global_volume / 128.0;
    }
    if (v->stopping || (module->channel_pan[v->channel] & 128)) {
        level = 0;  // a stopping voice, or a channel the header turns off
    }
    v->level = level;
    const bool stereo = (module->flags & IT_STEREO) != 0;
    if (!stereo || v->surround) {
        pan = 32;
    }
    const double gain = level * module->mix_volume / 128.0 * 65280.0;
    const int32_t left = static_cast<int32_t>(gain * (64 - pan) / 64.0 + 0.5);
    int32_t right = static_cast<int32_t>(gain * pan / 64.0 + 0.5);
    if (stereo && v->surround) {
        right = -right;  // surround: the right side in opposite phase
    }

    if (v->trigger) {
        v->trigger = false;
        const Sample* view = view_of(v);
        uint32_t start = v->offset;
        v->offset = 0;
        if (start >= view->length) {
            start = view->length;
        }
        mv->sample = const_cast<Sample*>(view);
        mv->position_int = start;
        mv->position_frac = 0;
        mv->direction = 1;
        mv->level_left = 0;
        mv->level_right = 0;
        mv->ramp_frames = 0;
        mv->ramp_goal_left = 0;
        mv->ramp_goal_right = 0;
        if (start >= view->loop_start + view->loop_length) {
            if (view->loop_mode == LOOP_NONE) {
                mv->sample = nullptr;
                v->active = false;
                return;
            }
            mv->position_int = view->loop_start;
        }
    }
    voice_use_fine_volume(mv, true);
    mv->quick_ramp = 0;  // fine volume, with the mixer's short ramps
    mv->left_volume = left;
    mv->right_volume = right;
    double f = v->frequency;
    if (pitch_units != 0) {
        f = f * std::exp2(pitch_units / 768.0);
    }
    voice_set_frequency(mv, f);
    if (v->stopping && mv->ramp_frames == 0 && mv->level_left == 0 && mv->level_right == 0) {
        mv->sample = nullptr;
        v->active = false;
    }
}

// Whether the order entry can be played: a pattern of the song, not a separator or the end.
bool playable(const Song* song, int32_t order)
{
    return order >= 0 && order < song->song_length && song->orders[order] < 254;
}

// The first playable order from order on; -1 when the list ends first.
int32_t next_playable(const Song* song, int32_t order)
{
    for (int32_t o = order; o >= 0 && o < song->song_length; ++o) {
        if (song->orders[o] == 255) {
            return -1;
        }
        if (song->orders[o] < 254) {
            return o;
        }
    }
    return -1;
}

const Pattern* pattern_of(const Song* song)
{
    if (!playable(song, song->order)) {
        return nullptr;
    }
    const int32_t p = song->orders[song->order];
    return p < song->num_pattern_slots ? &song->patterns[p] : nullptr;
}

int32_t pattern_rows(const Song* song)
{
    const Pattern* p = pattern_of(song);
    return p != nullptr && p->rows > 0 ? p->rows : 64;
}

bool loop_running(const Song* song)
{
    for (int32_t c = 0; c < song->num_channels; ++c) {
        if (channels[c].loop_count != 0) {
            return true;
        }
    }
    return false;
}

bool seen_before(const Song* song)
{
    const int32_t order = song->order & 255;
    const int32_t row = song->row < MAX_ROWS_SEEN ? song->row : MAX_ROWS_SEEN - 1;
    if (!loop_running(song)) {
        uint8_t& bits = position.seen[order][row >> 3];
        const uint8_t bit = static_cast<uint8_t>(1u << (row & 7));
        const bool seen = (bits & bit) != 0;
        bits |= bit;
        return seen;
    }
    uint64_t state = 0xCBF29CE484222325ull;
    for (int32_t c = 0; c < song->num_channels; ++c) {
        state = (state ^ channels[c].loop_count) * 0x100000001B3ull;
        state = (state ^ channels[c].loop_row) * 0x100000001B3ull;
    }
    state = (state & ~0xFFFFFull) | static_cast<uint64_t>(order << 10 | row) | 1ull << 63;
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

// Moves to the order (or the start of the list when it ends there), at the row.
void enter_order(Song* song, int32_t order, int32_t row)
{
    int32_t o = next_playable(song, order);
    if (o < 0) {
        position.pass_ended = true;
        o = next_playable(song, 0);
        if (o < 0) {
            o = 0;
        }
    }
    song->order = o;
    song->row = row < pattern_rows(song) ? row : 0;
}

// The row after the one just played: pattern loop, then break and jump, as IT orders them.
void next_row(Song* song)
{
    if (position.loop_jump) {
        // A loop start kept from an earlier pattern may lie past this one's end: the next order then.
        position.loop_jump = false;
        position.break_row = -1;
        position.jump_order = -1;
        if (position.loop_target < pattern_rows(song)) {
            song->row = position.loop_target;
        } else {
            enter_order(song, song->order + 1, 0);
        }
        return;
    }
    if (position.jump_order >= 0 || position.break_row >= 0) {
        const int32_t order = position.jump_order >= 0 ? position.jump_order : song->order + 1;
        const int32_t row = position.break_row >= 0 ? position.break_row : 0;
        position.jump_order = -1;
        position.break_row = -1;
        if (order < song->order || (order == song->order && row <= song->row)) {
            // Going back: the pass may end here, as the seen rows decide.
        }
        enter_order(song, order, row);
        return;
    }
    song->row += 1;
    if (song->row >= pattern_rows(song)) {
        enter_order(song, song->order + 1, 0);
    }
}

// The first tick of a row: every channel's cell.
void start_row(Song* song)
{
    const Pattern* p = pattern_of(song);
    const Note* cells = p != nullptr ? pattern_row(p, song->row, song->num_channels) : nullptr;
    position.row_delay = 0;
    position.row_delay_set = false;
    position.extra_ticks = 0;
    for (int32_t c = 0; c < song->num_channels; ++c) {
        ItChannel* ch = &channels[c];
        ch->cell = cells != nullptr ? cells[c] : Note{};
        ch->delayed = false;
        ch->cut_tick = -1;
        if (ch->cell.effect == FX_SPECIAL) {
            ch->cell.param = remember(&ch->special_memory, ch->cell.param);
        }
        const Note& n = ch->cell;
        if (n.effect == FX_SPECIAL && (n.param >> 4) == 0xD) {
            const int32_t d = n.param & 15;
            ch->delayed = true;
            ch->delay_tick = d == 0 ? 1 : d;
        }
    }
}

void channel_tick(Song* song, int32_t c, int32_t tick_in_row)
{
    ItChannel* ch = &channels[c];
    ch->volume_offset = 0;
    ch->pitch_offset = 0;
    ch->pan_offset = 0;
    ch->tremor_mute = false;
    const Note& n = ch->cell;
    const int32_t speed = song->speed < 1 ? 1 : song->speed;
    const int32_t tick = position.row_tick == 0 ? 0 : (tick_in_row == 0 ? speed : tick_in_row);
    const bool first = position.row_tick == 0;
    if (ch->delayed) {
        // The cell waits for its tick in every repeat of the row; a delay past the row plays nothing.
        if (tick_in_row < ch->delay_tick) {
            return;
        }
        if (tick_in_row == ch->delay_tick) {
            read_note(ch, c, n);
            run_effect(song, ch, c, n, 0);
            if (n.volume != 0) {
                volume_column_tick(ch, n.volume - 1, true);
            }
            return;
        }
    }
    if (first && !ch->delayed) {
        read_note(ch, c, n);
        run_effect(song, ch, c, n, 0);
        if (n.volume != 0) {
            volume_column_tick(ch, n.volume - 1, true);
        }
    } else if (first) {
        // a delayed cell's loop and row commands still count on the row's first tick
    } else if (tick_in_row == 0) {
        // A repeat of the row (SEx): its first-tick effects again, not its note.
        run_effect(song, ch, c, n, 0);
    } else {
        run_effect(song, ch, c, n, tick);
        if (n.volume != 0) {
            volume_column_tick(ch, n.volume - 1, false);
        }
    }
    if (first) {
        pattern_loop(ch, n, song->row);
    }
    if (ch->cut_tick >= 0 && tick_in_row == ch->cut_tick) {
        ch->cut_tick = -1;
        if (ItVoice* v = foreground(ch)) {
            stop_voice(v);
        }
    }
}

int32_t samples_per_tick(int32_t tempo)
{
    const int32_t t = tempo < 1 ? 1 : tempo;
    return static_cast<int32_t>(static_cast<int64_t>(mix_rate) * 5 / (2 * t));
}

}  // namespace

void it_rewind(Song* song)
{
    song_rewind(song);
    module = it_module(song);
    static ItModule empty_module;
    if (module == nullptr) {
        module = &empty_module;
    }
    std::memset(channels, 0, sizeof(channels));
    std::memset(voice_table, 0, sizeof(voice_table));
    std::memset(&position, 0, sizeof(position));
    position.break_row = -1;
    position.jump_order = -1;
    position.random = 0x1234567u;
    for (int32_t i = 0; i < 256; ++i) {
        sine_table[i] = static_cast<int8_t>(std::lround(64.0 * std::sin(i * 6.283185307179586 / 256.0)));
    }
    for (int32_t c = 0; c < IT_MAX_CHANNELS; ++c) {
        ItChannel* ch = &channels[c];
        ch->voice = NO_VOICE;
        ch->cut_tick = -1;
            const uint8_t p = module->channel_pan[c];
        ch->pan = (p & 127) == 100 ? 32 : clamp(p & 127, 0, 64);
        ch->surround = (p & 127) == 100;
        ch->channel_volume = module->channel_volume[c];
    }
    for (int32_t i = 0; i < VOICES; ++i) {
        voices[i].sample = nullptr;
        voice_use_fine_volume(&voices[i], true);
    }
    if (song->speed < 1) {
        song->speed = 1;
    }
    song->global_volume = song->default_global_volume;
    song->samples_per_tick = samples_per_tick(song->bpm);
    song->order = -1;
    enter_order(song, 0, 0);
    position.pass_ended = false;
    position.row_ticks = song->speed;
    sounding = 0;
}

void it_tick(Song* song)
{
    if (song->num_channels <= 0 || module == nullptr) {
        return;
    }
    if (position.row_tick == 0) {
        if (seen_before(song)) {
            position.pass_ended = true;
        }
        start_row(song);
    }
    // A row lasts speed ticks and its S6x ticks, once and again for each SEx repeat.
    const int32_t speed = (song->speed < 1 ? 1 : song->speed) + (position.row_tick == 0 ? 0 : position.extra_ticks);
    const int32_t tick_in_row = position.row_tick % speed;
    for (int32_t c = 0; c < song->num_channels; ++c) {
        channel_tick(song, c, tick_in_row);
    }
    if (position.row_tick == 0) {
        const int32_t s = song->speed < 1 ? 1 : song->speed;
        position.row_ticks = (s + position.extra_ticks) * (1 + position.row_delay);
    }
    sounding = 0;
    for (int32_t i = 0; i < VOICES; ++i) {
        hand_over(song, i);
        sounding += voice_table[i].active ? 1 : 0;
    }
    song->samples_per_tick = samples_per_tick(song->bpm);
    song->tick = tick_in_row;
    position.row_tick += 1;
    if (position.row_tick >= position.row_ticks) {
        position.row_tick = 0;
        next_row(song);
    }
}

bool it_carries_out(const Note& cell)
{
    if (cell.effect == FX_MIDI) {
        return false;
    }
    if (cell.effect == FX_SPECIAL) {
        const int32_t x = cell.param >> 4;
        return x != 0x0 && x != 0x1 && x != 0x2 && x != 0xF;
    }
    return cell.effect >= FX_SPEED && cell.effect <= FX_PANBRELLO;
}

bool it_pass_ended(const Song*)
{
    return position.pass_ended;
}

int32_t it_left_out(const Song* song, void (*report)(const char* what, int64_t count, void* context), void* context)
{
    const ItModule* it = it_module(song);
    if (it == nullptr) {
        return 0;
    }
    int64_t midi = 0, filter_fx = 0, glissando = 0, finetune = 0, surround = 0;
    for (int32_t p = 0; p < song->num_pattern_slots; ++p) {
        const Pattern& pattern = song->patterns[p];
        if (pattern.notes == nullptr) {
            continue;
        }
        const int64_t cells = static_cast<int64_t>(pattern.stored_rows) * song->num_channels;
        for (int64_t k = 0; k < cells; ++k) {
            const Note& n = pattern.notes[k];
            if (n.effect == FX_MIDI) {
                midi += 1;
            } else if (n.effect == FX_SPECIAL) {
                const int32_t x = n.param >> 4;
                filter_fx += x == 0xF ? 1 : 0;
                glissando += x == 0x1 ? 1 : 0;
                finetune += x == 0x2 ? 1 : 0;
                surround += (x == 0x9 && (n.param & 15) == 1) ? 1 : 0;
            }
        }
    }
    int64_t filter_instruments = 0, filter_envelopes = 0;
    if (it->flags & IT_USE_INSTRUMENTS) {
        for (int32_t i = 0; i < it->num_instruments; ++i) {
            const ItInstrument& in = it->instruments[i];
            filter_instruments += ((in.filter_cutoff & 128) || (in.filter_resonance & 128)) ? 1 : 0;
            filter_envelopes += ((in.pitch.flags & IT_ENV_FILTER) && (in.pitch.flags & IT_ENV_ON)) ? 1 : 0;
        }
    }
    int32_t count = 0;
    auto say = [&](const char* what, int64_t n) {
        if (n > 0) {
            report(what, n, context);
            count += 1;
        }
    };
    say("Zxx MIDI macros and resonant filters (cells)", midi);
    say("SFx MIDI macro selection (cells)", filter_fx);
    say("S1x glissando (cells)", glissando);
    say("S2x set finetune (cells)", finetune);
    say("S91 surround: played in the centre (cells)", surround);
    say("instrument filter cutoff and resonance (instruments)", filter_instruments);
    say("filter envelopes (instruments)", filter_envelopes);
    return count;
}

int32_t it_voices_sounding()
{
    return sounding;
}

extern const Playback PLAYBACK_IT = {"it", it_rewind, it_tick, it_carries_out, it_pass_ended, format_bit(FORMAT_IT)};
