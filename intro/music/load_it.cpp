// load_it.cpp -- the Impulse Tracker loader: header, orders, instruments (new and old layouts),
// samples (plain or IT-compressed), patterns, from the module's bytes into the song model and the
// song's IT record. Every read is checked against the end of the bytes, and what it unpacks stays
// within a budget tied to the module's size.
#include <cstring>

#include "music/it_song.h"
#include "music/load.h"

namespace {

constexpr size_t HEADER_BYTES = 192;
constexpr size_t SAMPLE_HEADER_BYTES = 80;
constexpr size_t INSTRUMENT_BYTES = 554;
constexpr size_t PATTERN_HEADER_BYTES = 8;
constexpr int32_t MAX_ORDERS = 256;
constexpr int32_t MAX_ROWS = 1024;
constexpr size_t GUARD_BYTES = 16;  // the 8 spare frames after every sample
// What samples and patterns may unpack to, beyond a multiple of the module's size: with the copy
// of the file being loaded, the whole stays within 64 MiB + 8 x its size.
constexpr size_t SAMPLE_BUDGET_BASE = 40u << 20;
constexpr size_t SAMPLE_BUDGET_PER_BYTE = 5;
constexpr size_t PATTERN_BUDGET_BASE = 16u << 20;
constexpr size_t PATTERN_BUDGET_PER_BYTE = 1;

struct Reader {
    const uint8_t* bytes;
    size_t size;
};

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(le16(p)) | static_cast<uint32_t>(le16(p + 2)) << 16;
}

// The count bytes at offset, or none when they do not all lie inside the module.
const uint8_t* at(const Reader& r, size_t offset, size_t count)
{
    if (offset > r.size || count > r.size - offset) {
        return nullptr;
    }
    return r.bytes + offset;
}

SongLoadError* error_out = nullptr;  // where the running load says why it failed

bool fail(SongLoadError error)
{
    if (error_out != nullptr) {
        *error_out = error;
    }
    return false;
}

struct Budget {
    size_t samples_left;
    size_t patterns_left;
};

bool take(size_t* left, size_t bytes)
{
    if (bytes > *left) {
        return false;
    }
    *left -= bytes;
    return true;
}

void release_it(Song* song)
{
    ItModule* it = static_cast<ItModule*>(song->format_record);
    if (it == nullptr) {
        return;
    }
    if (it->samples != nullptr) {
        for (int32_t i = 0; i < it->num_samples; ++i) {
            song_release(it->samples[i].main.data);
        }
        song_release(it->samples);
    }
    song_release(it->instruments);
    song_release(it);
    song->format_record = nullptr;
}

// An envelope of the new instrument layout: flags, count, loop and sustain points, 25 nodes.
void read_envelope(ItEnvelope* e, const uint8_t* p, int32_t low, int32_t high)
{
    e->flags = p[0];
    e->count = p[1] > IT_ENVELOPE_POINTS ? IT_ENVELOPE_POINTS : p[1];
    e->loop_start = p[2];
    e->loop_end = p[3];
    e->sustain_start = p[4];
    e->sustain_end = p[5];
    for (int32_t k = 0; k < IT_ENVELOPE_POINTS; ++k) {
        int32_t v = static_cast<int8_t>(p[6 + 3 * k]);
        v = v < low ? low : (v > high ? high : v);
        e->value[k] = static_cast<int8_t>(v);
        e->tick[k] = le16(p + 7 + 3 * k);
    }
    // Points out of order or loops beyond the points would let an envelope run backwards or read
    // past its points: ticks only rise, loop and sustain points stay inside.
    for (int32_t k = 1; k < e->count; ++k) {
        if (e->tick[k] < e->tick[k - 1]) {
            e->tick[k] = e->tick[k - 1];
        }
    }
    if (e->count == 0) {
        e->flags &= static_cast<uint8_t>(~(IT_ENV_ON | IT_ENV_LOOP | IT_ENV_SUSTAIN));
        return;
    }
    const uint8_t last = static_cast<uint8_t>(e->count - 1);
    if (e->loop_start > last || e->loop_end > last || e->loop_start > e->loop_end) {
        e->flags &= static_cast<uint8_t>(~IT_ENV_LOOP);
        e->loop_start = e->loop_end = 0;
    }
    if (e->sustain_start > last || e->sustain_end > last || e->sustain_start > e->sustain_end) {
        e->flags &= static_cast<uint8_t>(~IT_ENV_SUSTAIN);
        e->sustain_start = e->sustain_end = 0;
    }
}

