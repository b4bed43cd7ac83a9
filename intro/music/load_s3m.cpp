// load_s3m.cpp -- the S3M loader: Scream Tracker 3's header, channel settings and pans, packed
// patterns and PCM samples (8 or 16 bits, signed or unsigned) into the song model, one instrument
// per sample. AdLib instruments load as empty ones.
#include <cstring>

#include "music/load_formats.h"

namespace {

constexpr size_t HEADER = 96;
constexpr int32_t ROWS = 64;
constexpr int32_t MAX_S3M_INSTRUMENTS = 99;
constexpr uint8_t NO_VOLUME = 255;
constexpr uint16_t FLAG_LOOP = 1;
constexpr uint16_t FLAG_STEREO = 2;
constexpr uint16_t FLAG_16BIT = 4;

bool failed(SongLoadError* error, SongLoadError why)
{
    *error = why;
    return false;
}

// The pattern's 64 packed rows into cells of the song's channels; bytes past the file's end or
// the rows end the pattern early.
bool read_pattern(Song* song, Pattern& pattern, const uint8_t* bytes, size_t size, size_t at,
                  const int8_t* channel_of)
{
    pattern.rows = ROWS;
    pattern.stored_rows = ROWS;
    pattern.notes = static_cast<Note*>(song_alloc(static_cast<size_t>(ROWS) * song->num_channels, sizeof(Note)));
    if (pattern.notes == nullptr) {
        return false;
    }
    // The stored length is not trusted: some writers leave the length word out of it.
    at += 2;
    int32_t row = 0;
    while (row < ROWS && at < size) {
        const uint8_t what = bytes[at++];
        if (what == 0) {
            ++row;
            continue;
        }
        const size_t need = ((what & 32) ? 2 : 0) + ((what & 64) ? 1 : 0) + ((what & 128) ? 2 : 0);
        if (at + need > size) {
            break;
        }
        const int32_t c = channel_of[what & 31];
        Note dummy{};
        Note& n = c >= 0 ? pattern.notes[row * song->num_channels + c] : dummy;
        if (what & 32) {
            const uint8_t note = bytes[at];
            const uint8_t instrument = bytes[at + 1];
            if (note == 254) {
                n.note = NOTE_CUT;
            } else if (note < 254 && (note & 15) < 12) {
                n.note = static_cast<uint8_t>((note >> 4) * 12 + (note & 15) + 1);
            }
            n.instrument = instrument <= MAX_S3M_INSTRUMENTS ? instrument : 0;
            at += 2;
        }
        if (what & 64) {
            const uint8_t v = bytes[at++];
            if (v != NO_VOLUME) {
                n.volume = static_cast<uint8_t>(0x10 + (v > 64 ? 64 : v));
            }
        }
        if (what & 128) {
            n.effect = bytes[at];
            n.param = bytes[at + 1];
            at += 2;
        }
    }
    return true;
}

// One sample instrument: its header at at and its data where the header points, widened to
// 16 bits; stereo samples keep their left channel. budget counts down the frames the loader may
// still widen, so that headers pointing at the same data cannot multiply the file's size.
bool read_sample(Song* song, Instrument& instrument, const uint8_t* bytes, size_t size, size_t at,
                 uint16_t sample_format, uint64_t* budget)
{
    for (Sample*& slot : instrument.samples) {
        slot = &empty_sample;
    }
    const uint8_t* h = bytes + at;
    const bool pcm = h[0] == 1;
    const uint16_t flags = h[31];
    const size_t data_at = (static_cast<size_t>(h[13]) << 20) | static_cast<size_t>(read_le16(h + 14)) << 4;
    const int32_t bytes_per_frame = (flags & FLAG_16BIT) ? 2 : 1;
    if (h[0] >= 2) {
        song->left_out |= LEFT_OUT_ADLIB;
    }
    if (pcm && (flags & FLAG_STEREO)) {
        song->left_out |= LEFT_OUT_STEREO_SAMPLES;
    }
    uint32_t frames = pcm && h[30] == 0 ? read_le32(h + 16) : 0;
    if (frames > 0) {
        const size_t left = data_at < size ? size - data_at : 0;
        const size_t whole = left / bytes_per_frame / ((flags & FLAG_STEREO) ? 2 : 1);
        if (frames > whole) {
            frames = static_cast<uint32_t>(whole);
        }
        if (frames > *budget) {
            frames = static_cast<uint32_t>(*budget);
        }
        *budget -= frames;
    }
    Sample* sample = new_sample(frames);
    if (sample == nullptr) {
        return false;
    }
    instrument.samples[0] = sample;
    instrument.num_samples = 1;
    sample->volume = h[28] > 64 ? 64 : h[28];
    sample->c5_speed = read_le32(h + 32);
    const bool is_signed = sample_format == 1;
    for (uint32_t k = 0; k < frames; ++k) {
        uint16_t v = bytes_per_frame == 2 ? read_le16(bytes + data_at + 2 * static_cast<size_t>(k))
                                          : static_cast<uint16_t>(bytes[data_at + k] << 8);
        if (!is_signed) {
            v ^= 0x8000;
        }
        sample->data[k] = static_cast<int16_t>(v);
    }
    const uint32_t loop_start = read_le32(h + 20);
    uint32_t loop_end = read_le32(h + 24);
    if (loop_end > frames) {
        loop_end = frames;
    }
    if ((flags & FLAG_LOOP) && loop_start < loop_end) {
        sample->loop_start = loop_start;
        sample->loop_length = loop_end - loop_start;
        sample->loop_mode = LOOP_FORWARD;
        write_guard_frame(sample);
    }
    return true;
}

}  // namespace

