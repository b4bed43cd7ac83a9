// load_xm.cpp -- the XM loader: header, patterns, instruments and samples into the song model.
#include <cstring>

#include "music/load.h"

static const char XM_ID[] = "Extended Module: ";  // compared without its terminating 0
static constexpr int32_t XM_ID_LENGTH = 17;
static constexpr int32_t ORDER_ENTRIES = 256;
static constexpr int32_t NOTE_SLOTS = 96;

// The module's bytes and why the load failed.
struct XmReader {
    MemoryStream* stream;
    SongLoadError error;
};

static bool fail(XmReader* in, SongLoadError error)
{
    in->error = error;
    return false;
}

static uint16_t le16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

static uint32_t le32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(le16(bytes)) | static_cast<uint32_t>(le16(bytes + 2)) << 16;
}

// Reads exactly length bytes; a short read means the module ends early.
static bool read_exact(XmReader* in, void* destination, int32_t length)
{
    return stream_read(in->stream, destination, length) == length;
}

// True when at least count bytes are left after the current position; the position is kept.
static bool bytes_left(XmReader* in, uint32_t count)
{
    const int32_t here = stream_tell(in->stream);
    if (count > static_cast<uint32_t>(INT32_MAX - here)) {
        return false;
    }
    stream_seek(in->stream, static_cast<int32_t>(count), 1);
    const int32_t there = stream_tell(in->stream);
    stream_seek(in->stream, here, 0);
    return there - here == static_cast<int32_t>(count);
}

// An absolute seek to base + offset, kept within the 32-bit positions a stream has.
static void seek_to(XmReader* in, int64_t base, int64_t offset)
{
    int64_t position = base + offset;
    if (position > INT32_MAX) {
        position = INT32_MAX;
    }
    if (position < 0) {
        position = 0;
    }
    stream_seek(in->stream, static_cast<int32_t>(position), 0);
}

static uint8_t clamp_index(uint8_t index, uint8_t points)
{
    if (points == 0) {
        return 0;
    }
    return index < points ? index : static_cast<uint8_t>(points - 1);
}

// Unpacks up to cells cells from the bytes packed bytes of pattern data into notes; data that ends
// early on a cell boundary leaves the remaining cells empty.
static bool unpack_cells(XmReader* in, Note* notes, int32_t cells, int32_t bytes)
{
    for (int32_t i = 0; i < cells && bytes > 0; ++i) {
        uint8_t fields[5] = {};
        uint8_t first = 0;
        if (!read_exact(in, &first, 1)) {
            return false;
        }
        bytes -= 1;
        if (first & 0x80) {
            for (int f = 0; f < 5; ++f) {
                if ((first & (1 << f)) && !read_exact(in, &fields[f], 1)) {
                    return false;
                }
                bytes -= (first >> f) & 1;
            }
        } else {
            fields[0] = first;
            if (!read_exact(in, &fields[1], 4)) {
                return false;
            }
            bytes -= 4;
        }
        Note& note = notes[i];
        note.note = fields[0];
        note.instrument = fields[1];
        note.volume = fields[2];
        note.effect = fields[3];
        note.param = fields[4];
        if (note.note == 97) {
            note.note = NOTE_KEY_OFF;
        } else if (note.note > 97 && note.note != NOTE_KEY_OFF) {
            note.note = 0;
        }
        if (note.instrument > 128) {
            note.instrument = 0;
        }
    }
    return true;
}