void read_note_map(ItInstrument* in, const uint8_t* p)
{
    for (int32_t n = 0; n < IT_NOTES; ++n) {
        const uint8_t note = p[2 * n];
        in->note_map[n] = note < IT_NOTES ? note : static_cast<uint8_t>(n);
        in->sample_map[n] = p[2 * n + 1];
    }
}

// The layout of Impulse Tracker 2.00 and later.
void read_instrument(ItInstrument* in, const uint8_t* p)
{
    in->nna = p[17] & 3;
    in->dct = p[18] & 3;
    in->dca = p[19] > 2 ? 0 : p[19];
    in->fadeout = le16(p + 20);
    if (in->fadeout > 1024) {
        in->fadeout = 1024;
    }
    int32_t pps = static_cast<int8_t>(p[22]);
    in->pitch_pan_separation = static_cast<int8_t>(pps < -32 ? -32 : (pps > 32 ? 32 : pps));
    in->pitch_pan_center = p[23] < IT_NOTES ? p[23] : 60;
    in->global_volume = p[24] > 128 ? 128 : p[24];
    in->default_pan = (p[25] & 128) ? 128 : (p[25] > 64 ? 64 : p[25]);
    in->random_volume = p[26] > 100 ? 100 : p[26];
    in->random_pan = p[27] > 64 ? 64 : p[27];
    in->filter_cutoff = p[58];
    in->filter_resonance = p[59];
    read_note_map(in, p + 64);
    read_envelope(&in->volume, p + 304, 0, 64);
    read_envelope(&in->pan, p + 386, -32, 32);
    read_envelope(&in->pitch, p + 468, -32, 32);
}

// The layout of Impulse Tracker before 2.00: one volume envelope of up to 25 nodes, the fade-out
// in half the later units, no pan or pitch envelope.
void read_old_instrument(ItInstrument* in, const uint8_t* p)
{
    in->nna = p[26] & 3;
    in->dct = p[27] ? IT_DCT_NOTE : IT_DCT_OFF;
    in->dca = 0;
    const uint32_t fade = le16(p + 24) * 2u;
    in->fadeout = static_cast<uint16_t>(fade > 1024 ? 1024 : fade);
    in->pitch_pan_center = 60;
    in->global_volume = 128;
    in->default_pan = 128;
    read_note_map(in, p + 64);
    ItEnvelope* e = &in->volume;
    e->flags = p[17] & 7;
    e->loop_start = p[18];
    e->loop_end = p[19];
    e->sustain_start = p[20];
    e->sustain_end = p[21];
    int32_t count = 0;
    for (; count < IT_ENVELOPE_POINTS; ++count) {
        const uint8_t tick = p[504 + 2 * count];
        if (tick == 0xFF) {
            break;
        }
        e->tick[count] = tick;
        e->value[count] = static_cast<int8_t>(p[505 + 2 * count] > 64 ? 64 : p[505 + 2 * count]);
    }
    e->count = static_cast<uint8_t>(count);
    uint8_t node_bytes[82] = {};
    node_bytes[0] = e->flags;
    node_bytes[1] = e->count;
    node_bytes[2] = e->loop_start;
    node_bytes[3] = e->loop_end;
    node_bytes[4] = e->sustain_start;
    node_bytes[5] = e->sustain_end;
    for (int32_t k = 0; k < count; ++k) {
        node_bytes[6 + 3 * k] = static_cast<uint8_t>(e->value[k]);
        node_bytes[7 + 3 * k] = static_cast<uint8_t>(e->tick[k]);
    }
    read_envelope(e, node_bytes, 0, 64);
}