bool probe_s3m(const uint8_t* bytes, size_t size)
{
    return size >= HEADER && std::memcmp(bytes + 44, "SCRM", 4) == 0;
}

bool load_s3m(Song* song, const uint8_t* bytes, size_t size, SongLoadError* error)
{
    if (!probe_s3m(bytes, size)) {
        return failed(error, SONG_LOAD_NOT_XM);
    }
    const int32_t order_count = read_le16(bytes + 32);
    const int32_t instrument_count = read_le16(bytes + 34);
    const int32_t pattern_count = read_le16(bytes + 36);
    if (pattern_count > MAX_PATTERNS) {
        return failed(error, SONG_LOAD_TOO_MANY_PATTERNS);
    }
    if (instrument_count > MAX_S3M_INSTRUMENTS) {
        return failed(error, SONG_LOAD_TOO_MANY_INSTRUMENTS);
    }
    const size_t pointers_at = HEADER + order_count;
    const size_t pans_at = pointers_at + 2 * static_cast<size_t>(instrument_count + pattern_count);
    if (pans_at > size) {
        return failed(error, SONG_LOAD_TRUNCATED);
    }
    song->format = FORMAT_S3M;
    song->format_flags = read_le16(bytes + 38);
    song->format_version = read_le16(bytes + 40);
    const uint16_t sample_format = read_le16(bytes + 42);
    song->default_global_volume = bytes[48] > 64 ? 64 : bytes[48];
    song->default_speed = bytes[49] == 0 || bytes[49] == 255 ? 6 : bytes[49];
    song->default_bpm = bytes[50] < 33 ? 125 : bytes[50];
    song->master_volume = bytes[51];
    const bool stereo = (bytes[51] & 128) != 0;
    const bool stored_pans = bytes[53] == 252 && pans_at + 32 <= size;

    // Channels: the enabled PCM channels keep their places; the song holds up to the last of them.
    int8_t channel_of[32];
    int32_t channels = 0;
    for (int32_t c = 0; c < 32; ++c) {
        const uint8_t setting = bytes[64 + c];
        channel_of[c] = -1;
        if ((setting & 127) < 16) {
            channels = c + 1;
        } else if ((setting & 127) < 32) {
            song->left_out |= LEFT_OUT_ADLIB;
        }
    }
    for (int32_t c = 0; c < channels; ++c) {
        const uint8_t setting = bytes[64 + c];
        channel_of[c] = static_cast<int8_t>(c);
        if ((setting & 128) || (setting & 127) >= 16) {
            song->channel_muted |= 1u << c;
        }
        int32_t pan = (setting & 127) < 8 ? 3 * 17 : 12 * 17;
        if (stored_pans && (bytes[pans_at + c] & 32)) {
            pan = (bytes[pans_at + c] & 15) * 17;
        }
        song->channel_pan[c] = static_cast<uint8_t>(stereo ? pan : 128);
    }
    song->num_channels = static_cast<int16_t>(channels);
    const char* writer = "S3M";
    switch (song->format_version >> 12) {
    case 1:
        writer = "Scream Tracker 3";
        break;
    case 2:
        writer = "Imago Orpheus";
        break;
    case 3:
        writer = "Impulse Tracker";
        break;
    case 4:
        writer = "Schism Tracker";
        break;
    case 5:
        writer = "OpenMPT";
        break;
    default:
        break;
    }
    if ((song->format_version >> 12) == 1 && read_le32(bytes + 0x3C) == 0 && bytes[52] == 16) {
        writer = "ModPlug Tracker";
    }
    copy_text(song->tracker_name, sizeof(song->tracker_name), writer);

    // Orders: 254 is a marker the player steps over, 255 ends a song (one file may hold several, one
    // after another); the 255s after the last order that names a pattern are left out.
    int32_t length = 0;
    for (int32_t i = 0; i < order_count && i < 256; ++i) {
        song->orders[i] = bytes[HEADER + i];
        if (bytes[HEADER + i] < 254) {
            length = i + 1;
        }
    }
    song->song_length = static_cast<int16_t>(length);
    if (!allocate_patterns(song, pattern_count)) {
        return failed(error, SONG_LOAD_OUT_OF_MEMORY);
    }
    for (int32_t p = 0; p < pattern_count; ++p) {
        const size_t at = static_cast<size_t>(read_le16(bytes + pointers_at + 2 * (instrument_count + p))) << 4;
        if (at == 0 || at + 2 > size || channels == 0) {
            continue;  // an empty pattern
        }
        if (!read_pattern(song, song->patterns[p], bytes, size, at, channel_of)) {
            return failed(error, SONG_LOAD_OUT_OF_MEMORY);
        }
    }

    song->num_instruments = static_cast<int16_t>(instrument_count);
    song->instruments = static_cast<Instrument*>(song_alloc(static_cast<size_t>(instrument_count), sizeof(Instrument)));
    if (song->instruments == nullptr) {
        return failed(error, SONG_LOAD_OUT_OF_MEMORY);
    }
    uint64_t budget = static_cast<uint64_t>(size) * 2;
    for (int32_t i = 0; i < instrument_count; ++i) {
        Instrument& instrument = song->instruments[i];
        const size_t at = static_cast<size_t>(read_le16(bytes + pointers_at + 2 * i)) << 4;
        if (at + 80 > size) {
            for (Sample*& slot : instrument.samples) {
                slot = &empty_sample;
            }
            continue;
        }
        if (!read_sample(song, instrument, bytes, size, at, sample_format, &budget)) {
            return failed(error, SONG_LOAD_OUT_OF_MEMORY);
        }
    }
    return true;
}
