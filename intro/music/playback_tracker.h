// playback_tracker.h -- what the ProTracker and Scream Tracker 3 playback modes share: handing a
// channel's tick to its mixer voice in full-precision units, the helpers both sets of effects use,
// and the memory of the rows one pass has played.
#pragma once

#include <cstdint>

#include "music/song.h"

// One tick of a channel as its voice is to play it.
struct VoiceTick {
    Sample* sample;  // the sample the voice plays; on a trigger, the sample it starts
    bool trigger;  // start the sample from offset
    uint32_t offset;  // frame a trigger starts at
    double frequency;  // Hz; 0 leaves the voice's speed as it is
    double left;  // gains 0..1 of full scale
    double right;
};

// Every channel back on its starting voice slot (a mode's rewind calls it).
void tracker_voices_reset();
// Hands the tick to channel c's voice: a trigger moves a sounding note to the partner slot to ramp
// out; volumes go to the voice's fine targets with 5 ms ramps.
void drive_voice(Song* song, int32_t c, const VoiceTick& tick);
// Stops channel c's voice at once (ramping out), as a note cut does.
void silence_voice(int32_t c);
// Swaps the sample channel c's voice plays for another without restarting it: a looped sample
// carries on in the new sample's loop, anything else stops. Only when the voice has just wrapped
// round its loop or ended (see voice_wrapped).
void swap_voice_sample(int32_t c, Sample* sample);
// Whether channel c's voice has wrapped round its loop or ended in the frames mixed since the last
// call (or note_voice_position): it stopped, or its speed carried it past its loop end.
bool voice_wrapped(int32_t c, int32_t frames);
// Notes where channel c's voice is, for the next voice_wrapped.
void note_voice_position(int32_t c);
// The full-scale gain of one channel at full volume, leaving headroom for the song's channels.
double channel_headroom(int32_t channels);

int32_t clamp_to(int32_t v, int32_t lo, int32_t hi);
// The first sample of instrument number (1-based); null for none.
Sample* instrument_sample(const Song* song, int32_t number);
// The vibrato and tremolo waveforms (sine, ramp down, square) at position pos (0..63), 0..255.
int32_t tracker_wave(uint8_t pos, int32_t type);
// The song's speed and tempo back to the start's, at row 0 of order.
void tracker_song_start(Song* song, int32_t order);

// Where the song goes after the row: a pattern jump's order and a pattern break's row.
struct RowJump {
    int32_t break_row;
    bool pending;  // go to order (or the next order) after this row
    int32_t order;  // -1: the next order
};
// A pattern jump to order, from row 0.
void jump_to_order(RowJump* jump, int32_t order);
// A pattern break to the row in param's two decimal digits (past the pattern: row 0) of the next
// order, unless a jump names the order.
void break_to_row(RowJump* jump, uint8_t param, int32_t rows);
// The order after the row (the jump's, or the next after current), clearing the jump.
int32_t take_jump_order(RowJump* jump, int32_t current);

// The tick after this one; past the song's speed, tick 0 of the row next_row moves to.
void tracker_next_tick(Song* song, void (*next_row)(Song*));

// The rows one pass has played, with the pattern-loop state they were played in.
struct PassMemory {
    uint8_t seen[256][32];  // order x row bit: played with no pattern loop running
    uint64_t in_loop[8192];  // states played inside a pattern loop (0: free)
    bool visited[256];  // orders whose rows the pass has played
    bool ended;  // every song of the file has played
};
void pass_reset(PassMemory* memory);
// Marks the row as played in its loop state; true if it had been played so before.
bool pass_seen(PassMemory* memory, int32_t order, int32_t row, bool loop_running, uint64_t loop_state);
// On a row's first tick (not a delay's repeat): when the song has come round to a row it played in
// the same loop state, the next song of the file that has not played (unplayed_order, -1: none)
// starts afresh (start_song_at), or the pass ends; then the row's order counts as visited.
void pass_arrive(PassMemory* memory, Song* song, bool loop_running, uint64_t loop_state,
                 int32_t (*unplayed_order)(const Song*), void (*start_song_at)(Song*, int32_t));