// Reads bits from a compressed block, lowest bit first.
struct BitReader {
    const uint8_t* p;
    size_t size;
    size_t bit;  // next bit
    bool short_read;
};

uint32_t read_bits(BitReader* b, int32_t count)
{
    uint32_t v = 0;
    for (int32_t k = 0; k < count; ++k) {
        const size_t byte = b->bit >> 3;
        if (byte >= b->size) {
            b->short_read = true;
            return v;
        }
        v |= static_cast<uint32_t>((b->p[byte] >> (b->bit & 7)) & 1) << k;
        b->bit += 1;
    }
    return v;
}

// The frames of one sample at its stored place, converted to signed 16 bits; false when the
// data ends before them (what is there is kept, the rest stays 0).
bool read_frames(int16_t* out, uint32_t length, const Reader& r, size_t offset, uint8_t flags, uint8_t convert)
{
    const bool sixteen = (flags & IT_SAMPLE_16BIT) != 0;
    const bool is_signed = (convert & 1) != 0;
    const bool delta = (convert & 4) != 0;
    if (flags & IT_SAMPLE_COMPRESSED) {
        if (offset > r.size) {
            return false;
        }
        return it_decompress(out, length, r.bytes + offset, r.size - offset, sixteen, delta);
    }
    const size_t frame_bytes = sixteen ? 2 : 1;
    size_t available = offset > r.size ? 0 : (r.size - offset) / frame_bytes;
    const uint32_t count = available < length ? static_cast<uint32_t>(available) : length;
    const uint8_t* p = r.bytes + (offset > r.size ? r.size : offset);
    uint16_t sum = 0;
    for (uint32_t k = 0; k < count; ++k) {
        uint16_t v = sixteen ? le16(p + 2 * static_cast<size_t>(k)) : static_cast<uint16_t>(p[k] << 8);
        if (!is_signed) {
            v ^= 0x8000;
        }
        if (delta) {
            sum = static_cast<uint16_t>(sum + v);
            v = sum;
        }
        out[k] = static_cast<int16_t>(v);
    }
    return count == length;
}

