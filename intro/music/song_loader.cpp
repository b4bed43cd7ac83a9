// song_loader.cpp -- the XM loader: header, patterns, instruments and samples into the song model,
// and the release of a song.
#include <cstdlib>
#include <cstring>

#include "music/audio_output.h"
#include "music/engine.h"
#include "music/it_song.h"
#include "music/playback.h"
#include "music/song.h"

// Turns a module's bytes into a heap-built Song and takes such a Song apart again. load_song
// allocates a zero-filled Song, opens the stream and hands both to parse_xm, which reads the
// header, then the patterns, then each instrument with its sample headers and sample data, in
// stream order. Every step reports trouble through fail, which stores the reason in the shared
// last_error and returns false up the chain. Nothing is undone where it fails: pointers and counts
// are stored so that free_song can release a half-filled song. All blocks go through song_alloc
// and song_release, whose function pair can be swapped.
Instrument empty_instrument = {};
Sample empty_sample = {};

static const char XM_ID[] = "Extended Module: ";  // compared without its terminating 0
// Equals the size of Song::orders; parse_xm copies this many bytes whatever the song length, and
// cuts the length to it.
static constexpr int32_t ORDER_ENTRIES = 256;
// Equals the size of Instrument::note_sample, the target of the copy in decode_instrument.
static constexpr int32_t NOTE_SLOTS = 96;

// alloc_fn and release_fn change only as a pair, since a block has to go back to the allocator it
// came from.
static SongAllocFn alloc_fn = std::calloc;
static SongReleaseFn release_fn = std::free;
// One value for the whole process, overwritten by each load, so it has to be read before the next
// load_song or parse_xm.
static SongLoadError last_error = SONG_LOAD_OK;

// Swap the pair only while no block is held: song_release uses the pair current at the time of the
// call, so a song loaded earlier would be handed to the wrong release function.
void set_song_memory(SongAllocFn alloc, SongReleaseFn release)
{
    if (alloc && release) {
        alloc_fn = alloc;
        release_fn = release;
    } else {
        alloc_fn = std::calloc;
        release_fn = std::free;
    }
}

// Zero-filled; an empty request still gets a block of its own, so that none always means failure.
void* song_alloc(size_t count, size_t size)
{
    // calloc may return null for a request of zero bytes. A module with no patterns and an empty
    // order list asks for 0 Pattern entries, and would otherwise look out of memory.
    return alloc_fn(count ? count : 1, size ? size : 1);
}

// Null is accepted here, so free_song can pass the notes of an empty pattern or the data of an
// empty sample, and a replacement release function never receives null.
void song_release(void* memory)
{
    if (memory) {
        release_fn(memory);
    }
}

SongLoadError song_load_error()
{
    return last_error;
}

const char* song_load_error_text(SongLoadError error)
{
    switch (error) {
    case SONG_LOAD_OK:
        return "loaded";
    case SONG_LOAD_CANNOT_OPEN:
        return "cannot be opened";
    case SONG_LOAD_NOT_XM:
        return "not an XM module";
    case SONG_LOAD_TRUNCATED:
        return "truncated module";
    case SONG_LOAD_TOO_MANY_CHANNELS:
        return "more channels than the player holds (at most 32)";
    case SONG_LOAD_TOO_MANY_SAMPLES:
        return "an instrument has more than 16 samples";
    case SONG_LOAD_OUT_OF_MEMORY:
        return "out of memory";
    case SONG_LOAD_TOO_MANY_PATTERNS:
        return "more patterns than an XM module holds (at most 256)";
    case SONG_LOAD_TOO_MANY_INSTRUMENTS:
        return "more instruments than an XM module holds (at most 128)";
    case SONG_LOAD_TOO_LARGE:
        return "its samples and patterns unpack to more than the player holds for a module of its size";
    }
    return "unknown error";
}

void set_song_load_error(SongLoadError error)
{
    last_error = error;
}

