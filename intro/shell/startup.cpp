// startup.cpp -- the program's start-up with the real effects and music player, and its music steps.
#include "shell/startup.h"

#include "data/embedded.h"
#include "fx/lens_columns.h"
#include "fx/light_grid.h"
#include "fx/text.h"
#include "music/audio_output.h"
#include "music/load.h"
#include "music/playback.h"
#include "music/song.h"

static Song* song = nullptr;

int32_t init_music()
{
    if (!audio_init(44100)) return 0;
    // The loader of the build's module format (INTRO_LOADER_RECORD): the program links no other.
    song = load_song_as(&INTRO_LOADER_RECORD, embedded_module(), embedded_module_size(), nullptr);
    if (song == nullptr) return 0;
    // The build's playback mode (INTRO_PLAYBACK as the module's format allows it).
    // Naming the mode's record leaves the other mode's engine out of the program.
    song_use_playback(song, &INTRO_PLAYBACK_RECORD);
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

int32_t intro_main(InstanceHandle instance, InstanceHandle, const char*, int32_t show_command)
{
    return run_intro(instance, show_command, &SHOW_STEPS);
}