// The sample's header and frames: the shared frames and the two loop views of them.
bool read_sample(ItSample* s, const Reader& r, size_t offset, Budget* budget, uint16_t created_with)
{
    const uint8_t* p = at(r, offset, SAMPLE_HEADER_BYTES);
    if (p == nullptr) {
        return fail(SONG_LOAD_TRUNCATED);
    }
    if (std::memcmp(p, "IMPS", 4) != 0) {
        return true;  // an empty slot
    }
    s->global_volume = p[17] > 64 ? 64 : p[17];
    s->flags = p[18];
    s->default_volume = p[19] > 64 ? 64 : p[19];
    const uint8_t convert = p[46];
    s->default_pan = static_cast<uint8_t>((p[47] & 128) | ((p[47] & 127) > 64 ? 64 : (p[47] & 127)));
    uint32_t length = le32(p + 48);
    uint32_t loop_start = le32(p + 52);
    uint32_t loop_end = le32(p + 56);
    s->c5_speed = le32(p + 60);
    if (s->c5_speed == 0) {
        s->c5_speed = 8363;
    }
    if (s->c5_speed > 9999999) {
        s->c5_speed = 9999999;
    }
    uint32_t sustain_start = le32(p + 64);
    uint32_t sustain_end = le32(p + 68);
    const uint32_t data_offset = le32(p + 72);
    s->vibrato_speed = p[76] > 64 ? 64 : p[76];
    s->vibrato_depth = p[77] > 32 ? 32 : p[77];
    s->vibrato_rate = p[78];
    s->vibrato_type = p[79] & 3;
    (void)created_with;
    if (!(s->flags & IT_SAMPLE_PRESENT) || length == 0) {
        s->flags = 0;
        return true;
    }
    const size_t frame_bytes = (s->flags & IT_SAMPLE_16BIT) ? 2 : 1;
    const bool stereo = (s->flags & IT_SAMPLE_STEREO) != 0;
    // Plain data cannot hold more frames than the bytes left; compressed data can, within the budget.
    if (!(s->flags & IT_SAMPLE_COMPRESSED)) {
        const size_t left = data_offset > r.size ? 0 : r.size - data_offset;
        const size_t most = left / frame_bytes / (stereo ? 2 : 1);
        if (length > most) {
            length = static_cast<uint32_t>(most);
        }
        if (length == 0) {
            s->flags = 0;
            return true;
        }
    }
    const size_t channels = stereo ? 2 : 1;
    const size_t data_bytes = static_cast<size_t>(length) * 2 * channels + GUARD_BYTES;
    if (length > (1u << 28) || !take(&budget->samples_left, data_bytes)) {
        return fail(SONG_LOAD_TOO_LARGE);
    }
    int16_t* data = static_cast<int16_t*>(song_alloc(data_bytes, 1));
    if (data == nullptr) {
        return fail(SONG_LOAD_OUT_OF_MEMORY);
    }
    s->main.data = data;
    if (stereo) {
        // Left frames, then right frames: played as their mean (a compressed pair: the left alone).
        read_frames(data, length, r, data_offset, s->flags, convert);
        if (!(s->flags & IT_SAMPLE_COMPRESSED)) {
            read_frames(data + length, length, r, data_offset + static_cast<size_t>(length) * frame_bytes,
                        s->flags, convert);
            for (uint32_t k = 0; k < length; ++k) {
                data[k] = static_cast<int16_t>((data[k] + data[length + k]) >> 1);
                data[length + k] = 0;
            }
        }
    } else {
        read_frames(data, length, r, data_offset, s->flags, convert);
    }

    Sample base = {};
    base.data = data;
    base.length = length;
    base.volume = s->default_volume;
    base.pan = 128;
    base.bits = 16;
    s->main = base;
    s->main.loop_mode = LOOP_NONE;
    s->main.loop_length = length;
    if (loop_end > length) {
        loop_end = length;
    }
    if ((s->flags & IT_SAMPLE_LOOP) && loop_start < loop_end) {
        s->main.loop_start = loop_start;
        s->main.loop_length = loop_end - loop_start;
        s->main.loop_mode = (s->flags & IT_SAMPLE_PINGPONG) ? LOOP_PINGPONG : LOOP_FORWARD;
        if (loop_end == length) {
            data[length] = s->main.loop_mode == LOOP_PINGPONG ? data[length - 1] : data[loop_start];
        }
    } else {
        s->flags &= static_cast<uint8_t>(~IT_SAMPLE_LOOP);
    }
    s->sustain = s->main;
    if (sustain_end > length) {
        sustain_end = length;
    }
    if ((s->flags & IT_SAMPLE_SUSTAIN) && sustain_start < sustain_end) {
        s->sustain.loop_start = sustain_start;
        s->sustain.loop_length = sustain_end - sustain_start;
        s->sustain.loop_mode = (s->flags & IT_SAMPLE_PINGPONG_SUSTAIN) ? LOOP_PINGPONG : LOOP_FORWARD;
        if (sustain_end == length && !(s->flags & IT_SAMPLE_LOOP)) {
            data[length] = s->sustain.loop_mode == LOOP_PINGPONG ? data[length - 1] : data[sustain_start];
        }
    } else {
        s->flags &= static_cast<uint8_t>(~IT_SAMPLE_SUSTAIN);
    }
    return true;
}

// One stored volume-column byte as the song model keeps it: + 1, 0 for none or a value IT has no
// command for.
uint8_t volume_cell(uint8_t v)
{
    if (v <= 124 || (v >= 128 && v <= 212)) {
        return static_cast<uint8_t>(v + 1);
    }
    return 0;
}

