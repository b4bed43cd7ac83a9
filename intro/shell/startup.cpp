// startup.cpp -- the program's start-up with the real effects and music player, and its music steps.
#include "shell/startup.h"

#include "data/embedded.h"
#include "data/show_kit.h"
#include "fx/lens_columns.h"
#include "fx/light_grid.h"
#include "fx/text.h"
#include "music/audio_output.h"
#include "music/load.h"
#include "music/playback.h"
#include "music/song.h"
#include "platform/program_file.h"

static Song* song = nullptr;

// The kit's playback mode, by the kit file's number for it.
static const Playback* kit_playback()
{
    static const Playback* const MODES[] = {&PLAYBACK_INTRO, &PLAYBACK_FT2, &PLAYBACK_PT2, &PLAYBACK_ST3, &PLAYBACK_IT};
    return MODES[show_kit().playback];
}
static const char* kit_file = nullptr;

int32_t init_music()
{
    if (!audio_init(44100)) return 0;
    // Any format the player reads: an attached kit may carry an XM, a MOD, an S3M or an IT.
    song = load_song(embedded_module(), embedded_module_size(), nullptr);
    if (song == nullptr) return 0;
    // The kit's playback mode.
    song_use_playback(song, kit_playback());
    return 1;
}

int32_t start_music()
{
    song_play(song);
    return 1;
}

int32_t shutdown_music()
{
    song_stop(song);
    free_song(song);
    audio_close();
    return 1;
}

uint32_t show_song_clock()
{
    return static_cast<uint32_t>(song_clock(song));
}

const ShowSteps SHOW_STEPS = {
    build_scenes, image_create, init_text, init_lens_columns, init_light_grid,
    init_music,   start_music,  show_song_clock, shutdown_music,
};

void use_kit_file(const char* path)
{
    kit_file = path;
}

int32_t read_show_kit()
{
    const char* path = kit_file ? kit_file : program_file_path();
    char message[400];
    if (path && load_attached_kit(path, message, sizeof(message)) < 0) {
        report_start_failure(message);
        return 0;
    }
    if (show_kit().module == nullptr) {
        report_start_failure("the built-in kit is damaged");
        return 0;
    }
    // The module is loaded once here, so that one the player refuses is told before anything opens.
    // A kit file made by hand may name a mode that does not play its module's format.
    Song* checked = load_song(embedded_module(), embedded_module_size(), nullptr);
    const bool plays = checked != nullptr && (kit_playback()->formats & format_bit(checked->format)) != 0;
    if (!plays) {
        message[0] = 0;
        append_message(message, sizeof(message), path ? path : "intro");
        append_message(message, sizeof(message),
                       checked ? ": the kit's playback mode does not play its module's format"
                               : ": the kit's module cannot be played");
        free_song(checked);
        report_start_failure(message);
        return 0;
    }
    free_song(checked);
    return 1;
}

int32_t intro_main(InstanceHandle instance, InstanceHandle, const char*, int32_t show_command)
{
    if (!read_show_kit()) return -1;
    return run_intro(instance, show_command, &SHOW_STEPS);
}
