// render.cpp -- the song's ticks, the mixed voices and the song clock, slice by slice.
#include "music/render.h"

#include <cstring>

#include "music/mixer.h"
#include "music/playback.h"

static float inv_rate;

void render_set_up(int32_t rate)
{
    mixer_set_up(rate);
    inv_rate = 1.0f / static_cast<float>(rate);
}

int32_t render_block_frames(int32_t rate)
{
    return (rate * 20 / 1000 + 3) & ~3;
}

float render_inv_rate()
{
    return inv_rate;
}

bool render_start(Song* song)
{
    if (song == nullptr || song->playback == nullptr) {
        return false;
    }
    if (song->tick_fn == nullptr) {
        song->tick_fn = song->playback->tick;
    }
    song->playback->rewind(song);
    return true;
}

void render_mix(Song* song, float* out, int32_t frames)
{
    int32_t done = 0;
    int32_t left = song->samples_left;
    while (done < frames) {
        if (left == 0) {
            song->tick_fn(song);
            left = song->samples_per_tick;
        }
        const int32_t slice = left < frames - done ? left : frames - done;
        mix_voices(out + static_cast<size_t>(done) * 2, slice);
        song->time_ms += static_cast<int32_t>(static_cast<double>(slice) * static_cast<double>(inv_rate) * 1000.0);
        done += slice;
        left -= slice;
    }
    song->samples_left = left;
}

void render(Song* song, int16_t* out, float* mix, int32_t frames)
{
    std::memset(mix, 0, static_cast<size_t>(frames) * 8);
    render_mix(song, mix, frames);
    clip_to_pcm16(out, mix, frames);
}
