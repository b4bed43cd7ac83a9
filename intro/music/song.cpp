// song.cpp -- the song model's stand-in records, its memory, the shared position helpers and the
// release of a song.
#include "music/song.h"

#include <cstdlib>

Instrument empty_instrument = {};
Sample empty_sample = {};

static constexpr int32_t ORDER_TABLE_SIZE = 256;

static SongAllocFn alloc_fn = std::calloc;
static SongReleaseFn release_fn = std::free;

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
    return alloc_fn(count ? count : 1, size ? size : 1);
}

void song_release(void* memory)
{
    if (memory) {
        release_fn(memory);
    }
}

const Note* pattern_row(const Pattern* pattern, int32_t row, int32_t num_channels)
{
    static Note EMPTY_ROW[MAX_MODULE_CHANNELS];  // never written; zero-filled storage, no bytes in the program file
    if (pattern == nullptr || row < 0 || row >= pattern->rows || num_channels <= 0) {
        return nullptr;
    }
    if (pattern->notes == nullptr || row >= pattern->stored_rows) {
        return EMPTY_ROW;
    }
    return pattern->notes + static_cast<int64_t>(row) * num_channels;
}

int32_t played_length(const Song* song)
{
    return song->song_length < 0 ? 0 : (song->song_length > ORDER_TABLE_SIZE ? ORDER_TABLE_SIZE : song->song_length);
}

const Pattern* current_pattern(const Song* song)
{
    if (song->order < 0 || song->order >= played_length(song) || song->patterns == nullptr) {
        return nullptr;
    }
    const int32_t p = song->orders[song->order];
    if (p >= song->num_pattern_slots) {
        return nullptr;
    }
    return &song->patterns[p];
}

const Note* row_cells(const Song* song)
{
    return pattern_row(current_pattern(song), song->row, song->num_channels);
}

int32_t channel_count(const Song* song)
{
    return song->num_channels > MAX_CHANNELS ? MAX_CHANNELS : song->num_channels;
}

int32_t following_order(const Song* song)
{
    const int32_t length = played_length(song);
    const int32_t next = song->order + 1;
    if (next < length) {
        return next;
    }
    return song->restart_position >= 0 && song->restart_position < length ? song->restart_position : 0;
}

bool free_song(Song* song)
{
    if (!song) {
        return false;
    }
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