// A pattern that stores cells reads at least one byte for each, so the cells it may allocate are
// bounded by the bytes the module holds; patterns of empty cells allocate none.
static bool read_patterns(Song* song, XmReader* in, int32_t pattern_count)
{
    const int32_t channels = song->num_channels;
    for (int32_t p = 0; p < pattern_count; ++p) {
        uint8_t header[9];
        if (!read_exact(in, header, 9)) {
            return fail(in, SONG_LOAD_TRUNCATED);
        }
        Pattern& pattern = song->patterns[p];
        pattern.rows = le16(header + 5);
        const uint16_t packed_size = le16(header + 7);
        const int32_t cells = channels * pattern.rows;
        // A header longer than its nine known bytes is skipped whole; the data is read within its
        // stored size, and whatever the cells leave of it is skipped.
        const uint32_t header_length = le32(header);
        if (header_length > 9 && header_length < 0x10000) {
            stream_seek(in->stream, stream_tell(in->stream) + static_cast<int32_t>(header_length - 9), 0);
        }
        const int32_t data_start = stream_tell(in->stream);
        if (packed_size == 0 || cells == 0) {
            stream_seek(in->stream, data_start + packed_size, 0);
            continue;
        }
        if (!bytes_left(in, static_cast<uint32_t>(cells))) {
            return fail(in, SONG_LOAD_TRUNCATED);
        }
        // Every cell takes at least one of the pattern's own bytes, so only the rows those bytes
        // can reach are stored (the rest are empty): what is allocated follows the bytes this
        // pattern really holds, however many headers point at the same ones.
        const int32_t reachable_rows = (packed_size + channels - 1) / channels;
        pattern.stored_rows = pattern.rows < reachable_rows ? pattern.rows : reachable_rows;
        const int32_t stored_cells = pattern.stored_rows * channels;
        pattern.notes = static_cast<Note*>(song_alloc(static_cast<size_t>(stored_cells), sizeof(Note)));
        if (!pattern.notes) {
            return fail(in, SONG_LOAD_OUT_OF_MEMORY);
        }
        if (!unpack_cells(in, pattern.notes, stored_cells, packed_size)) {
            return fail(in, SONG_LOAD_TRUNCATED);
        }
        if (stream_tell(in->stream) != data_start + packed_size) {
            stream_seek(in->stream, data_start + packed_size, 0);
        }
    }
    for (int32_t p = pattern_count; p < song->patterns_used; ++p) {
        song->patterns[p].rows = 64;
    }
    return true;
}

// The 40-byte sample header into a new sample, with lengths in frames and the loop inside the sample.
static bool read_sample_header(XmReader* in, Sample** slot)
{
    uint8_t header[40];
    if (!read_exact(in, header, 40)) {
        return fail(in, SONG_LOAD_TRUNCATED);
    }
    Sample* sample = static_cast<Sample*>(song_alloc(1, sizeof(Sample)));
    if (!sample) {
        return fail(in, SONG_LOAD_OUT_OF_MEMORY);
    }
    *slot = sample;
    sample->length = le32(header);
    sample->loop_start = le32(header + 4);
    sample->loop_length = le32(header + 8);
    sample->volume = header[12];
    sample->finetune = static_cast<int8_t>(header[13]);
    const uint8_t type = header[14];
    sample->loop_mode = LOOP_NONE;
    sample->bits = 8;
    if (type & 1) {
        sample->loop_mode = LOOP_FORWARD;
    }
    if (type & 2) {
        sample->loop_mode = LOOP_PINGPONG;
    }
    if (type & 0x10) {
        sample->bits = 16;
    }
    if (sample->loop_mode == LOOP_NONE) {
        sample->loop_start = 0;
        sample->loop_length = sample->length;
    }
    if (sample->bits == 16) {
        sample->length /= 2;
        sample->loop_start /= 2;
        sample->loop_length /= 2;
    }
    // A loop reaching past the sample is cut at its end, so the guard frame stays in the buffer.
    if (sample->loop_start > sample->length) {
        sample->loop_start = sample->length;
    }
    if (sample->loop_length > sample->length - sample->loop_start) {
        sample->loop_length = sample->length - sample->loop_start;
    }
    if (sample->loop_length == 0) {
        sample->loop_start = 0;
        sample->loop_length = sample->length;
        sample->loop_mode = LOOP_NONE;
    }
    sample->pan = header[15];
    sample->relative_note = static_cast<int8_t>(header[16]);
    return true;
}

// Reads a sample's stored bytes, widens them to 16-bit frames, undoes the delta coding and writes
// the guard frame after the loop.
static bool read_sample_data(XmReader* in, Sample* sample)
{
    const uint32_t byte_count = static_cast<uint32_t>(static_cast<uint64_t>(sample->length) * sample->bits / 8);
    if (!bytes_left(in, byte_count)) {
        return fail(in, SONG_LOAD_TRUNCATED);
    }
    const size_t buffer_size = static_cast<size_t>(sample->length) * 2 + 16;
    uint8_t* buffer = static_cast<uint8_t*>(song_alloc(buffer_size, 1));
    if (!buffer) {
        return fail(in, SONG_LOAD_OUT_OF_MEMORY);
    }
    sample->data = reinterpret_cast<int16_t*>(buffer);
    if (!read_exact(in, buffer, static_cast<int32_t>(byte_count))) {
        return fail(in, SONG_LOAD_TRUNCATED);
    }
    // Widen in place from the end, so that no byte is overwritten before it is read.
    for (uint32_t k = sample->length; k-- > 0;) {
        const uint16_t value = sample->bits == 8 ? static_cast<uint16_t>(buffer[k] << 8)
                                                 : le16(buffer + 2 * static_cast<size_t>(k));
        sample->data[k] = static_cast<int16_t>(value);
    }
    sample->bits = 16;
    uint16_t sum = 0;
    for (uint32_t k = 0; k < sample->length; ++k) {
        sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(sample->data[k]));
        sample->data[k] = static_cast<int16_t>(sum);
    }
    const uint32_t end = sample->loop_start + sample->loop_length;
    if (sample->loop_mode == LOOP_PINGPONG) {
        sample->data[end] = sample->data[end - 1];
    } else if (sample->loop_mode == LOOP_FORWARD) {
        sample->data[end] = sample->data[sample->loop_start];
    }
    return true;
}

