// xm_builder.cpp -- writes XM module bytes for the tests and loads bytes through the memory stream.
#include "support/xm_builder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "music/song.h"
#include "music/load.h"
#include "music/playback.h"

namespace {

// Turns plain records into XM bytes by appending little-endian fields to one growing vector, and
// serves byte buffers back through file-like callbacks. build_xm writes the header, then the
// patterns, then the instruments; counts and sizes follow from the records unless a record
// overrides them, so that a test can store fields that disagree with the data. use_memory_module
// keeps a single current module in file-level state, which all streams share, while each stream
// holds only its own position. Serving a new module therefore replaces the bytes under a stream
// still open.
void put8(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
}

void put16(std::vector<uint8_t>& out, uint32_t value)
{
    put8(out, value);
    put8(out, value >> 8);
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    put16(out, value);
    put16(out, value >> 16);
}

void put_text(std::vector<uint8_t>& out, const std::string& text, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        put8(out, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    }
}

// Packs one cell: the five bytes as they are when all are present, else a mask byte and the
// present ones.
void pack_cell(std::vector<uint8_t>& out, const XmCell& cell)
{
    const uint8_t fields[5] = {cell.note, cell.instrument, cell.volume, cell.effect, cell.param};
    uint8_t mask = 0;
    for (int i = 0; i < 5; ++i) {
        if (fields[i] != 0) {
            mask |= static_cast<uint8_t>(1 << i);
        }
    }
    // The unpacked form has no mask byte, so its first byte must keep bit 7 clear or it would read
    // as a mask. Note 97 with instrument 1 and nothing else gives mask 0x03 and the bytes 83 61
    // 01; an empty cell is the single byte 80.
    if (mask == 0x1F && cell.note < 0x80) {
        out.insert(out.end(), fields, fields + 5);
        return;
    }
    put8(out, 0x80 | mask);
    for (int i = 0; i < 5; ++i) {
        if (fields[i] != 0) {
            put8(out, fields[i]);
        }
    }
}

void put_pattern(std::vector<uint8_t>& out, const XmPattern& pattern, int channels)
{
    std::vector<uint8_t> data = pattern.packed;
    if (data.empty()) {
        const size_t cells = static_cast<size_t>(pattern.rows) * channels;
        for (size_t i = 0; i < cells; ++i) {
            pack_cell(data, i < pattern.cells.size() ? pattern.cells[i] : XmCell{});
        }
    }
    // A given packed_size changes only the stored field: the data still goes out whole, unless the
    // size is 0, when none is written.
    const int32_t size = pattern.packed_size >= 0 ? pattern.packed_size : static_cast<int32_t>(data.size());
    // The header is written as these 9 bytes (4 + 1 + 2 + 2), whatever header_length claims.
    put32(out, pattern.header_length);
    put8(out, 0);
    put16(out, pattern.rows);
    put16(out, static_cast<uint32_t>(size));
    if (size > 0) {
        out.insert(out.end(), data.begin(), data.end());
    }
}

void put_points(std::vector<uint8_t>& out, const XmPoint (&points)[12])
{
    for (const XmPoint& point : points) {
        put16(out, point.x);
        put16(out, point.y);
    }
}

uint32_t stored_length(const XmSample& sample)
{
    return sample.length >= 0 ? static_cast<uint32_t>(sample.length) : static_cast<uint32_t>(sample.data.size());
}

void put_instrument(std::vector<uint8_t>& out, const XmInstrument& instrument)
{
    const int32_t count = instrument.num_samples >= 0 ? instrument.num_samples
                                                      : static_cast<int32_t>(instrument.samples.size());
    // 29 ends the header right after the sample count; 263 is the 241 bytes written below plus 22
    // zero bytes.
    const int64_t header_size = instrument.header_size >= 0 ? instrument.header_size
                                                            : (instrument.samples.empty() ? 29 : 263);
    std::vector<uint8_t> header;
    put32(header, static_cast<uint32_t>(header_size));
    put_text(header, "instrument", 22);
    put8(header, 0);
    put16(header, static_cast<uint32_t>(count));
    put32(header, 40);
    header.insert(header.end(), instrument.note_sample, instrument.note_sample + 96);
    put_points(header, instrument.volume_points);
    put_points(header, instrument.pan_points);
    const uint8_t settings[14] = {instrument.num_volume_points, instrument.num_pan_points,
                                  instrument.volume_sustain,    instrument.volume_loop_start,
                                  instrument.volume_loop_end,   instrument.pan_sustain,
                                  instrument.pan_loop_start,    instrument.pan_loop_end,
                                  instrument.volume_type,       instrument.pan_type,
                                  instrument.vibrato_type,      instrument.vibrato_sweep,
                                  instrument.vibrato_depth,     instrument.vibrato_rate};
    header.insert(header.end(), settings, settings + 14);
    put16(header, instrument.fadeout);
    // Cuts or pads the header to the size it states: with 29, the sample header size, the note
    // map, the envelopes and the settings fall away.
    header.resize(static_cast<size_t>(header_size), 0);
    out.insert(out.end(), header.begin(), header.end());

    // The headers of all samples come first and their data after them in the same order, as the XM
    // format lays them out.
    for (const XmSample& sample : instrument.samples) {
        put32(out, stored_length(sample));
        put32(out, sample.loop_start);
        put32(out, sample.loop_length);
        put8(out, sample.volume);
        put8(out, static_cast<uint8_t>(sample.finetune));
        put8(out, sample.type);
        put8(out, sample.pan);
        put8(out, static_cast<uint8_t>(sample.relative_note));
        put8(out, 0);
        put_text(out, "sample", 22);
    }
    for (const XmSample& sample : instrument.samples) {
        out.insert(out.end(), sample.data.begin(), sample.data.end());
    }
}

// The bytes of the last load, in a buffer of exactly their size, and how it went.
std::unique_ptr<uint8_t[]> module_bytes;
SongLoadError last_error = SONG_LOAD_OK;
int32_t last_short_reads = 0;

}  // namespace

