// fuzz_targets.h -- the fuzz targets' bodies, called by libFuzzer and by the replay tests alike.
#pragma once

#include <cstddef>
#include <cstdint>

// The whole input is a module: loaded from its bytes and freed; the loader must stay
// within its memory bound and give back every block. Aborts with a message on a fault.
int fuzz_load_input(const uint8_t* data, size_t size);

// The first byte picks the playback mode, the output rate, the mixer's lanes and whether the module
// goes through a file (see render_choice); the rest is a module, loaded and rendered offline block
// by block. Aborts with a message when a block takes more than a second or the loader leaves its
// bound.
int fuzz_render_input(const uint8_t* data, size_t size);

// The first byte's lowest bit picks the reader: 0 the kit file's (the rest a kit file), 1 the kit
// picture's (the rest an image file). Aborts when one refuses in more or less than one line, or
// gives a partial result.
int fuzz_kit_input(const uint8_t* data, size_t size);

// The whole input is a MOD (or an S3M) module, loaded by that format's loader from the bytes within
// the memory bound, then, when it loads, rendered offline for a few blocks in the format's own mode.
int fuzz_mod_input(const uint8_t* data, size_t size);
int fuzz_s3m_input(const uint8_t* data, size_t size);

// Voices over one sample built from the input (loop, positions, speeds near the step count's
// rounding, volumes and ramps), mixed in calls of lengths the input picks, and retuned between them:
// the library's mixer must match the plain reference bit for bit and leave every voice inside its
// loop. The first byte picks the rate and the lanes. Aborts with a message on a difference.
int fuzz_mix_input(const uint8_t* data, size_t size);

// What the first byte of a render input picks; the names are for messages and reports.
struct RenderChoice {
    const char* mode;
    int32_t rate;
    bool avx2;
    bool through_file;  // the module written to a file and read back whole, as xm2wav reads it
};
RenderChoice render_choice(uint8_t first);