// The instrument's note map, envelopes and settings from their stored bytes.
static void decode_instrument(Instrument& instrument, const uint8_t* bytes)
{
    std::memcpy(instrument.note_sample, bytes, NOTE_SLOTS);
    for (int32_t p = 0; p < MAX_ENVELOPE_POINTS; ++p) {
        instrument.volume_points[p] = {le16(bytes + 96 + 4 * p), le16(bytes + 96 + 4 * p + 2)};
        instrument.pan_points[p] = {le16(bytes + 144 + 4 * p), le16(bytes + 144 + 4 * p + 2)};
    }
    const uint8_t* settings = bytes + 192;
    instrument.num_volume_points = settings[0];
    instrument.num_pan_points = settings[1];
    instrument.volume_sustain = settings[2];
    instrument.volume_loop_start = settings[3];
    instrument.volume_loop_end = settings[4];
    instrument.pan_sustain = settings[5];
    instrument.pan_loop_start = settings[6];
    instrument.pan_loop_end = settings[7];
    instrument.volume_type = settings[8];
    instrument.pan_type = settings[9];
    instrument.vibrato_type = settings[10];
    instrument.vibrato_sweep = settings[11];
    instrument.vibrato_depth = settings[12];
    instrument.vibrato_rate = settings[13];
    instrument.fadeout = static_cast<uint16_t>(le16(settings + 14) * 2);

    // Point counts and point indices stay within the stored points. A loop whose end lies outside
    // them is no loop: the envelope runs to its last point and finishes there.
    if (instrument.num_volume_points > MAX_ENVELOPE_POINTS) {
        instrument.num_volume_points = MAX_ENVELOPE_POINTS;
    }
    if (instrument.num_pan_points > MAX_ENVELOPE_POINTS) {
        instrument.num_pan_points = MAX_ENVELOPE_POINTS;
    }
    if (instrument.volume_loop_end >= instrument.num_volume_points) {
        instrument.volume_type &= static_cast<uint8_t>(~ENV_LOOP);
    }
    if (instrument.pan_loop_end >= instrument.num_pan_points) {
        instrument.pan_type &= static_cast<uint8_t>(~ENV_LOOP);
    }
    instrument.stored_volume_type = instrument.volume_type;
    instrument.stored_pan_type = instrument.pan_type;
    instrument.volume_sustain = clamp_index(instrument.volume_sustain, instrument.num_volume_points);
    instrument.volume_loop_start = clamp_index(instrument.volume_loop_start, instrument.num_volume_points);
    instrument.volume_loop_end = clamp_index(instrument.volume_loop_end, instrument.num_volume_points);
    instrument.pan_sustain = clamp_index(instrument.pan_sustain, instrument.num_pan_points);
    instrument.pan_loop_start = clamp_index(instrument.pan_loop_start, instrument.num_pan_points);
    instrument.pan_loop_end = clamp_index(instrument.pan_loop_end, instrument.num_pan_points);
    if (instrument.num_volume_points < 2) {
        instrument.volume_type = 0;
    }
    if (instrument.num_pan_points < 2) {
        instrument.pan_type = 0;
    }
}

static bool read_instrument(XmReader* in, Instrument& instrument)
{
    const int32_t start = stream_tell(in->stream);
    uint8_t head[29];
    if (!read_exact(in, head, 29)) {
        return fail(in, SONG_LOAD_TRUNCATED);
    }
    // Unsigned: the sample headers (or the next instrument) never lie before this instrument, so no
    // instrument reads an earlier one's samples again.
    const uint32_t header_size = le32(head);
    const uint16_t count = le16(head + 27);
    if (count > MAX_INSTRUMENT_SAMPLES) {
        return fail(in, SONG_LOAD_TOO_MANY_SAMPLES);
    }
    instrument.num_samples = count;
    for (int32_t j = count; j < MAX_INSTRUMENT_SAMPLES; ++j) {
        instrument.samples[j] = &empty_sample;
    }
    if (count == 0) {
        seek_to(in, start, header_size);
        return true;
    }
    // Sample header size (not honoured), note map, envelopes and settings.
    uint8_t body[4 + 96 + 48 + 48 + 16];
    if (!read_exact(in, body, sizeof(body))) {
        return fail(in, SONG_LOAD_TRUNCATED);
    }
    decode_instrument(instrument, body + 4);
    seek_to(in, start, header_size);
    for (int32_t j = 0; j < count; ++j) {
        if (!read_sample_header(in, &instrument.samples[j])) {
            return false;
        }
    }
    for (int32_t j = 0; j < count; ++j) {
        if (instrument.samples[j]->length > 0 && !read_sample_data(in, instrument.samples[j])) {
            return false;
        }
    }
    return true;
}