std::vector<uint8_t> build_xm(const XmModule& module)
{
    std::vector<uint8_t> out;
    put_text(out, module.id, 17);
    put_text(out, module.name, 20);
    put8(out, 0x1A);
    put_text(out, module.tracker, 20);
    put16(out, module.version);
    put32(out, module.header_size);
    put16(out, module.song_length);
    put16(out, module.restart_position);
    put16(out, module.num_channels);
    put16(out, static_cast<uint32_t>(module.num_patterns >= 0 ? module.num_patterns : module.patterns.size()));
    put16(out, static_cast<uint32_t>(module.num_instruments >= 0 ? module.num_instruments
                                                                 : module.instruments.size()));
    put16(out, module.flags);
    put16(out, module.default_speed);
    put16(out, module.default_bpm);
    out.insert(out.end(), module.orders, module.orders + 256);
    // header_size counts from its own field at offset 60, after 17 + 20 + 1 + 20 + 2 bytes. The
    // default 276 is 4 + 8 x 2 + 256, so nothing is added or cut and the patterns begin at byte
    // 336; a smaller value cuts into the order table.
    out.resize(60 + static_cast<size_t>(module.header_size), 0);
    for (const XmPattern& pattern : module.patterns) {
        put_pattern(out, pattern, module.num_channels);
    }
    for (const XmInstrument& instrument : module.instruments) {
        put_instrument(out, instrument);
    }
    return out;
}

std::vector<uint8_t> xm_delta_8(const std::vector<int8_t>& values)
{
    std::vector<uint8_t> out;
    uint8_t previous = 0;
    // Differences wrap modulo 256, so a running 8-bit sum gets each value back: 10, -5 is stored
    // as 0A F1.
    for (int8_t value : values) {
        put8(out, static_cast<uint8_t>(value) - previous);
        previous = static_cast<uint8_t>(value);
    }
    return out;
}

std::vector<uint8_t> xm_delta_16(const std::vector<int16_t>& values)
{
    std::vector<uint8_t> out;
    uint16_t previous = 0;
    for (int16_t value : values) {
        put16(out, static_cast<uint16_t>(static_cast<uint16_t>(value) - previous));
        previous = static_cast<uint16_t>(value);
    }
    return out;
}

Song* load_memory_module(const std::vector<uint8_t>& bytes)
{
    module_bytes = std::make_unique<uint8_t[]>(bytes.empty() ? 1 : bytes.size());
    std::copy(bytes.begin(), bytes.end(), module_bytes.get());
    MemoryStream stream = memory_stream(module_bytes.get(), static_cast<int32_t>(bytes.size()));
    Song* song = load_song_stream(&stream, &last_error);
    last_short_reads = stream.short_reads;
    if (song != nullptr) {
        song_use_playback(song, &PLAYBACK_INTRO);
    }
    return song;
}

SongLoadError memory_load_error()
{
    return last_error;
}

int32_t memory_load_short_reads()
{
    return last_short_reads;
}

std::vector<uint8_t> read_file_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // A stream that failed to open yields no characters, which gives the empty result.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> corpus_modules(const char* folder, const char* extension)
{
    const char* root = std::getenv("INTRO_CORPUS_DIR");
    const std::filesystem::path dir = std::filesystem::path(root && *root ? root : INTRO_CORPUS_DIR) / folder;
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (entry.path().extension() == extension) {
            paths.push_back(entry.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}
