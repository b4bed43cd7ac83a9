// frame_loop.cpp -- one frame of the show, the loop around it and the default presenter.
#include "shell/frame_loop.h"

#include <cstring>

#include "display/picture_write.h"
#include "platform/window.h"
#include "shell/main_window.h"

// Each frame handles at most one window message, reads the show state and song time, advances the
// scene by at most one step, then runs updates, effects and the presenter. The kept image passes
// from effect to effect and on into the next frame, so the caller's frame image must outlive the
// loop.
void frame_loop_begin(FrameLoop* loop, Scene* scenes, Image* frame_image)
{
    loop->scene = scenes;
    loop->kept = frame_image;
    loop->previous_time = 0.0f;
    loop->view = SurfaceView{};
}

int32_t frame_loop_continues(const FrameLoop* loop)
{
    return quit_requested == 0 && loop->scene->effect_count != 0;
}

void frame_loop_step(FrameLoop* loop, SongTimeFn song_time)
{
    WindowMessage message;
    // Messages come before the state is read, so an Escape press can affect this very frame.
    if (message_peek(&message, nullptr, 0, 0, PM_REMOVE)) {
        message_translate(&message);
        message_dispatch(&message);
    }
    // Read once: a state set by an update below moves the scene in the next frame at the earliest.
    ShowState state = get_show_state();
    float time = static_cast<float>(song_time());
    float elapsed_ms = time - loop->previous_time;
    loop->previous_time = time;

    Scene* scene = advance_scene(loop->scene, state);
    loop->scene = scene;
    for (uint32_t i = 0; i < scene->update_count; ++i) scene->updates[i](state, scene->entry_state, elapsed_ms);
    for (uint32_t i = 0; i < scene->effect_count; ++i) loop->kept = scene->effects[i](loop->kept);
    if (scene->present) {
        scene->present(&loop->view, loop->kept);
    } else {
        present_copy(&loop->view, loop->kept);
    }
}

void run_frame_loop(Scene* scenes, Image* frame_image, SongTimeFn song_time)
{
    FrameLoop loop;
    frame_loop_begin(&loop, scenes, frame_image);
    while (frame_loop_continues(&loop)) frame_loop_step(&loop, song_time);
}

int32_t present_copy(SurfaceView* view, Image* image)
{
    if (!lock_draw_surface(view)) return 0;
    if (view->order == PIXELS_RGBA) {
        // The canvas's bytes: the copy turns the words into them on the way.
        write_faded_picture(view, image->pixels, image->pitch, FACTOR_AS_IS);
    } else {
        const uint8_t* source = reinterpret_cast<const uint8_t*>(image->pixels);
        uint8_t* target = reinterpret_cast<uint8_t*>(view->pixels);
        for (int32_t row = 0; row < 300; ++row) {
            std::memcpy(target + static_cast<intptr_t>(row) * view->pitch,
                        source + static_cast<intptr_t>(row) * image->pitch, 1600);
        }
    }
    unlock_and_present();
    return 1;
}