// The whole module into the song; true on success.
static bool parse_xm(Song* song, XmReader* in)
{
    if (stream_tell(in->stream) + XM_ID_LENGTH > in->stream->size) {
        return fail(in, SONG_LOAD_TRUNCATED);
    }
    song->default_global_volume = 64;

    uint8_t header[4 + 6 + 2 + 264];
    stream_seek(in->stream, 60, 0);
    if (!read_exact(in, header, sizeof(header))) {
        return fail(in, SONG_LOAD_TRUNCATED);
    }
    const uint32_t header_size = le32(header);
    const uint16_t song_length = le16(header + 4);
    const uint16_t restart_position = le16(header + 6);
    const uint16_t channels = le16(header + 8);
    const int32_t pattern_count = le16(header + 10);
    const uint16_t instrument_count = le16(header + 12);
    if (channels > MAX_CHANNELS) {
        return fail(in, SONG_LOAD_TOO_MANY_CHANNELS);
    }
    if (pattern_count > MAX_PATTERNS) {
        return fail(in, SONG_LOAD_TOO_MANY_PATTERNS);
    }
    if (instrument_count > MAX_INSTRUMENTS) {
        return fail(in, SONG_LOAD_TOO_MANY_INSTRUMENTS);
    }
    // The order table holds 256 entries; a restart beyond the song plays from its start.
    song->song_length = static_cast<int16_t>(song_length > ORDER_ENTRIES ? ORDER_ENTRIES : song_length);
    song->restart_position = static_cast<int16_t>(restart_position >= song->song_length ? 0 : restart_position);
    song->num_channels = static_cast<int16_t>(channels);
    song->num_instruments = static_cast<int16_t>(instrument_count);
    song->flags = le16(header + 14);
    song->default_speed = static_cast<int16_t>(le16(header + 16));
    song->default_bpm = static_cast<int16_t>(le16(header + 18));
    std::memcpy(song->orders, header + 20, ORDER_ENTRIES);
    stream_seek(in->stream, 38, 0);
    if (!read_exact(in, song->tracker_name, 20)) {
        return fail(in, SONG_LOAD_TRUNCATED);
    }
    song->tracker_name[20] = '\0';

    seek_to(in, 60, header_size);
    song->patterns_used = 0;
    for (int32_t i = 0; i < song->song_length; ++i) {
        if (song->orders[i] >= song->patterns_used) {
            song->patterns_used = song->orders[i] + 1;
        }
    }
    song->num_pattern_slots = pattern_count > song->patterns_used ? pattern_count : song->patterns_used;
    song->patterns = static_cast<Pattern*>(song_alloc(static_cast<size_t>(song->num_pattern_slots), sizeof(Pattern)));
    if (!song->patterns) {
        return fail(in, SONG_LOAD_OUT_OF_MEMORY);
    }
    if (!read_patterns(song, in, pattern_count)) {
        return false;
    }

    if (song->num_instruments <= 0) {
        return true;
    }
    song->instruments = static_cast<Instrument*>(
        song_alloc(static_cast<size_t>(song->num_instruments), sizeof(Instrument)));
    if (!song->instruments) {
        return fail(in, SONG_LOAD_OUT_OF_MEMORY);
    }
    for (int32_t i = 0; i < song->num_instruments; ++i) {
        if (!read_instrument(in, song->instruments[i])) {
            return false;
        }
    }
    return true;
}

// Bytes that begin like an XM module: as much of the identification text as there are bytes.
static bool probe_xm(const uint8_t* bytes, int32_t size)
{
    const int32_t compared = size < XM_ID_LENGTH ? size : XM_ID_LENGTH;
    return compared > 0 && std::memcmp(bytes, XM_ID, static_cast<size_t>(compared)) == 0;
}

static bool load_xm(Song* song, MemoryStream* stream, SongLoadError* error)
{
    XmReader in = {stream, SONG_LOAD_OK};
    const bool ok = parse_xm(song, &in);
    *error = in.error;
    return ok;
}

const SongLoader LOADER_XM = {"XM", FORMAT_XM, probe_xm, load_xm};
