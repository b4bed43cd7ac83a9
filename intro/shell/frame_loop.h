// frame_loop.h -- the frame loop: message dispatch, show state, song clock, scene advance, updates,
// effect chain and presenter, once per frame.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "fx/image.h"
#include "shell/timeline.h"

// The song time in whole milliseconds of the audio block being heard.
using SongTimeFn = uint32_t (*)();

// The loop's own state.
struct FrameLoop {
    Scene* scene;  // the running scene
    Image* kept;  // the last effect's result; the next frame's chain starts from it
    float previous_time;  // the song time read in the previous frame, 0 before the first
    SurfaceView view;  // handed to the presenter every frame
};

// Starts at the first scene with the frame image as the kept image.
void frame_loop_begin(FrameLoop* loop, Scene* scenes, Image* frame_image);
// 0 once the quit flag is set or the running scene has no effects.
int32_t frame_loop_continues(const FrameLoop* loop);
// Runs one frame.
void frame_loop_step(FrameLoop* loop, SongTimeFn song_time);
// Runs frames until the quit flag is set or the running scene has no effects.
void run_frame_loop(Scene* scenes, Image* frame_image, SongTimeFn song_time);

// The default presenter: copies 300 rows of 400 pixels of the image to the draw surface and
// presents it; a failed lock skips the frame.
int32_t present_copy(SurfaceView* view, Image* image);
