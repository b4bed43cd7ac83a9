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

const SongLoader LOADER_S3M = {"S3M", probe_s3m_bytes, load_s3m_stream};
const SongLoader LOADER_MOD = {"MOD", probe_mod_bytes, load_mod_stream};
const SongLoader LOADER_MOD15 = {"MOD", probe_mod15_bytes, load_mod_stream};

const char* format_name(uint8_t format)
{
    switch (format) {
    case FORMAT_MOD:
        return "MOD";
    case FORMAT_S3M:
        return "S3M";
    case FORMAT_IT:
        return "IT";
    default:
        return "XM";
    }
}

namespace {

struct Signature {
    size_t offset;
    const char* bytes;
    size_t length;
    const char* kind;
};

// Signatures of module formats the player does not read, by what they are called.
constexpr Signature UNPLAYED[] = {
    {0, "MMD0", 4, "an MED module"},
    {0, "MMD1", 4, "an MED module"},
    {0, "MMD2", 4, "an MED module"},
    {0, "MMD3", 4, "an MED module"},
    {0, "MED\x04", 4, "an MED module"},
    {0, "MTM", 3, "an MTM (MultiTracker) module"},
    {0, "MAS_UTrack_V00", 14, "an ULT (UltraTracker) module"},
    {0, "FAR\xFE", 4, "a FAR (Farandole) module"},
    {0, "OKTASONG", 8, "an OKT (Oktalyzer) module"},
    {0, "DBM0", 4, "a DBM (DigiBooster Pro) module"},
    {0, "DIGI Booster module", 19, "a DIGI (DigiBooster) module"},
    {0, "PSM ", 4, "a PSM (Epic MegaGames) module"},
    {0, "MT20", 4, "an MT2 (MadTracker 2) module"},
    {0, "MO3", 3, "an MO3 (compressed) module"},
    {0, "GDM\xFE", 4, "a GDM (General DigiMusic) module"},
    {0, "DDMF", 4, "a DMF (X-Tracker) module"},
    {0, "DMDL", 4, "an MDL (DigiTrakker) module"},
    {0, "AMF", 3, "an AMF (DSMI) module"},
    {0, "ASYLUM Music Format", 19, "an AMF (Asylum) module"},
    {0, "Extreme", 7, "an AMS (Extreme's Tracker) module"},
    {0, "AMShdr\x1A", 7, "an AMS (Velvet Studio) module"},
    {0, "RIFF", 4, "a RIFF file (not a tracker module the player reads)"},
    {0, "if", 2, "a 669 (Composer 669) module"},
    {0, "JN", 2, "a 669 (UNIS 669) module"},
    {44, "PTMF", 4, "a PTM (PolyTracker) module"},
    {20, "!Scream!", 8, "an STM (Scream Tracker 2) module"},
    {20, "BMOD2STM", 8, "an STM (Scream Tracker 2) module"},
    {1080, "FLT8", 4, nullptr},  // a MOD the loader reads: listed so that it is never called another format
};

}  // namespace

const char* unplayed_module_kind(const uint8_t* bytes, size_t size)
{
    for (const Signature& s : UNPLAYED) {
        if (size >= s.offset + s.length && std::memcmp(bytes + s.offset, s.bytes, s.length) == 0) {
            if (s.kind == nullptr) {
                return nullptr;
            }
            // The two-letter 669 marks are common at the start of any file: only with the 669
            // header's sizes in range (at most 64 samples, 128 patterns).
            if (s.length == 2 && (size < 0x1F1 || bytes[0x6E] > 64 || bytes[0x6F] > 128)) {
                continue;
            }
            return s.kind;
        }
    }
    return nullptr;
}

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
