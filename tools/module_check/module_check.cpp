// module_check.cpp -- the build's check of the module it embeds: loaded with the player's own
// loader, refused with the loader's reason, and (on request) the commands it uses that only the ft2
// playback mode plays. Built for the host at configure time, so that cross builds are checked too.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/module_file.h"
#include "music/load.h"
#include "music/playback.h"
#include "music/song.h"
#include "music/xm_commands.h"

namespace {

constexpr const char* USAGE =
    "usage: module-check [--format] [--ft2-only] MODULE\n"
    "\n"
    "Loads MODULE with the intro's own loader. Exit 0 when the player can play it; exit 1 with the\n"
    "reason on one line of standard error when it cannot; exit 2 on bad usage.\n"
    "\n"
    "  --format    print one line 'format: ' and the name of the loader that takes the module (XM,\n"
    "              MOD, S3M), also when it then refuses it; nothing when no loader takes it\n"
    "  --ft2-only  print one line 'ft2-only:' followed by the codes of the commands the module uses\n"
    "              that only the ft2 playback mode carries out (the intro mode ignores them), sorted\n"
    "  --help      this text\n";

// The sorted codes of the commands of the song's cells that ft2 carries out and intro does not.
std::set<std::string> ft2_only_commands(const Song* song)
{
    std::set<std::string> codes;
    for (int32_t p = 0; p < song->num_pattern_slots; ++p) {
        const Pattern& pattern = song->patterns[p];
        for (int32_t row = 0; row < pattern.rows; ++row) {
            const Note* cells = pattern_row(&pattern, row, song->num_channels);
            for (int32_t c = 0; cells != nullptr && c < song->num_channels; ++c) {
                if (PLAYBACK_FT2.carries_out(cells[c]) && !PLAYBACK_INTRO.carries_out(cells[c])) {
                    char code[16];
                    xm_command_code(xm_command_key(cells[c]), code, sizeof(code));
                    codes.insert(code);
                }
            }
        }
    }
    return codes;
}

}  // namespace

int main(int argc, char** argv)
{
    bool ft2_only = false;
    bool format = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (arg == "--ft2-only") {
            ft2_only = true;
        } else if (arg == "--format") {
            format = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "module-check: unknown option '%s' (see --help)\n", arg.c_str());
            return 2;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 1) {
        std::fputs("module-check: expected one module file (see --help)\n", stderr);
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string message;
    if (!read_module_file(paths[0], bytes, message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    const SongLoader* loader = find_loader(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (format && loader != nullptr) {
        std::printf("format: %s\n", loader->name);
        std::fflush(stdout);
    }
    SongLoadError error = SONG_LOAD_OK;
    Song* song = load_song(bytes.data(), static_cast<int32_t>(bytes.size()), &error);
    if (song == nullptr) {
        std::fprintf(stderr, "%s\n", song_load_error_text(error));
        return 1;
    }
    if (ft2_only) {
        std::string line = "ft2-only:";
        for (const std::string& code : ft2_only_commands(song)) {
            line += " " + code;
        }
        std::printf("%s\n", line.c_str());
    }
    free_song(song);
    return 0;
}
