// engine_fixture.cpp -- songs built in code.
#include "support/engine_fixture.h"

#include <cstdlib>

TestSong::TestSong(int32_t channels, int32_t speed, int32_t bpm, std::initializer_list<uint8_t> orders,
                   int32_t restart)
{
    song.num_channels = static_cast<int16_t>(channels);
    song.default_speed = static_cast<int16_t>(speed);
    song.default_bpm = static_cast<int16_t>(bpm);
    song.default_global_volume = 64;
    song.flags = SONG_LINEAR_FREQUENCY;
    song.song_length = static_cast<int16_t>(orders.size());
    song.restart_position = static_cast<int16_t>(restart);
    int32_t i = 0;
    for (uint8_t o : orders) {
        song.orders[i++] = o;
    }
    song_use_playback(&song, &PLAYBACK_INTRO);
    patterns.reserve(MAX_RECORDS);
    instruments.reserve(MAX_RECORDS);
}

int32_t TestSong::add_pattern(int32_t rows)
{
    cells.emplace_back(static_cast<size_t>(rows * song.num_channels), Note{});
    if (patterns.size() == MAX_RECORDS) {
        std::abort();
    }
    patterns.push_back(Pattern{rows, rows, cells.back().empty() ? nullptr : cells.back().data()});
    song.patterns = patterns.data();
    song.num_pattern_slots = static_cast<int32_t>(patterns.size());
    return static_cast<int32_t>(patterns.size()) - 1;
}

Note& TestSong::cell(int32_t pattern, int32_t row, int32_t channel)
{
    return cells[static_cast<size_t>(pattern)][static_cast<size_t>(row * song.num_channels + channel)];
}

Sample* TestSong::add_sample(const SampleShape& shape)
{
    const uint32_t length = static_cast<uint32_t>(shape.frames.size());
    data.emplace_back(shape.frames);
    data.back().resize(length + 8, 0);
    Sample s{};
    s.data = data.back().data();
    s.length = length;
    s.loop_mode = shape.loop_length == 0 ? LOOP_NONE : shape.loop_mode;
    s.loop_start = shape.loop_length == 0 ? 0 : shape.loop_start;
    s.loop_length = shape.loop_length == 0 ? length : shape.loop_length;
    s.volume = shape.volume;
    s.pan = shape.pan;
    s.bits = 16;
    s.relative_note = shape.relative_note;
    s.finetune = shape.finetune;
    // The guard frame goes at the loop's end. A forward loop over frames 4 to 11 copies frame 4
    // into frame 12 and a ping-pong loop copies frame 11 there, so a loop that stops short of the
    // sample's end overwrites a real frame.
    const uint32_t end = s.loop_start + s.loop_length;
    if (s.loop_mode == LOOP_FORWARD) {
        s.data[end] = s.data[s.loop_start];
    } else if (s.loop_mode == LOOP_PINGPONG) {
        s.data[end] = s.data[end - 1];
    }
    samples.push_back(s);
    return &samples.back();
}

Instrument* TestSong::add_instrument(Sample* sample)
{
    Instrument in{};
    in.num_samples = sample != nullptr ? 1 : 0;
    // Slots without a sample of their own point at empty_sample, so that none is null.
    for (auto& slot : in.samples) {
        slot = &empty_sample;
    }
    if (sample != nullptr) {
        in.samples[0] = sample;
    }
    if (instruments.size() == MAX_RECORDS) {
        std::abort();
    }
    instruments.push_back(in);
    song.instruments = instruments.data();
    song.num_instruments = static_cast<int16_t>(instruments.size());
    return &instruments.back();
}

std::vector<int16_t> ramp_frames(int32_t count, int16_t step)
{
    std::vector<int16_t> frames(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        frames[static_cast<size_t>(k)] = static_cast<int16_t>(k * step);
    }
    return frames;
}
