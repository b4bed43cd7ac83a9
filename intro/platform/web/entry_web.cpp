// entry_web.cpp -- the program's entry in a web page: the start-up runs at once, then every
// animation frame of the browser runs one frame of the show, and the shutdown follows the last.
// The page reads the show's progress through the exported status functions, and hears of the end
// through web_show_ended.
#include <emscripten.h>

#include "data/show_kit.h"

#include "platform/program_file.h"
#include "platform/web/web_platform.h"
#include "platform/window.h"
#include "shell/startup.h"
#include "shell/timeline.h"

#include "data/embedded.h"

static int32_t running = 0;
static int32_t exited = 0;
static int32_t exit_code = 0;
// 1 once a kit the page handed over was refused (and said so in the page).
static int32_t kit_refused = 0;

static void end_show(int32_t code)
{
    web_timer_start(nullptr, 0);
    running = 0;
    exited = 1;
    exit_code = code;
    // The page makes a new instance for another showing: this one lets go of the page's keys.
    web_keys_unhook();
    web_show_ended(code);
}

// One animation frame: the sound device is served first, so the frame reads a fresh song clock.
static void run_frame()
{
    if (!running) return;
    web_tick();
    if (intro_step()) return;
    web_frames_stop();
    end_show(intro_finish());
}

static void page_left()
{
    if (!running) return;
    web_window_page_left();
    run_frame();
}

int main()
{
    web_on_page_left(page_left);
    int32_t code = kit_refused || !read_show_kit() ? -1 : intro_start(platform_instance(), SW_SHOWDEFAULT, &SHOW_STEPS);
    if (code != 0) {
        end_show(code);
        return code;
    }
    running = 1;
    web_frames_start(run_frame);
    return 0;
}

extern "C" {
// The kit's title (the handed-over kit's once it is read), which the page shows before the window is
// made.
EMSCRIPTEN_KEEPALIVE const char* web_title()
{
    return window_title();
}

// The page's kit file (the one its release put beside it), handed over before the program starts:
// size bytes at bytes, which the page frees afterwards.
EMSCRIPTEN_KEEPALIVE void web_use_kit(const uint8_t* bytes, uint32_t size)
{
    char message[400];
    if (load_kit_bytes(bytes, size, "intro.kit", message, sizeof(message)) < 0) {
        report_start_failure(message);
        kit_refused = 1;
    }
}

// Ends the show at once, as leaving the page does: the maker stops its preview this way before it
// starts another with a new kit.
EMSCRIPTEN_KEEPALIVE void web_stop()
{
    page_left();
}

// The show state, 0 to 4.
EMSCRIPTEN_KEEPALIVE uint32_t web_show_state()
{
    return get_show_state();
}

// The song clock the frame loop reads, in milliseconds.
EMSCRIPTEN_KEEPALIVE uint32_t web_song_ms()
{
    return show_song_clock();
}

// Frames the sound device has played.
EMSCRIPTEN_KEEPALIVE uint32_t web_audio_frames()
{
    return web_audio_played();
}

// 1 once the show has ended, its exit code then in web_exit_code.
EMSCRIPTEN_KEEPALIVE int32_t web_has_exited()
{
    return exited;
}

EMSCRIPTEN_KEEPALIVE int32_t web_exit_code()
{
    return exit_code;
}
}
