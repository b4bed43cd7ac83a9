// frame_pacing.cpp -- pacing the frame loop to the display's refresh where the present does not.
#include "display/frame_pacing.h"

FramePacer frame_pacer_begin(uint32_t hz)
{
    return FramePacer{1000000 / (hz ? hz : 60), 0};
}

uint64_t frame_pacer_wait_until(FramePacer* pacer, uint64_t now)
{
    // A present that waited for the display comes back about a period after the one before, give or
    // take the display's jitter; one that is back clearly before that did not wait.
    uint64_t slack = pacer->period / 8;
    if (pacer->next != 0 && now + slack < pacer->next) {
        uint64_t until = pacer->next;
        pacer->next += pacer->period;
        return until;
    }
    pacer->next = now + pacer->period;
    return 0;
}
