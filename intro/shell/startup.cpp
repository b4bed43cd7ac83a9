// startup.cpp -- the program's start-up with the real effects and music player, and its music steps.
#include "shell/startup.h"

#include "data/embedded.h"
#include "data/show_kit.h"
#include "fx/lens_columns.h"
#include "fx/light_grid.h"
#include "fx/text.h"
#include "music/audio_output.h"
#include "music/format_table.h"
#include "music/load.h"
#include "music/playback.h"
#include "music/song.h"
#include "platform/program_file.h"

static Song* song = nullptr;

// The kit's playback mode, by the kit file's number for it; none where the program has no such mode.
static const Playback* kit_playback()
{
    return find_playback(KIT_PLAYBACK_NAMES[show_kit().playback]);
}
static const char* kit_file = nullptr;

int32_t init_music()
{
    if (!audio_init(44100)) return 0;
    // Any format the program reads: an attached kit may carry an XM, a MOD, an S3M or an IT.
    song = load_song(embedded_module(), embedded_module_size(), nullptr);
    const Playback* mode = kit_playback();
    if (song == nullptr || mode == nullptr) {
        free_song(song);
        song = nullptr;
        return 0;
    }
    // The kit's playback mode.
    song_use_playback(song, mode);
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
    // A kit file made by hand may name a mode that does not play its module's format; a program
    // that plays fewer formats (the web page: XM) says which it plays.
    const Playback* mode = kit_playback();
    const bool read = find_loader(embedded_module(), embedded_module_size()) != nullptr;
    Song* checked = read ? load_song(embedded_module(), embedded_module_size(), nullptr) : nullptr;
    const bool plays = checked != nullptr && mode != nullptr && (mode->formats & format_bit(checked->format)) != 0;
    if (!plays) {
        message[0] = 0;
        append_message(message, sizeof(message), path ? path : "intro");
        if (!read) {
            // Where the program reads fewer formats than the player (the web page), which it reads.
            append_message(message, sizeof(message), ": the kit's module cannot be played (this program reads ");
            append_message(message, sizeof(message), PROGRAM_FORMATS->formats);
            append_message(message, sizeof(message), " modules)");
        } else if (checked != nullptr && mode == nullptr) {
            append_message(message, sizeof(message), ": the kit's playback mode, ");
            append_message(message, sizeof(message), KIT_PLAYBACK_NAMES[show_kit().playback]);
            append_message(message, sizeof(message), ", is not one this program has (");
            for (int32_t i = 0; i < playback_mode_count(); ++i) {
                append_message(message, sizeof(message), i == 0 ? "" : i + 1 < playback_mode_count() ? ", " : " or ");
                append_message(message, sizeof(message), playback_mode(i)->name);
            }
            append_message(message, sizeof(message), ")");
        } else {
            append_message(message, sizeof(message),
                           checked ? ": the kit's playback mode does not play its module's format"
                                   : ": the kit's module cannot be played");
        }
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