// Returns false so that a failing step can end with "return fail(...)". Callers further up return
// plain false and leave the first reason in place.
static bool fail(SongLoadError error)
{
    last_error = error;
    return false;
}

// Built byte by byte, so neither the alignment of the source nor the byte order of the machine
// matters: 0x34, 0x12 gives 0x1234.
static uint16_t le16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// The upper half is made unsigned before the shift; a value of 0x8000 or more shifted by 16 would
// not fit a signed int.
static uint32_t le32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(le16(bytes)) | static_cast<uint32_t>(le16(bytes + 2)) << 16;
}

// Reads exactly length bytes; a short read means the module ends early.
static bool read_exact(SongFile* file, void* destination, int32_t length)
{
    return song_file_read(destination, length, file) == length;
}

// True when at least count bytes are left after the current position; the position is kept.
static bool bytes_left(SongFile* file, uint32_t count)
{
    const int32_t here = song_file_tell(file);
    // Keeps here + count within int32_t, and makes the cast of count below lossless.
    if (count > static_cast<uint32_t>(INT32_MAX - here)) {
        return false;
    }
    song_file_seek(file, static_cast<int32_t>(count), 1);
    const int32_t there = song_file_tell(file);
    song_file_seek(file, here, 0);
    return there - here == static_cast<int32_t>(count);
}

// An absolute seek to base + offset, kept within the 32-bit positions a stream has.
static void seek_to(SongFile* file, int64_t base, int64_t offset)
{
    int64_t position = base + offset;
    if (position > INT32_MAX) {
        position = INT32_MAX;
    }
    if (position < 0) {
        position = 0;
    }
    song_file_seek(file, static_cast<int32_t>(position), 0);
}

// Brings an envelope point index into 0..points-1: index 20 of 12 points becomes 11. Zero points
// needs its own case, because points - 1 would wrap to 255 in a uint8_t.
static uint8_t clamp_index(uint8_t index, uint8_t points)
{
    if (points == 0) {
        return 0;
    }
    return index < points ? index : static_cast<uint8_t>(points - 1);
}

