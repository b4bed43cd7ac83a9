// startup.h -- the show's entry: start-up in a fixed order, the frame loop, shutdown.
#pragma once

#include <cstdint>

#include "fx/image.h"
#include "platform/window.h"
#include "shell/timeline.h"

// What the native entry point hands over: the instance, the previous instance and command line
// (both ignored) and the show command for the window. 0 after a normal end, -1 after a failed
// start-up.
int32_t intro_main(InstanceHandle instance, InstanceHandle previous, const char* command_line, int32_t show_command);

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
// The kit the show runs with, read before anything else: the one attached to the program's file (or
// the file named by use_kit_file), else the built-in one. 0 after telling the user (one line) that
// the attached kit is refused.
int32_t read_show_kit();
void use_kit_file(const char* path);
// The program's own steps: the real effects and music player.
extern const ShowSteps SHOW_STEPS;

// The music side of the start-up and shutdown, on the file-level song.
int32_t init_music();
int32_t start_music();
int32_t shutdown_music();
// The song clock as the frame loop reads it (0 before the music is set up), for the capture tool.
uint32_t show_song_clock();
