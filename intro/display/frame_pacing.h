// frame_pacing.h -- at most one frame per display refresh where presenting returns without
// waiting for the display. Plain functions of their arguments; the caller reads the clock and waits.
#pragma once

#include <cstdint>

struct FramePacer {
    uint64_t period;  // microseconds per refresh
    uint64_t next;  // the earliest time of the next present's return; 0 before the first present
};

// The refresh rate to pace to: hz, or 60 where the display cannot tell it (0).
FramePacer frame_pacer_begin(uint32_t hz);
// Called once a present has returned at now: the time to wait until before the next frame, or 0
// where the present itself waited for the display (it came back a refresh after the one before, or
// later) and nothing needs to wait.
uint64_t frame_pacer_wait_until(FramePacer* pacer, uint64_t now);