// Unpacks up to cells cells from the bytes packed bytes of pattern data into notes; data that ends
// early on a cell boundary leaves the remaining cells empty.
static bool unpack_cells(SongFile* file, Note* notes, int32_t cells, int32_t bytes)
{
    // Stops at whichever runs out first, cells or bytes. The last cell may take bytes below zero
    // when its fields run past the stored size; read_patterns then moves the stream back to the
    // end of the data.
    for (int32_t i = 0; i < cells && bytes > 0; ++i) {
        uint8_t fields[5] = {};
        uint8_t first = 0;
        if (!read_exact(file, &first, 1)) {
            return false;
        }
        bytes -= 1;
        // With the top bit set, bits 0 to 4 tell which of the five fields follow, in the order of
        // Note; the others stay 0. 0x83 is followed by note and instrument, three bytes in total,
        // and 0x80 alone is an empty cell. Without the top bit, the byte is itself the note and
        // the other four fields follow.
        if (first & 0x80) {
            for (int f = 0; f < 5; ++f) {
                if ((first & (1 << f)) && !read_exact(file, &fields[f], 1)) {
                    return false;
                }
                bytes -= (first >> f) & 1;
            }
        } else {
            fields[0] = first;
            if (!read_exact(file, &fields[1], 4)) {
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
        // The stored key off, 97, becomes 255. Values 98 to 254 are no notes and are emptied,
        // while a stored 255 passes as a key off. After this a note is 0, 1..96 or NOTE_KEY_OFF.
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
static bool read_patterns(Song* song, SongFile* file, int32_t pattern_count)
{
    const int32_t channels = song->num_channels;
    for (int32_t p = 0; p < pattern_count; ++p) {
        uint8_t header[9];
        if (!read_exact(file, header, 9)) {
            return fail(SONG_LOAD_TRUNCATED);
        }
        Pattern& pattern = song->patterns[p];
        pattern.rows = le16(header + 5);
        const uint16_t packed_size = le16(header + 7);
        // At most 32 x 65535 = 2097120, so the product fits an int32_t; parse_xm has checked the
        // channel count before.
        const int32_t cells = channels * pattern.rows;
        // A header longer than its nine known bytes is skipped whole; the data is read within its
        // stored size, and whatever the cells leave of it is skipped.
        const uint32_t header_length = le32(header);
        // A length of 9 or less, or of 0x10000 and above, is disregarded, and the data is taken to
        // start right after the nine bytes.
        if (header_length > 9 && header_length < 0x10000) {
            song_file_seek(file, song_file_tell(file) + static_cast<int32_t>(header_length - 9), 0);
        }
        const int32_t data_start = song_file_tell(file);
        // notes stays null from the zero-filled allocation while rows keeps its stored value, so
        // pattern_row still accepts the pattern's rows and answers with the shared empty row.
        if (packed_size == 0 || cells == 0) {
            song_file_seek(file, data_start + packed_size, 0);
            continue;
        }
        // Checked before allocating, against the rest of the module and not against packed_size:
        // 64 rows of 8 channels need 512 bytes left.
        if (!bytes_left(file, static_cast<uint32_t>(cells))) {
            return fail(SONG_LOAD_TRUNCATED);
        }
        pattern.notes = static_cast<Note*>(song_alloc(static_cast<size_t>(cells), sizeof(Note)));
        if (!pattern.notes) {
            return fail(SONG_LOAD_OUT_OF_MEMORY);
        }
        if (!unpack_cells(file, pattern.notes, cells, packed_size)) {
            return fail(SONG_LOAD_TRUNCATED);
        }
        // The cells may end before the stored size or run past it. Either way the next pattern
        // header is looked for exactly packed_size bytes after data_start.
        if (song_file_tell(file) != data_start + packed_size) {
            song_file_seek(file, data_start + packed_size, 0);
        }
    }
    // Patterns the order list names but the module does not store become 64 empty rows. With 4
    // stored patterns and a highest order entry of 5, slots 4 and 5 are filled here.
    for (int32_t p = pattern_count; p < song->patterns_used; ++p) {
        song->patterns[p].rows = 64;
    }
    return true;
}

const Note* pattern_row(const Pattern* pattern, int32_t row, int32_t num_channels)
{
    static const Note EMPTY_ROW[MAX_MODULE_CHANNELS] = {};  // no loader takes more channels
    if (pattern == nullptr || row < 0 || row >= pattern->rows || num_channels <= 0) {
        return nullptr;
    }
    if (pattern->notes == nullptr) {
        return EMPTY_ROW;
    }
    return pattern->notes + static_cast<int64_t>(row) * num_channels;
}

// The 40-byte sample header into a new sample, with lengths in frames and the loop inside the sample.
static bool read_sample_header(SongFile* file, Sample** slot)
{
    uint8_t header[40];
    if (!read_exact(file, header, 40)) {
        return fail(SONG_LOAD_TRUNCATED);
    }
    Sample* sample = static_cast<Sample*>(song_alloc(1, sizeof(Sample)));
    if (!sample) {
        // Stored in the instrument before anything else can fail, so that free_song finds it.
        return fail(SONG_LOAD_OUT_OF_MEMORY);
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
    // Tested after the forward bit and so wins over it: with both bits set the loop is ping-pong.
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
    // The stored lengths are in bytes. A 16-bit sample with length 1000, loop start 200 and loop
    // length 900 becomes 500, 100 and 450 frames, and the checks below cut the loop to 400.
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
    // An empty loop, stored as such or left by the cuts above, turns into no loop over the whole
    // sample. A looping sample therefore has at least one loop frame, which read_sample_data needs
    // when it reads data[end - 1].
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
static bool read_sample_data(SongFile* file, Sample* sample)
{
    // Multiplied in 64 bits, since length x bits can exceed 32 bits before the division by 8.
    const uint32_t byte_count = static_cast<uint32_t>(static_cast<uint64_t>(sample->length) * sample->bits / 8);
    // Keeps a huge stored length from reaching the allocator, and guarantees that byte_count fits
    // the int32_t that read_exact takes.
    if (!bytes_left(file, byte_count)) {
        return fail(SONG_LOAD_TRUNCATED);
    }
    const size_t buffer_size = static_cast<size_t>(sample->length) * 2 + 16;
    uint8_t* buffer = static_cast<uint8_t*>(song_alloc(buffer_size, 1));
    if (!buffer) {
        return fail(SONG_LOAD_OUT_OF_MEMORY);
    }
    sample->data = reinterpret_cast<int16_t*>(buffer);
    if (!read_exact(file, buffer, static_cast<int32_t>(byte_count))) {
        return fail(SONG_LOAD_TRUNCATED);
    }
    // Widen in place from the end, so that no byte is overwritten before it is read.
    for (uint32_t k = sample->length; k-- > 0;) {
        // An 8-bit value goes into the high byte. Frame k is written to bytes 2k and 2k + 1, never
        // below byte k, so the bytes still to be read stay intact.
        const uint16_t value = sample->bits == 8 ? static_cast<uint16_t>(buffer[k] << 8)
                                                 : le16(buffer + 2 * static_cast<size_t>(k));
        sample->data[k] = static_cast<int16_t>(value);
    }
    sample->bits = 16;
    // Each stored value is the difference from the frame before. The sum has to wrap at 16 bits:
    // the 8-bit values 0x10 and 0xF0 are widened to 0x1000 and 0xF000 and give the frames 0x1000
    // and 0.
    uint16_t sum = 0;
    for (uint32_t k = 0; k < sample->length; ++k) {
        sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(sample->data[k]));
        sample->data[k] = static_cast<int16_t>(sum);
    }
    // read_sample_header keeps end at or below length, and the 16 spare bytes make data[length]
    // valid. A loop that ends earlier has the frame after it overwritten. Ping-pong repeats its
    // last frame there and a forward loop its first; without a loop the zero padding stays.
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
    // Has to come before the indices are clamped, as a clamped end would always pass. With 4
    // points and a loop end of 6, the loop flag is dropped here and the end becomes 3 below.
    if (instrument.volume_loop_end >= instrument.num_volume_points) {
        instrument.volume_type &= static_cast<uint8_t>(~ENV_LOOP);
    }
    if (instrument.pan_loop_end >= instrument.num_pan_points) {
        instrument.pan_type &= static_cast<uint8_t>(~ENV_LOOP);
    }
    // Copied after the loop flag is settled but before the types are zeroed for short envelopes,
    // so the two versions differ only with fewer than 2 points.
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

static bool read_instrument(SongFile* file, Instrument& instrument)
{
    // header_size counts from this position, so samples or the next instrument are found by it and
    // not by how much was read here.
    const int32_t start = song_file_tell(file);
    uint8_t head[29];
    if (!read_exact(file, head, 29)) {
        return fail(SONG_LOAD_TRUNCATED);
    }
    // Unsigned: the sample headers (or the next instrument) never lie before this instrument, so no
    // instrument reads an earlier one's samples again.
    const uint32_t header_size = le32(head);
    const uint16_t count = le16(head + 27);
    if (count > MAX_INSTRUMENT_SAMPLES) {
        return fail(SONG_LOAD_TOO_MANY_SAMPLES);
    }
    // Set before any sample is read. The slots below count are still null if loading stops midway,
    // and free_song skips those; the shared empty_sample sits only at or past num_samples, where
    // free_song does not look.
    instrument.num_samples = count;
    for (int32_t j = count; j < MAX_INSTRUMENT_SAMPLES; ++j) {
        instrument.samples[j] = &empty_sample;
    }
    if (count == 0) {
        seek_to(file, start, header_size);
        return true;
    }
    // Sample header size (not honoured), note map, envelopes and settings.
    uint8_t body[4 + 96 + 48 + 48 + 16];
    if (!read_exact(file, body, sizeof(body))) {
        return fail(SONG_LOAD_TRUNCATED);
    }
    decode_instrument(instrument, body + 4);
    seek_to(file, start, header_size);
    // The headers of all samples come first and the data of all samples after them, hence two
    // loops. The second needs the lengths the first has stored.
    for (int32_t j = 0; j < count; ++j) {
        if (!read_sample_header(file, &instrument.samples[j])) {
            return false;
        }
    }
    for (int32_t j = 0; j < count; ++j) {
        if (instrument.samples[j]->length > 0 && !read_sample_data(file, instrument.samples[j])) {
            return false;
        }
    }
    return true;
}

// The song has to be zero-filled on entry. After a failure it is left partly filled, and the
// caller releases it with free_song.
bool parse_xm(Song* song, SongFile* file)
{
    last_error = SONG_LOAD_OK;
    char id[17];
    song_file_seek(file, 0, 0);
    const int32_t got = song_file_read(id, 17, file);
    // Only the bytes obtained are compared, so a file that ends inside a matching identifier is
    // reported as truncated, and an empty or different one as not XM.
    if (got <= 0 || std::memcmp(id, XM_ID, static_cast<size_t>(got)) != 0) {
        return fail(SONG_LOAD_NOT_XM);
    }
    if (got < 17) {
        return fail(SONG_LOAD_TRUNCATED);
    }
    song->tick_fn = song_tick;
    song->playback = &PLAYBACK_INTRO;
    song->default_global_volume = 64;

    uint8_t header[4 + 6 + 2 + 264];
    song_file_seek(file, 60, 0);
    if (!read_exact(file, header, sizeof(header))) {
        return fail(SONG_LOAD_TRUNCATED);
    }
    const uint32_t header_size = le32(header);
    const uint16_t song_length = le16(header + 4);
    const uint16_t restart_position = le16(header + 6);
    const uint16_t channels = le16(header + 8);
    const int32_t pattern_count = le16(header + 10);
    const uint16_t instrument_count = le16(header + 12);
    // The counts are checked before any is stored or used for an allocation, which also keeps the
    // int16_t casts below lossless.
    if (channels > MAX_CHANNELS) {
        return fail(SONG_LOAD_TOO_MANY_CHANNELS);
    }
    if (pattern_count > MAX_PATTERNS) {
        return fail(SONG_LOAD_TOO_MANY_PATTERNS);
    }
    if (instrument_count > MAX_INSTRUMENTS) {
        return fail(SONG_LOAD_TOO_MANY_INSTRUMENTS);
    }
    // The order table holds 256 entries; a restart beyond the song plays from its start.
    song->song_length = static_cast<int16_t>(song_length > ORDER_ENTRIES ? ORDER_ENTRIES : song_length);
    // Compared with the length already cut to 256. An empty song gets restart 0 too.
    song->restart_position = static_cast<int16_t>(restart_position >= song->song_length ? 0 : restart_position);
    song->num_channels = static_cast<int16_t>(channels);
    song->num_instruments = static_cast<int16_t>(instrument_count);
    song->flags = le16(header + 14);
    song->default_speed = static_cast<int16_t>(le16(header + 16));
    song->default_bpm = static_cast<int16_t>(le16(header + 18));
    std::memcpy(song->orders, header + 20, ORDER_ENTRIES);
    song_file_seek(file, 38, 0);
    if (!read_exact(file, song->tracker_name, 20)) {
        return fail(SONG_LOAD_TRUNCATED);
    }
    song->tracker_name[20] = '\0';

    seek_to(file, 60, header_size);
    song->patterns_used = 0;
    // One more than the highest pattern in the order list: orders 0, 5, 2 give 6. Only the first
    // song_length entries count.
    for (int32_t i = 0; i < song->song_length; ++i) {
        if (song->orders[i] >= song->patterns_used) {
            song->patterns_used = song->orders[i] + 1;
        }
    }
    // Covers both the stored patterns and those only named by an order, so each order entry within
    // the song has a slot.
    song->num_pattern_slots = pattern_count > song->patterns_used ? pattern_count : song->patterns_used;
    song->patterns = static_cast<Pattern*>(song_alloc(static_cast<size_t>(song->num_pattern_slots), sizeof(Pattern)));
    if (!song->patterns) {
        return fail(SONG_LOAD_OUT_OF_MEMORY);
    }
    if (!read_patterns(song, file, pattern_count)) {
        return false;
    }

    if (song->num_instruments <= 0) {
        return true;
    }
    song->instruments = static_cast<Instrument*>(
        song_alloc(static_cast<size_t>(song->num_instruments), sizeof(Instrument)));
    if (!song->instruments) {
        return fail(SONG_LOAD_OUT_OF_MEMORY);
    }
    for (int32_t i = 0; i < song->num_instruments; ++i) {
        if (!read_instrument(file, song->instruments[i])) {
            return false;
        }
    }
    return true;
}

// Whether the open file begins as an IT module; the position goes back to the start.
static bool probe_file_is_it(SongFile* file)
{
    uint8_t id[4] = {};
    song_file_seek(file, 0, 2);
    const int32_t size = song_file_tell(file);
    song_file_seek(file, 0, 0);
    if (size < 4) {
        return false;
    }
    const int32_t got = song_file_read(id, 4, file);
    song_file_seek(file, 0, 0);
    return got == 4 && probe_it(id, 4);
}

// Reads the whole IT module into memory and loads it from there.
static bool load_it_file(Song* song, SongFile* file)
{
    song_file_seek(file, 0, 2);
    const int32_t size = song_file_tell(file);
    song_file_seek(file, 0, 0);
    if (size <= 0) {
        return fail(SONG_LOAD_TRUNCATED);
    }
    uint8_t* bytes = static_cast<uint8_t*>(song_alloc(static_cast<size_t>(size), 1));
    if (!bytes) {
        return fail(SONG_LOAD_OUT_OF_MEMORY);
    }
    const bool ok = read_exact(file, bytes, size) ? load_it(song, bytes, static_cast<size_t>(size))
                                                  : fail(SONG_LOAD_TRUNCATED);
    song_release(bytes);
    return ok;
}

Song* load_song(const char* name)
{
    Song* song = static_cast<Song*>(song_alloc(1, sizeof(Song)));
    if (!song) {
        last_error = SONG_LOAD_OUT_OF_MEMORY;
        return nullptr;
    }
    SongFile* file = song_file_open(name);
    if (!file) {
        song_release(song);
        last_error = SONG_LOAD_CANNOT_OPEN;
        return nullptr;
    }
    const bool ok = probe_file_is_it(file) ? load_it_file(song, file) : parse_xm(song, file);
    song_file_close(file);
    if (ok) {
        return song;
    }
    free_song(song);
    return nullptr;
}

bool free_song(Song* song)
{
    if (!song) {
        return false;
    }
    while (fill_busy.load()) {
    }
    song_stop(song);
    if (song->release_format_record) {
        song->release_format_record(song);
    }
    if (song->instruments) {
        for (int32_t i = 0; i < song->num_instruments; ++i) {
            Instrument& instrument = song->instruments[i];
            for (int32_t j = 0; j < instrument.num_samples; ++j) {
                Sample* sample = instrument.samples[j];
                if (sample) {
                    song_release(sample->data);
                    song_release(sample);
                }
            }
        }
        song_release(song->instruments);
    }
    if (song->patterns) {
        for (int32_t p = 0; p < song->num_pattern_slots; ++p) {
            song_release(song->patterns[p].notes);
        }
        song_release(song->patterns);
    }
    song_release(song);
    return true;
}
