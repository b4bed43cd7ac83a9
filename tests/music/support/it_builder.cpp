// it_builder.cpp -- IT module bytes from plain records: header, orders, offset tables, instruments
// (the 2.00 layout), sample headers and data, and patterns packed with a mask byte per cell.
#include "support/it_builder.h"

#include <cstring>

namespace {

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

void put_envelope(std::vector<uint8_t>& b, size_t at, const ItEnvelopeSpec& e)
{
    b[at] = e.flags;
    b[at + 1] = static_cast<uint8_t>(e.points.size());
    b[at + 2] = e.loop_start;
    b[at + 3] = e.loop_end;
    b[at + 4] = e.sustain_start;
    b[at + 5] = e.sustain_end;
    for (size_t k = 0; k < e.points.size() && k < 25; ++k) {
        b[at + 6 + 3 * k] = static_cast<uint8_t>(e.points[k].first);
        put16(b, at + 7 + 3 * k, e.points[k].second);
    }
}

std::vector<uint8_t> pack(const ItPatternSpec& p)
{
    std::vector<uint8_t> out;
    for (int32_t row = 0; row < p.rows; ++row) {
        for (const ItCellSpec& c : p.cells) {
            if (c.row != row) {
                continue;
            }
            uint8_t mask = 0;
            mask |= c.note >= 0 ? 1 : 0;
            mask |= c.instrument >= 0 ? 2 : 0;
            mask |= c.volume >= 0 ? 4 : 0;
            mask |= c.effect >= 0 ? 8 : 0;
            out.push_back(static_cast<uint8_t>((c.channel + 1) | 128));
            out.push_back(mask);
            if (c.note >= 0) out.push_back(static_cast<uint8_t>(c.note));
            if (c.instrument >= 0) out.push_back(static_cast<uint8_t>(c.instrument));
            if (c.volume >= 0) out.push_back(static_cast<uint8_t>(c.volume));
            if (c.effect >= 0) {
                out.push_back(static_cast<uint8_t>(c.effect));
                out.push_back(c.param);
            }
        }
        out.push_back(0);
    }
    return out;
}

}  // namespace

ItSampleSpec it_sample_8(const std::vector<int8_t>& frames)
{
    ItSampleSpec s;
    s.data.assign(frames.begin(), frames.end());
    s.length = static_cast<uint32_t>(frames.size());
    return s;
}

std::vector<uint8_t> build_it(const ItModuleLayout& layout)
{
    const size_t ni = layout.instruments.size(), ns = layout.samples.size(), np = layout.patterns.size();
    std::vector<uint8_t> b(192 + layout.orders.size() + 4 * (ni + ns + np), 0);
    std::memcpy(b.data(), "IMPM", 4);
    std::memcpy(b.data() + 4, "builder", 7);
    put16(b, 32, static_cast<uint32_t>(layout.orders.size()));
    put16(b, 34, static_cast<uint32_t>(ni));
    put16(b, 36, static_cast<uint32_t>(ns));
    put16(b, 38, static_cast<uint32_t>(np));
    put16(b, 40, layout.created_with);
    put16(b, 42, layout.compatible_with);
    put16(b, 44, layout.flags);
    b[48] = layout.global_volume;
    b[49] = layout.mix_volume;
    b[50] = layout.speed;
    b[51] = layout.tempo;
    b[52] = 128;
    for (int32_t c = 0; c < 64; ++c) {
        b[64 + c] = layout.channel_pan[c] != 0 ? layout.channel_pan[c] : 32;
        b[128 + c] = 64;
    }
    std::memcpy(b.data() + 192, layout.orders.data(), layout.orders.size());
    const size_t table = 192 + layout.orders.size();
    for (size_t i = 0; i < ni; ++i) {
        const ItInstrumentSpec& in = layout.instruments[i];
        const size_t at = b.size();
        put32(b, table + 4 * i, static_cast<uint32_t>(at));
        b.resize(at + 554, 0);
        std::memcpy(b.data() + at, "IMPI", 4);
        b[at + 17] = in.nna;
        b[at + 18] = in.dct;
        b[at + 19] = in.dca;
        put16(b, at + 20, in.fadeout);
        b[at + 23] = 60;
        b[at + 24] = in.global_volume;
        b[at + 25] = in.default_pan;
        for (int32_t n = 0; n < 120; ++n) {
            b[at + 64 + 2 * n] = static_cast<uint8_t>(n);
            b[at + 65 + 2 * n] = in.sample;
        }
        put_envelope(b, at + 304, in.volume);
        put_envelope(b, at + 386, in.pan);
        put_envelope(b, at + 468, in.pitch);
    }
    for (size_t i = 0; i < ns; ++i) {
        const ItSampleSpec& s = layout.samples[i];
        const size_t at = b.size();
        put32(b, table + 4 * (ni + i), static_cast<uint32_t>(at));
        b.resize(at + 80, 0);
        std::memcpy(b.data() + at, "IMPS", 4);
        b[at + 17] = s.global_volume;
        b[at + 18] = s.flags;
        b[at + 19] = s.volume;
        b[at + 46] = s.convert;
        b[at + 47] = s.default_pan;
        put32(b, at + 48, s.length);
        put32(b, at + 52, s.loop_start);
        put32(b, at + 56, s.loop_end);
        put32(b, at + 60, s.c5_speed);
        put32(b, at + 64, s.sustain_start);
        put32(b, at + 68, s.sustain_end);
        put32(b, at + 72, static_cast<uint32_t>(b.size()));
        b.insert(b.end(), s.data.begin(), s.data.end());
    }
    for (size_t i = 0; i < np; ++i) {
        const std::vector<uint8_t> packed = pack(layout.patterns[i]);
        const size_t at = b.size();
        put32(b, table + 4 * (ni + ns + i), static_cast<uint32_t>(at));
        b.resize(at + 8, 0);
        put16(b, at, static_cast<uint32_t>(packed.size()));
        put16(b, at + 2, layout.patterns[i].rows);
        b.insert(b.end(), packed.begin(), packed.end());
    }
    return b;
}
