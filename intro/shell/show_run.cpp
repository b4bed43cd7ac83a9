// show_run.cpp -- the start-up order, the failure exits, the frame loop and the shutdown order.
#include "display/display.h"
#include "platform/message_box.h"
#include "shell/frame_loop.h"
#include "shell/main_window.h"
#include "shell/startup.h"

static Image* frame_image = nullptr;

// Steps 4 to 9 failed: the cursor comes back, the display goes, nothing else is freed.
static int32_t abort_start_up()
{
    show_cursor();
    release_display();
    return -1;
}

int32_t run_intro(InstanceHandle instance, int32_t show_command, const ShowSteps* steps)
{
    create_main_window(instance, show_command);
    if (!init_display()) {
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

    run_frame_loop(scenes, frame_image, steps->song_time);

    steps->shutdown_music();
    show_cursor();
    release_display();
    window_destroy(main_window);
    return 0;
}
