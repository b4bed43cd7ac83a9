// tracker_builders.h -- builds small MOD and S3M module bytes from plain records.
#pragma once

#include <cstdint>
#include <vector>

struct ModCell {
    int32_t row, channel, period, sample, effect, param;
};

// A 31-sample MOD of one pattern with the signature, the cells and sample 1 of the given bytes
// (looped from loop_start words over loop_words words when loop_words > 1).
std::vector<uint8_t> build_mod(const char* signature, int32_t channels, const std::vector<ModCell>& cells,
                               const std::vector<int8_t>& sample, int32_t loop_start = 0, int32_t loop_words = 1,
                               uint8_t finetune = 0, uint8_t volume = 64);

struct S3mCell {
    int32_t row, channel;
    uint8_t note, instrument, volume, command, info;  // 255: none, for note and volume
};

// An S3M of one pattern over two channels (left and right), one unsigned 8-bit sample of the
// given bytes at the middle-C rate c5 (looped over the whole sample when loop), the header's
// flags and master volume byte.
std::vector<uint8_t> build_s3m(const std::vector<S3mCell>& cells, const std::vector<uint8_t>& sample, uint32_t c5,
                               bool loop, uint16_t flags = 0, uint8_t master = 0xB0, uint8_t speed = 6);
