// show_run.h -- the show's run in a fixed order: window, display, cursor, the set-up steps, the frame
// loop, shutdown; and the steps it is given.
#pragma once

#include <cstdint>

#include "fx/image.h"
#include "platform/window.h"
#include "shell/timeline.h"

// The set-up, music and clock steps the start-up calls after the display, in the order listed.
// Set-up steps return 1 (or a record) on success, 0 (or none) on failure.
struct ShowSteps {
    Scene* (*build_scenes)();
    Image* (*image_create)(int32_t width, int32_t height);
    int32_t (*init_text)();
    int32_t (*init_lens_columns)();
    int32_t (*init_light_grid)();
    int32_t (*init_music)();
    int32_t (*start_music)();
    uint32_t (*song_time)();  // the song clock, read once per frame
    int32_t (*shutdown_music)();
};

// Window, display (a message box and -1 when it fails), cursor, then the steps; the frame loop;
// shutdown. 0 after a normal end, -1 after a failed start-up.
int32_t run_intro(InstanceHandle instance, int32_t show_command, const ShowSteps* steps);

// run_intro in three parts, for a platform whose frames come from outside (a browser's animation
// frames): intro_start is the start-up (0 when the frame loop may run, -1 after a failed start-up);
// intro_step runs one frame unless the loop has ended and returns 1 while it goes on; once it has
// returned 0, intro_finish is the shutdown (0).
int32_t intro_start(InstanceHandle instance, int32_t show_command, const ShowSteps* steps);
int32_t intro_step();
int32_t intro_finish();
