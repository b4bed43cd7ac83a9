// wave_emulation.cpp -- the read of the playing wave buffer, looping or not.
#include "platform/std/wave_emulation.h"

#include <cstring>

// Each pass copies one run up to the buffer's end or the request's. With length 8, offset 4 and 12
// bytes asked of a looping buffer, runs of 4 and 8 follow and the offset returns to 0.
uint64_t wave_buffer_read(WaveHeader** playing, uint32_t* offset, uint32_t frame_bytes, char* out, uint64_t bytes)
{
    uint64_t played = 0;
    while (played < bytes && *playing) {
        WaveHeader* header = *playing;
        uint32_t length = header->buffer_length - header->buffer_length % frame_bytes;
        uint64_t run = length - *offset;
        if (run > bytes - played)
            run = bytes - played;
        // Without out the position still advances.
        if (out)
            std::memcpy(out + played, header->data + *offset, run);
        played += run;
        *offset += static_cast<uint32_t>(run);
        if (*offset == length) {
            *offset = 0;
            // Clearing *playing ends the outer loop early.
            if ((header->flags & (WHDR_BEGINLOOP | WHDR_ENDLOOP)) != (WHDR_BEGINLOOP | WHDR_ENDLOOP)) {
                header->flags |= WHDR_DONE;
                *playing = nullptr;
            }
        }
    }
    return played;
}
