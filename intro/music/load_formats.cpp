// load_formats.cpp -- the MOD and S3M loaders' records, the recognition of module formats the player
// does not play, and the helpers the loaders share.
#include "music/load_formats.h"

#include <cstring>

namespace {

bool probe_mod_bytes(const uint8_t* bytes, int32_t size)
{
    return size > 0 && probe_mod(bytes, static_cast<size_t>(size));
}

bool probe_mod15_bytes(const uint8_t* bytes, int32_t size)
{
    return size > 0 && probe_mod15(bytes, static_cast<size_t>(size));
}

bool probe_s3m_bytes(const uint8_t* bytes, int32_t size)
{
    return size > 0 && probe_s3m(bytes, static_cast<size_t>(size));
}

// The loaders read the whole module from the stream's bytes at once.
bool load_mod_stream(Song* song, MemoryStream* stream, SongLoadError* error)
{
    return load_mod(song, stream->data, static_cast<size_t>(stream->size), error);
}

bool load_s3m_stream(Song* song, MemoryStream* stream, SongLoadError* error)
{
    return load_s3m(song, stream->data, static_cast<size_t>(stream->size), error);
}

}  // namespace

const SongLoader LOADER_S3M = {"S3M", FORMAT_S3M, probe_s3m_bytes, load_s3m_stream};
const SongLoader LOADER_MOD = {"MOD", FORMAT_MOD, probe_mod_bytes, load_mod_stream};
const SongLoader LOADER_MOD15 = {"MOD", FORMAT_MOD, probe_mod15_bytes, load_mod_stream};

void copy_text(char* destination, size_t size, const char* text)
{
    size_t n = 0;
    for (; n + 1 < size && text[n] != '\0'; ++n) {
        destination[n] = text[n];
    }
    if (size > 0) {
        destination[n] = '\0';
    }
}

uint16_t read_le16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t read_le32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(read_le16(bytes)) | static_cast<uint32_t>(read_le16(bytes + 2)) << 16;
}

Sample* new_sample(uint32_t frames)
{
    Sample* sample = static_cast<Sample*>(song_alloc(1, sizeof(Sample)));
    if (sample == nullptr) {
        return nullptr;
    }
    sample->bits = 16;
    sample->pan = 128;
    sample->loop_mode = LOOP_NONE;
    sample->length = frames;
    sample->loop_length = frames;
    if (frames > 0) {
        sample->data = static_cast<int16_t*>(song_alloc(static_cast<size_t>(frames) * 2 + 16, 1));
        if (sample->data == nullptr) {
            song_release(sample);
            return nullptr;
        }
    }
    return sample;
}

void write_guard_frame(Sample* sample)
{
    if (sample->data == nullptr || sample->loop_length == 0) {
        return;
    }
    const uint32_t end = sample->loop_start + sample->loop_length;
    if (sample->loop_mode == LOOP_PINGPONG) {
        sample->data[end] = sample->data[end - 1];
    } else if (sample->loop_mode == LOOP_FORWARD) {
        sample->data[end] = sample->data[sample->loop_start];
    }
}

bool allocate_patterns(Song* song, int32_t stored_patterns)
{
    song->patterns_used = 0;
    for (int32_t i = 0; i < song->song_length; ++i) {
        if (song->orders[i] < 254 && song->orders[i] >= song->patterns_used) {
            song->patterns_used = song->orders[i] + 1;
        }
    }
    song->num_pattern_slots = stored_patterns > song->patterns_used ? stored_patterns : song->patterns_used;
    song->patterns = static_cast<Pattern*>(song_alloc(static_cast<size_t>(song->num_pattern_slots), sizeof(Pattern)));
    if (song->patterns == nullptr) {
        return false;
    }
    for (int32_t p = 0; p < song->num_pattern_slots; ++p) {
        song->patterns[p].rows = 64;
    }
    return true;
}
