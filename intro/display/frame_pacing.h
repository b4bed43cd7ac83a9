// frame_pacing.h -- at most one frame per display refresh where presenting returns without
// waiting for the display. Plain functions of their arguments; the caller reads the clock and waits.
#pragma once

#include <cstdint>

struct FramePacer {
    uint64_t period;  // microseconds per refresh
    uint64_t last;  // when the last frame's present returned, or the end of the wait after it
    int32_t started;  // a frame has been presented
};

// The refresh rate to pace to: hz, or 60 where the display cannot tell it (0).
FramePacer frame_pacer_begin(uint32_t hz);
// Called once a present has returned at now: the time to wait until before the next frame, or 0
// where the present itself waited for the display and nothing needs to wait.
uint64_t frame_pacer_wait_until(FramePacer* pacer, uint64_t now);
