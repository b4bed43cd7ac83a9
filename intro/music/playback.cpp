// playback.cpp -- what every playback mode shares: the choice of a song's mode, the tempo and the
// reset of the position.
#include "music/playback.h"

#include "music/mixer.h"

void song_use_playback(Song* song, const Playback* playback)
{
    song->playback = playback;
    song->tick_fn = playback->tick;
}

void set_bpm(Song* song, int32_t bpm)
{
    song->bpm = bpm;
    // A tempo below 1 BPM counts as 1, and a tick lasts at least one frame, so that a broken tempo
    // neither divides by zero nor stalls the mixing.
    const int32_t tempo = bpm < 1 ? 1 : bpm;
    const float frames = 1000.0f / (static_cast<float>(tempo) * 0.4f) * static_cast<float>(mix_rate) * 0.001f;
    const int32_t whole = static_cast<int32_t>(frames);
    song->samples_per_tick = whole < 1 ? 1 : whole;
}

void song_rewind(Song* song)
{
    song->global_volume = song->default_global_volume;
    song->next_order = -1;
    song->next_row = -1;
    song->speed = song->default_speed;
    song->row = 0;
    song->order = 0;
    song->samples_left = 0;
    song->tick = 0;
    song->time_ms = 0;
    set_bpm(song, song->default_bpm);
}

// The Amiga period table as the XM format description publishes it: one octave in eighths of a
// semitone, from a semitone below C (907) to an eighth below B; C is 856, the period of C-5.
static constexpr uint16_t AMIGA_PERIODS[96] = {
    907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814,
    808, 802, 796, 791, 785, 779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725,
    720, 715, 709, 704, 699, 694, 689, 684, 678, 675, 670, 665, 660, 655, 651, 646,
    640, 636, 632, 628, 623, 619, 614, 610, 604, 601, 597, 592, 588, 584, 580, 575,
    570, 567, 563, 559, 555, 551, 547, 543, 538, 535, 532, 528, 524, 520, 516, 513,
    508, 505, 502, 498, 494, 491, 487, 484, 480, 477, 474, 470, 467, 463, 460, 457,
};

int32_t amiga_step(int32_t k)
{
    return k < 96 ? AMIGA_PERIODS[k] * 32 : AMIGA_PERIODS[k - 96] * 16;
}

int32_t amiga_period(int32_t note, int32_t finetune)
{
    const int32_t fine = finetune + 128;  // 1/128 semitone above the semitone below the note
    const int32_t step = note % 12 * 8 + (fine >> 4);
    const int32_t frac = fine & 15;
    return (amiga_step(step) * (16 - frac) + amiga_step(step + 1) * frac) >> (4 + note / 12);
}
