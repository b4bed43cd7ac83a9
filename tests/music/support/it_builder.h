// it_builder.h -- builds IT module bytes from plain records, for the IT loader's and playback's tests.
#pragma once

#include <cstdint>
#include <vector>

struct ItCellSpec {
    int32_t row = 0;
    int32_t channel = 0;
    int32_t note = -1;  // stored note byte (0..119, 254 cut, 255 off, else fade); -1 none
    int32_t instrument = -1;  // -1 none
    int32_t volume = -1;  // stored volume-column byte; -1 none
    int32_t effect = -1;  // 1..26 for A..Z; -1 none
    uint8_t param = 0;
};

struct ItPatternSpec {
    uint16_t rows = 16;
    std::vector<ItCellSpec> cells;
};

struct ItEnvelopeSpec {
    uint8_t flags = 0;
    std::vector<std::pair<int8_t, uint16_t>> points;  // value, tick
    uint8_t loop_start = 0, loop_end = 0, sustain_start = 0, sustain_end = 0;
};

struct ItInstrumentSpec {
    uint8_t nna = 0, dct = 0, dca = 0;
    uint16_t fadeout = 0;
    uint8_t global_volume = 128;
    uint8_t default_pan = 128;  // bit 7: not used
    uint8_t sample = 1;  // every note plays this sample
    ItEnvelopeSpec volume, pan, pitch;
};

struct ItSampleSpec {
    std::vector<uint8_t> data;  // the stored bytes
    uint32_t length = 0;  // frames
    uint8_t flags = 1;  // IT_SAMPLE_*
    uint8_t convert = 1;  // bit 0 signed, bit 2 delta / IT 2.15 compression
    uint8_t volume = 64;
    uint8_t global_volume = 64;
    uint8_t default_pan = 32;
    uint32_t loop_start = 0, loop_end = 0, sustain_start = 0, sustain_end = 0;
    uint32_t c5_speed = 8363;
};

struct ItModuleLayout {
    uint16_t flags = 1 | 4 | 8;  // stereo, instruments, linear slides
    uint16_t created_with = 0x0214, compatible_with = 0x0214;
    uint8_t global_volume = 128, mix_volume = 48, speed = 6, tempo = 125;
    std::vector<uint8_t> orders = {0, 255};
    std::vector<ItInstrumentSpec> instruments;
    std::vector<ItSampleSpec> samples;
    std::vector<ItPatternSpec> patterns;
    uint8_t channel_pan[64] = {};  // 0: every channel at 32
};

std::vector<uint8_t> build_it(const ItModuleLayout& layout);

// Eight-bit signed frames as an uncompressed sample's bytes.
ItSampleSpec it_sample_8(const std::vector<int8_t>& frames);