uint8_t note_cell(uint8_t n)
{
    if (n < IT_NOTES) {
        return static_cast<uint8_t>(n + 1);
    }
    if (n == 255) {
        return NOTE_KEY_OFF;
    }
    return n == 254 ? IT_NOTE_CUT : IT_NOTE_FADE;
}

// The highest channel any pattern writes, 0-based; -1 when none does.
int32_t highest_channel(const Reader& r, const uint32_t* offsets, int32_t count)
{
    int32_t highest = -1;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* h = offsets[i] != 0 ? at(r, offsets[i], PATTERN_HEADER_BYTES) : nullptr;
        if (h == nullptr) {
            continue;
        }
        const size_t length = le16(h);
        const size_t start = offsets[i] + PATTERN_HEADER_BYTES;
        const size_t end = start + length > r.size ? r.size : start + length;
        uint8_t masks[IT_MAX_CHANNELS] = {};
        size_t q = start;
        while (q < end) {
            const uint8_t cv = r.bytes[q++];
            if (cv == 0) {
                continue;
            }
            const int32_t c = (cv - 1) & 63;
            if (cv & 128) {
                if (q >= end) {
                    break;
                }
                masks[c] = r.bytes[q++];
            }
            const uint8_t m = masks[c];
            q += (m & 1 ? 1 : 0) + (m & 2 ? 1 : 0) + (m & 4 ? 1 : 0) + (m & 8 ? 2 : 0);
            if ((m & 0xFF) != 0 && c > highest) {
                highest = c;
            }
        }
    }
    return highest;
}

bool read_pattern(Song* song, Pattern* pattern, const Reader& r, uint32_t offset, Budget* budget)
{
    const int32_t channels = song->num_channels;
    if (offset == 0) {
        pattern->rows = 64;  // a pattern IT stores as nothing: 64 empty rows
        return true;
    }
    const uint8_t* h = at(r, offset, PATTERN_HEADER_BYTES);
    if (h == nullptr) {
        return fail(SONG_LOAD_TRUNCATED);
    }
    const size_t length = le16(h);
    int32_t rows = le16(h + 2);
    rows = rows < 1 ? 1 : (rows > MAX_ROWS ? MAX_ROWS : rows);
    pattern->rows = rows;
    const size_t start = offset + PATTERN_HEADER_BYTES;
    const size_t end = start + length > r.size ? r.size : start + length;
    if (end <= start) {
        return true;
    }
    const size_t cell_bytes = static_cast<size_t>(rows) * static_cast<size_t>(channels) * sizeof(Note);
    if (!take(&budget->patterns_left, cell_bytes)) {
        return fail(SONG_LOAD_TOO_LARGE);
    }
    pattern->notes = static_cast<Note*>(song_alloc(cell_bytes, 1));
    if (pattern->notes == nullptr) {
        return fail(SONG_LOAD_OUT_OF_MEMORY);
    }
    pattern->stored_rows = rows;
    uint8_t masks[IT_MAX_CHANNELS] = {};
    Note last[IT_MAX_CHANNELS] = {};
    uint8_t last_volume[IT_MAX_CHANNELS] = {};
    size_t q = start;
    int32_t row = 0;
    while (q < end && row < rows) {
        const uint8_t cv = r.bytes[q++];
        if (cv == 0) {
            ++row;
            continue;
        }
        const int32_t c = (cv - 1) & 63;
        if (cv & 128) {
            if (q >= end) {
                break;
            }
            masks[c] = r.bytes[q++];
        }
        const uint8_t m = masks[c];
        const size_t needed = (m & 1 ? 1 : 0) + (m & 2 ? 1 : 0) + (m & 4 ? 1 : 0) + (m & 8 ? 2 : 0);
        if (needed > end - q) {
            break;
        }
        Note cell = {};
        if (m & 1) {
            last[c].note = note_cell(r.bytes[q++]);
        }
        if (m & 2) {
            last[c].instrument = r.bytes[q++];
        }
        if (m & 4) {
            last_volume[c] = volume_cell(r.bytes[q++]);
        }
        if (m & 8) {
            last[c].effect = r.bytes[q++];
            last[c].param = r.bytes[q++];
        }
        if (m & (1 | 16)) {
            cell.note = last[c].note;
        }
        if (m & (2 | 32)) {
            cell.instrument = last[c].instrument;
        }
        if (m & (4 | 64)) {
            cell.volume = last_volume[c];
        }
        if (m & (8 | 128)) {
            cell.effect = last[c].effect;
            cell.param = last[c].param;
        }
        if (c < channels) {
            pattern->notes[static_cast<size_t>(row) * static_cast<size_t>(channels) + static_cast<size_t>(c)] = cell;
        }
    }
    return true;
}

