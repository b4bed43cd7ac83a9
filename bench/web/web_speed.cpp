// web_speed.cpp -- the same work for the native and the wasm build, timed: a module rendered to
// 16-bit stereo block by block as the audio output mixes it, and frames of the presentation scene
// (its updates, its five effects). Prints the milliseconds each took and checksums of what they
// made, which must agree between the builds. scripts/wasm-speed.sh runs it both ways.
//   web_speed MODULE [SECONDS [FRAMES]]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fx/image.h"
#include "fx/lens_columns.h"
#include "fx/light_grid.h"
#include "fx/text.h"
#include "fx/lanes.h"
#include "music/load.h"
#include "music/mixer.h"
#include "music/playback.h"
#include "music/render.h"
#include "music/song.h"

namespace {

constexpr float FRAME_MS = 1000.0f / 60.0f;
constexpr int32_t RATE = 44100;

double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// FNV-1a over bytes, continued from hash.
uint64_t fnv(uint64_t hash, const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

std::vector<uint8_t> read_file(const char* path)
{
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}

// One frame of the presentation scene into kept.
void presentation_frame(Image*& kept)
{
    update_light_blobs(1, 1, FRAME_MS);
    update_lens_column(1, 1, FRAME_MS);
    update_lens_column(1, 1, FRAME_MS);
    update_show_text(1, 1, FRAME_MS);
    Image* image = draw_light_grid(kept);
    image = apply_lens_column(image);
    image = apply_lens_column(image);
    image = add_light_glow(image);
    kept = draw_show_text(image);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: web_speed MODULE [SECONDS [FRAMES]]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 600.0;
    const int32_t frames = argc > 3 ? std::atoi(argv[3]) : 1800;
    // The SSE2 loops, which the wasm build's SIMD runs: the comparison is with them.
    mixer_use_avx2(false);
    fx_use_avx2(false);

    std::vector<uint8_t> module = read_file(argv[1]);
    render_set_up(RATE);
    SongLoadError error = SONG_LOAD_OK;
    Song* song = module.empty() ? nullptr : load_song(module.data(), static_cast<int32_t>(module.size()), &error);
    if (!song) {
        std::fprintf(stderr, "web_speed: cannot load '%s'\n", argv[1]);
        return 1;
    }
    song_use_playback(song, &PLAYBACK_FT2);
    if (!render_start(song)) return 1;
    const int32_t block = render_block_frames(RATE);
    std::vector<int16_t> pcm(static_cast<size_t>(block) * 2);
    std::vector<float> mix(static_cast<size_t>(block) * 2 + 4);
    float* mix_block = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(mix.data()) + 15) & ~uintptr_t{15});
    const int64_t total = static_cast<int64_t>(seconds * RATE);
    uint64_t sound_hash = 0xcbf29ce484222325ull;
    // render() in its two parts, each timed: the ticks and the voices mixed, then the clipping. The
    // checksum is left out of the times.
    double mixer_ms = 0.0;
    double clip_ms = 0.0;
    for (int64_t done = 0; done < total; done += block) {
        const double start = now_ms();
        std::memset(mix_block, 0, static_cast<size_t>(block) * 8);
        render_mix(song, mix_block, block);
        const double clip_start = now_ms();
        clip_to_pcm16(pcm.data(), mix_block, block);
        const double end = now_ms();
        mixer_ms += end - start;
        clip_ms += end - clip_start;
        sound_hash = fnv(sound_hash, pcm.data(), pcm.size() * 2);
    }

    if (!init_text() || !init_lens_columns() || !init_light_grid()) return 1;
    Image* kept = image_create(400, 304);
    uint64_t picture_hash = 0xcbf29ce484222325ull;
    double effects_ms = 0.0;
    for (int32_t i = 0; i < frames; ++i) {
        const double start = now_ms();
        presentation_frame(kept);
        effects_ms += now_ms() - start;
        if (i % 60 == 59) picture_hash = fnv(picture_hash, kept->pixels, static_cast<size_t>(kept->pitch) * 300);
    }
    std::printf("mixer %.1f ms for %.0f s of sound (%.1f ms of it clipping), sound %016llx\n", mixer_ms, seconds,
                clip_ms, static_cast<unsigned long long>(sound_hash));
    std::printf("effects %.1f ms for %d frames, pictures %016llx\n", effects_ms, frames,
                static_cast<unsigned long long>(picture_hash));
    return 0;
}
