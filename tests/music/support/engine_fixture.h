// engine_fixture.h -- songs built in code for the engine, channel and mixer tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <vector>

#include "music/playback_intro.h"
#include "music/mixer.h"
#include "music/song.h"

// A sample whose data holds the given frames, one guard frame and zero padding, as the loader
// leaves it. loop_length 0 means no loop (the loop covers the whole sample).
struct SampleShape {
    std::vector<int16_t> frames;
    uint8_t loop_mode = LOOP_NONE;
    uint32_t loop_start = 0;
    uint32_t loop_length = 0;
    uint8_t volume = 64;
    int32_t pan = 128;
    int8_t relative_note = 0;
    int8_t finetune = 0;
};

// A song built in code; the Song's arrays point into the builder's own storage.
struct TestSong {
    Song song{};
    // Reserved once, so that records handed out stay in place (at most MAX_RECORDS of each).
    static constexpr size_t MAX_RECORDS = 64;
    std::vector<Pattern> patterns;
    std::deque<std::vector<Note>> cells;
    std::vector<Instrument> instruments;
    std::deque<Sample> samples;
    std::deque<std::vector<int16_t>> data;

    TestSong(int32_t channels, int32_t speed, int32_t bpm, std::initializer_list<uint8_t> orders,
             int32_t restart = 0);
    // Adds a pattern of rows empty rows; returns its number.
    int32_t add_pattern(int32_t rows);
    Note& cell(int32_t pattern, int32_t row, int32_t channel);
    Sample* add_sample(const SampleShape& shape);
    // Adds an instrument whose every note plays the sample (none: an instrument without samples);
    // returns it, for envelopes and fade-out.
    Instrument* add_instrument(Sample* sample);
};

// count frames counting 0, step, 2 x step, ...
std::vector<int16_t> ramp_frames(int32_t count, int16_t step = 100);