// Appends text to the NUL-terminated name, within its 21 bytes.
void append(char* name, const char* text)
{
    size_t n = std::strlen(name);
    while (*text != '\0' && n < 20) {
        name[n++] = *text++;
    }
    name[n] = '\0';
}

// Appends count hexadecimal digits of value (upper case where upper).
void append_hex(char* name, uint32_t value, int32_t count, bool upper)
{
    char digits[9] = {};
    for (int32_t k = count - 1; k >= 0; --k, value >>= 4) {
        const uint32_t d = value & 15;
        digits[k] = static_cast<char>(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
    }
    append(name, digits);
}

// A tracker name from the header's Cwt/v (its version digits are hexadecimal).
void name_tracker(Song* song, uint16_t cwt)
{
    char* name = song->tracker_name;
    name[0] = '\0';
    switch (cwt >> 12) {
    case 0:
        append(name, "Impulse Tracker ");
        append_hex(name, (cwt >> 8) & 15, 1, false);
        append(name, ".");
        append_hex(name, cwt & 255, 2, false);
        break;
    case 1:
        append(name, "Schism Tracker");
        break;
    case 5:
        append(name, "OpenMPT ");
        append_hex(name, (cwt >> 8) & 15, 1, true);
        append(name, ".");
        append_hex(name, cwt & 255, 2, true);
        break;
    default:
        append(name, "unknown (");
        append_hex(name, cwt, 4, true);
        append(name, ")");
        break;
    }
}

}  // namespace

const ItModule* it_module(const Song* song)
{
    return song != nullptr && song->format == FORMAT_IT ? static_cast<const ItModule*>(song->format_record)
                                                              : nullptr;
}

bool probe_it(const uint8_t* bytes, size_t size)
{
    return size >= 4 && std::memcmp(bytes, "IMPM", 4) == 0;
}

bool it_decompress(int16_t* out, uint32_t length, const uint8_t* src, size_t size, bool sixteen_bit, bool it215)
{
    const uint32_t block_frames = sixteen_bit ? 0x4000 : 0x8000;
    const int32_t top_width = sixteen_bit ? 17 : 9;
    const int32_t sample_bits = sixteen_bit ? 16 : 8;
    const int32_t change_bits = sixteen_bit ? 4 : 3;
    size_t q = 0;
    uint32_t done = 0;
    while (done < length) {
        if (size - q < 2) {
            return false;
        }
        const size_t block_bytes = le16(src + q);
        q += 2;
        BitReader b = {src + q, block_bytes > size - q ? size - q : block_bytes, 0, false};
        q += b.size;
        const uint32_t frames = length - done < block_frames ? length - done : block_frames;
        int32_t width = top_width;
        uint32_t d1 = 0;  // the sums wrap; only their low sample bits count
        uint32_t d2 = 0;
        uint32_t k = 0;
        while (k < frames) {
            uint32_t value = read_bits(&b, width);
            if (b.short_read) {
                return false;
            }
            if (width < 7) {
                if (value == 1u << (width - 1)) {
                    const int32_t w = static_cast<int32_t>(read_bits(&b, change_bits)) + 1;
                    width = w < width ? w : w + 1;
                    continue;
                }
            } else if (width < top_width) {
                const uint32_t border = ((sixteen_bit ? 0xFFFFu : 0xFFu) >> (top_width - width)) - (sixteen_bit ? 8 : 4);
                if (value > border && value <= border + (sixteen_bit ? 16 : 8)) {
                    const int32_t w = static_cast<int32_t>(value - border);
                    width = w < width ? w : w + 1;
                    continue;
                }
            } else if (width == top_width) {
                if (value & (1u << sample_bits)) {
                    width = static_cast<int32_t>((value + 1) & 255);
                    if (width < 1 || width > top_width) {
                        return false;  // a width IT never writes
                    }
                    continue;
                }
            } else {
                return false;
            }
            // The value's low width bits (all sample bits at the top width), sign-extended.
            const int32_t bits = width < sample_bits ? width : sample_bits;
            const int32_t shift = 32 - bits;
            const int32_t v = static_cast<int32_t>(value << shift) >> shift;
            d1 += static_cast<uint32_t>(v);
            d2 += d1;
            const uint32_t s = it215 ? d2 : d1;
            out[done + k] = sixteen_bit ? static_cast<int16_t>(static_cast<uint16_t>(s))
                                        : static_cast<int16_t>(static_cast<int8_t>(static_cast<uint8_t>(s)) * 256);
            ++k;
        }
        done += frames;
    }
    return true;
}

