// tracker_builders.cpp -- small MOD and S3M module bytes from plain records.
#include "support/tracker_builders.h"

#include <cstring>

// A 31-sample MOD of one pattern with the signature, the cells and sample 1 of the given bytes
// (looped from loop_start words over loop_words words when loop_words > 1).
std::vector<uint8_t> build_mod(const char* signature, int32_t channels, const std::vector<ModCell>& cells,
                               const std::vector<int8_t>& sample, int32_t loop_start, int32_t loop_words,
                               uint8_t finetune, uint8_t volume)
{
    std::vector<uint8_t> bytes(1084 + 64 * 4 * channels, 0);
    std::memcpy(bytes.data(), "test song", 9);
    uint8_t* h = bytes.data() + 20;
    const size_t words = sample.size() / 2;
    h[22] = static_cast<uint8_t>(words >> 8);
    h[23] = static_cast<uint8_t>(words);
    h[24] = finetune;
    h[25] = volume;
    h[26] = static_cast<uint8_t>(loop_start >> 8);
    h[27] = static_cast<uint8_t>(loop_start);
    h[28] = static_cast<uint8_t>(loop_words >> 8);
    h[29] = static_cast<uint8_t>(loop_words);
    bytes[950] = 1;
    bytes[951] = 127;
    std::memcpy(bytes.data() + 1080, signature, 4);
    for (const ModCell& c : cells) {
        uint8_t* at = bytes.data() + 1084 + (c.row * channels + c.channel) * 4;
        at[0] = static_cast<uint8_t>((c.sample & 0xF0) | (c.period >> 8));
        at[1] = static_cast<uint8_t>(c.period);
        at[2] = static_cast<uint8_t>((c.sample & 15) << 4 | c.effect);
        at[3] = static_cast<uint8_t>(c.param);
    }
    for (int8_t v : sample) {
        bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
}

// An S3M of one pattern over two channels (left and right), one unsigned 8-bit sample of the
// given bytes at the middle-C rate c5 (looped over the whole sample when loop), the header's
// flags and master volume byte.
std::vector<uint8_t> build_s3m(const std::vector<S3mCell>& cells, const std::vector<uint8_t>& sample, uint32_t c5,
                               bool loop, uint16_t flags, uint8_t master, uint8_t speed)
{
    std::vector<uint8_t> bytes(96, 0);
    std::memcpy(bytes.data(), "s3m test", 8);
    bytes[28] = 0x1A;
    bytes[29] = 16;
    bytes[32] = 2;  // orders
    bytes[34] = 1;  // instruments
    bytes[36] = 1;  // patterns
    bytes[38] = static_cast<uint8_t>(flags);
    bytes[40] = 0x20;
    bytes[41] = 0x13;
    bytes[42] = 2;  // unsigned samples
    std::memcpy(bytes.data() + 44, "SCRM", 4);
    bytes[48] = 64;
    bytes[49] = speed;
    bytes[50] = 125;
    bytes[51] = master;
    for (int32_t c = 0; c < 32; ++c) {
        bytes[64 + c] = c == 0 ? 0 : (c == 1 ? 8 : 255);
    }
    bytes.push_back(0);  // orders: pattern 0, end
    bytes.push_back(255);
    // Parapointers: the instrument at 112, the pattern at 192.
    bytes.push_back(7);
    bytes.push_back(0);
    bytes.push_back(12);
    bytes.push_back(0);
    bytes.resize(112, 0);
    std::vector<uint8_t> instrument(80, 0);
    instrument[0] = 1;
    const size_t data_at = 192 + 2 + 64 + cells.size() * 6;
    const size_t paragraph = (data_at + 15) / 16;
    instrument[14] = static_cast<uint8_t>(paragraph);
    instrument[15] = static_cast<uint8_t>(paragraph >> 8);
    const uint32_t length = static_cast<uint32_t>(sample.size());
    std::memcpy(instrument.data() + 16, &length, 4);
    std::memcpy(instrument.data() + 24, &length, 4);
    instrument[28] = 64;
    instrument[31] = loop ? 1 : 0;
    std::memcpy(instrument.data() + 32, &c5, 4);
    std::memcpy(instrument.data() + 76, "SCRS", 4);
    bytes.insert(bytes.end(), instrument.begin(), instrument.end());
    bytes.resize(192, 0);
    std::vector<uint8_t> packed = {0, 0};
    for (int32_t row = 0; row < 64; ++row) {
        for (const S3mCell& c : cells) {
            if (c.row != row) {
                continue;
            }
            uint8_t what = static_cast<uint8_t>(c.channel);
            what |= c.note != 255 || c.instrument != 0 ? 32 : 0;
            what |= c.volume != 255 ? 64 : 0;
            what |= c.command != 0 ? 128 : 0;
            packed.push_back(what);
            if (what & 32) {
                packed.push_back(c.note);
                packed.push_back(c.instrument);
            }
            if (what & 64) {
                packed.push_back(c.volume);
            }
            if (what & 128) {
                packed.push_back(c.command);
                packed.push_back(c.info);
            }
        }
        packed.push_back(0);
    }
    packed[0] = static_cast<uint8_t>(packed.size());
    packed[1] = static_cast<uint8_t>(packed.size() >> 8);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    bytes.resize(paragraph * 16, 0);
    bytes.insert(bytes.end(), sample.begin(), sample.end());
    return bytes;
}
