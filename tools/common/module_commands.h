// module_commands.h -- which of a module's effect-column commands a playback mode leaves out, for the
// tools that tell the user (xm2wav --info, intro-kit check).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "music/playback.h"
#include "music/song.h"

// The cells of the song's patterns whose command the mode does not carry out, counted by command
// (xm_command_key).
std::map<int32_t, int64_t> commands_left_out(const Song* song, const Playback* mode);
// The commands that `plays` carries out and `leaves` does not, by their short names ("B", "E9x" as
// "E9"...), in key order.
std::vector<std::string> commands_only_in(const Song* song, const Playback* plays, const Playback* leaves);
// A command's short name: the first word of its tracker name, e.g. "Bxx" or "E9x".
std::string command_short_name(int32_t key);
