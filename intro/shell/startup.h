// startup.h -- the show's entry: its kit, its own steps (the real effects and music player) handed to the run.
#pragma once

#include <cstdint>

#include "platform/window.h"
#include "shell/show_run.h"

// What the native entry point hands over: the instance, the previous instance and command line
// (both ignored) and the show command for the window. 0 after a normal end, -1 after a failed
// start-up.
int32_t intro_main(InstanceHandle instance, InstanceHandle previous, const char* command_line, int32_t show_command);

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
