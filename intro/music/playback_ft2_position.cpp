// playback_ft2_position.cpp -- FT2's song position: pattern delays, pattern loops, breaks and jumps
// in FT2's order, and the memory of the rows played that ends one pass.
#include "music/playback_ft2_rules.h"

namespace ft2 {

int32_t pattern_rows(const Song* song)
{
    const Pattern* pattern = current_pattern(song);
    return pattern != nullptr && pattern->rows > 0 && pattern->notes != nullptr ? pattern->rows : DEFAULT_ROWS;
}

bool loop_running(const Song* song)
{
    for (int32_t c = 0; c < channel_count(song); ++c) {
        if (channels[c].loop_count != 0) {
            return true;
        }
    }
    return false;
}

// Adds a state (never 0) to an open-addressed table; true if it was there already. A full table
// remembers nothing more.
bool remembered(uint64_t* table, uint64_t state)
{
    uint32_t slot = static_cast<uint32_t>((state ^ (state >> 29)) % SEEN_SLOTS);
    for (int32_t probe = 0; probe < SEEN_SLOTS; ++probe) {
        if (table[slot] == state) {
            return true;
        }
        if (table[slot] == 0) {
            table[slot] = state;
            return false;
        }
        slot = (slot + 1) % SEEN_SLOTS;
    }
    return false;
}

// Marks the row as played in its state; true if it had been played in that state before.
bool seen_before(const Song* song)
{
    const int32_t order = song->order & 255;
    const int32_t row = song->row & 0xFFFF;
    const uint64_t place = static_cast<uint64_t>(order) << 16 | static_cast<uint64_t>(row);
    if (!loop_running(song)) {
        if (row >= 256) {
            return remembered(position.seen_late_rows, place | 1ull << 63);
        }
        uint8_t& bits = position.seen[order][row >> 3];
        const uint8_t bit = static_cast<uint8_t>(1u << (row & 7));
        const bool seen = (bits & bit) != 0;
        bits |= bit;
        return seen;
    }
    uint64_t state = 0xCBF29CE484222325ull;
    for (int32_t c = 0; c < channel_count(song); ++c) {
        state = (state ^ channels[c].loop_count) * 0x100000001B3ull;
        state = (state ^ static_cast<uint32_t>(channels[c].loop_row)) * 0x100000001B3ull;
    }
    return remembered(position.seen_in_loop, (state & ~0xFFFFFFull) | place | 1ull << 63);
}

// The row after the one just played: pattern delay, pattern loop, break and jump, in FT2's order.
void next_row(Song* song)
{
    int32_t row = song->row + 1;
    if (position.delay_pending > 0) {
        position.delay_left = position.delay_pending;
        position.delay_pending = 0;
    }
    if (position.delay_left > 0) {
        position.delay_left -= 1;
        if (position.delay_left > 0) {
            position.repeating = true;
            return;
        }
    }
    position.repeating = false;
    if (position.loop_jump) {
        position.loop_jump = false;
        row = position.break_row;
    }
    if (row >= pattern_rows(song) || position.jump) {
        row = position.break_row;
        position.break_row = 0;
        int32_t order = position.jump_order >= 0 ? position.jump_order : song->order + 1;
        position.jump = false;
        position.jump_order = -1;
        const int32_t length = played_length(song);
        if (order >= length) {
            order = song->restart_position >= 0 && song->restart_position < length ? song->restart_position : 0;
        }
        song->order = order;
        if (row >= pattern_rows(song)) {
            row = 0;
        }
    }
    song->row = row;
}

}  // namespace ft2
