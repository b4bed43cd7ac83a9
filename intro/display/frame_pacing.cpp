// frame_pacing.cpp -- pacing the frame loop to the display's refresh where the present does not.
#include "display/frame_pacing.h"

FramePacer frame_pacer_begin(uint32_t hz)
{
    return FramePacer{1000000 / (hz ? hz : 60), 0, 0};
}

// A present that waits for the display's blank comes back about a refresh after the one before; one
// back within half a refresh did not wait, and the frame then waits for the rest of the refresh.
// The next refresh is counted from the end of the wait as planned, so a late wake-up does not slow
// the pace; a wake-up later than half a refresh starts the count again.
uint64_t frame_pacer_wait_until(FramePacer* pacer, uint64_t now)
{
    if (pacer->started && now < pacer->last + pacer->period / 2) {
        pacer->last += pacer->period;
        return pacer->last;
    }
    pacer->started = 1;
    pacer->last = now;
    return 0;
}
