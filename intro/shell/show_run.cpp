// show_run.cpp -- the start-up order, the failure exits, the frame loop and the shutdown order.
#include "display/display.h"
#include "platform/message_box.h"
#include "shell/frame_loop.h"
#include "shell/main_window.h"
#include "shell/show_run.h"

// The show is split into start, step and finish, which share the file-level loop and step table;
// run_intro simply chains them. The window exists before the display is set up, and the music
// starts last, just before the first frame. Finish may follow only a successful start.
static Image* frame_image = nullptr;
// The show between its start-up and its shutdown.
static const ShowSteps* running_steps = nullptr;
static FrameLoop loop;

// Steps 4 to 9 failed: the cursor comes back, the display goes, nothing else is freed.
static int32_t abort_start_up()
{
    show_cursor();
    release_display();
    return -1;
}

int32_t intro_start(InstanceHandle instance, int32_t show_command, const ShowSteps* steps)
{
    create_main_window(instance, show_command);
    if (!init_display(main_window)) {
        message_box(nullptr, "Direct Draw init failed!\n\nNo cracktro for you.", "Direct Draw init failed", MB_OK);
        release_display();
        return -1;
    }
    hide_cursor();
    Scene* scenes = steps->build_scenes();
    if (!scenes) return abort_start_up();
    frame_image = steps->image_create(400, 304);
    if (!frame_image) return abort_start_up();
    if (!steps->init_text()) return abort_start_up();
    if (!steps->init_lens_columns()) return abort_start_up();
    if (!steps->init_light_grid()) return abort_start_up();
    if (!steps->init_music()) return abort_start_up();
    set_show_state(0);
    steps->start_music();
    running_steps = steps;
    frame_loop_begin(&loop, scenes, frame_image);
    return 0;
}

int32_t intro_step()
{
    if (!running_steps || !frame_loop_continues(&loop)) return 0;
    frame_loop_step(&loop, running_steps->song_time);
    // Checked again after the frame, so the caller learns of the end without another call.
    return frame_loop_continues(&loop);
}

int32_t intro_finish()
{
    running_steps->shutdown_music();
    running_steps = nullptr;
    show_cursor();
    release_display();
    // Destroying the window comes last, after the display has been released, and runs
    // main_window_proc once more with WM_DESTROY.
    window_destroy(main_window);
    return 0;
}

int32_t run_intro(InstanceHandle instance, int32_t show_command, const ShowSteps* steps)
{
    if (intro_start(instance, show_command, steps) != 0) return -1;
    while (intro_step()) {
    }
    return intro_finish();
}