namespace {

// Loads an IT module from its bytes into the song; false with the reason in *error on failure
// (free_song then releases whatever was taken).
bool load_it(Song* song, const uint8_t* bytes, size_t size, SongLoadError* error)
{
    SongLoadError ignored = SONG_LOAD_OK;
    error_out = error != nullptr ? error : &ignored;
    *error_out = SONG_LOAD_OK;
    const Reader r = {bytes, size};
    const uint8_t* h = at(r, 0, HEADER_BYTES);
    if (!probe_it(bytes, size)) {
        return fail(SONG_LOAD_NOT_XM);
    }
    if (h == nullptr) {
        return fail(SONG_LOAD_TRUNCATED);
    }
    ItModule* it = static_cast<ItModule*>(song_alloc(1, sizeof(ItModule)));
    if (it == nullptr) {
        return fail(SONG_LOAD_OUT_OF_MEMORY);
    }
    song->format = FORMAT_IT;
    song->format_record = it;
    song->release_format_record = release_it;

    const int32_t order_count = le16(h + 32);
    int32_t instrument_count = le16(h + 34);
    int32_t sample_count = le16(h + 36);
    int32_t pattern_count = le16(h + 38);
    it->created_with = le16(h + 40);
    it->compatible_with = le16(h + 42);
    it->flags = le16(h + 44);
    it->special = le16(h + 46);
    song->default_global_volume = h[48] > 128 ? 128 : h[48];
    it->mix_volume = h[49] > 128 ? 128 : h[49];
    song->default_speed = h[50] == 0 ? 6 : h[50];
    song->default_bpm = h[51] == 0 ? 125 : h[51];
    it->separation = h[52] > 128 ? 128 : h[52];
    std::memcpy(it->channel_pan, h + 64, IT_MAX_CHANNELS);
    for (int32_t c = 0; c < IT_MAX_CHANNELS; ++c) {
        it->channel_volume[c] = h[128 + c] > 64 ? 64 : h[128 + c];
    }
    song->flags = (it->flags & IT_LINEAR_SLIDES) ? SONG_LINEAR_FREQUENCY : 0;
    name_tracker(song, it->created_with);
    if (instrument_count > IT_MAX_INSTRUMENTS || sample_count > IT_MAX_SAMPLES) {
        return fail(instrument_count > IT_MAX_INSTRUMENTS ? SONG_LOAD_TOO_MANY_INSTRUMENTS : SONG_LOAD_TOO_MANY_SAMPLES);
    }
    if (pattern_count > MAX_PATTERNS) {
        return fail(SONG_LOAD_TOO_MANY_PATTERNS);
    }

    size_t q = HEADER_BYTES;
    const uint8_t* orders = at(r, q, static_cast<size_t>(order_count));
    if (orders == nullptr) {
        return fail(SONG_LOAD_TRUNCATED);
    }
    const int32_t kept_orders = order_count > MAX_ORDERS ? MAX_ORDERS : order_count;
    std::memcpy(song->orders, orders, static_cast<size_t>(kept_orders));
    song->song_length = static_cast<int16_t>(kept_orders);
    q += static_cast<size_t>(order_count);
    const uint8_t* offsets = at(r, q, 4 * static_cast<size_t>(instrument_count + sample_count + pattern_count));
    if (offsets == nullptr) {
        return fail(SONG_LOAD_TRUNCATED);
    }
    Budget budget = {SAMPLE_BUDGET_BASE + SAMPLE_BUDGET_PER_BYTE * size, PATTERN_BUDGET_BASE + PATTERN_BUDGET_PER_BYTE * size};

    it->instruments = static_cast<ItInstrument*>(
        song_alloc(static_cast<size_t>(instrument_count), sizeof(ItInstrument)));
    it->samples = static_cast<ItSample*>(song_alloc(static_cast<size_t>(sample_count), sizeof(ItSample)));
    if (it->instruments == nullptr || it->samples == nullptr) {
        return fail(SONG_LOAD_OUT_OF_MEMORY);
    }
    it->num_instruments = instrument_count;
    for (int32_t i = 0; i < instrument_count; ++i) {
        ItInstrument* in = &it->instruments[i];
        const uint8_t* p = at(r, le32(offsets + 4 * i), INSTRUMENT_BYTES);
        if (p == nullptr) {
            return fail(SONG_LOAD_TRUNCATED);
        }
        if (std::memcmp(p, "IMPI", 4) != 0) {
            // Not an instrument: it plays nothing.
            in->global_volume = 128;
            in->default_pan = 128;
            continue;
        }
        if (it->compatible_with < 0x200) {
            read_old_instrument(in, p);
        } else {
            read_instrument(in, p);
        }
    }
    it->num_samples = sample_count;
    for (int32_t i = 0; i < sample_count; ++i) {
        if (!read_sample(&it->samples[i], r, le32(offsets + 4 * (instrument_count + i)), &budget, it->created_with)) {
            return false;
        }
    }

    uint32_t pattern_offsets[MAX_PATTERNS] = {};
    for (int32_t i = 0; i < pattern_count; ++i) {
        pattern_offsets[i] = le32(offsets + 4 * (instrument_count + sample_count + i));
    }
    const int32_t highest = highest_channel(r, pattern_offsets, pattern_count);
    song->num_channels = static_cast<int16_t>(highest < 0 ? 1 : highest + 1);
    song->patterns_used = 0;
    for (int32_t i = 0; i < song->song_length; ++i) {
        if (song->orders[i] < 254 && song->orders[i] >= song->patterns_used) {
            song->patterns_used = song->orders[i] + 1;
        }
    }
    song->num_pattern_slots = pattern_count > song->patterns_used ? pattern_count : song->patterns_used;
    song->patterns = static_cast<Pattern*>(song_alloc(static_cast<size_t>(song->num_pattern_slots), sizeof(Pattern)));
    if (song->patterns == nullptr) {
        return fail(SONG_LOAD_OUT_OF_MEMORY);
    }
    for (int32_t i = 0; i < song->num_pattern_slots; ++i) {
        if (!read_pattern(song, &song->patterns[i], r, i < pattern_count ? pattern_offsets[i] : 0, &budget)) {
            return false;
        }
    }
    return true;
}

bool probe_it_bytes(const uint8_t* bytes, int32_t size)
{
    return size > 0 && probe_it(bytes, static_cast<size_t>(size));
}

bool load_it_stream(Song* song, MemoryStream* stream, SongLoadError* error)
{
    return load_it(song, stream->data, static_cast<size_t>(stream->size < 0 ? 0 : stream->size), error);
}

}  // namespace

extern const SongLoader LOADER_IT = {"IT", FORMAT_IT, probe_it_bytes, load_it_stream};
