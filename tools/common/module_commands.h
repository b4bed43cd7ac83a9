// module_commands.h -- which of a module's effect-column commands a playback mode leaves out, for the
// tools that tell the user (xm2wav --info, intro-kit check).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "music/playback.h"
#include "music/song.h"

// The command a cell of a song of this format names, as one number: the XM vocabulary's key
// (xm_command_key) for XM and MOD; for S3M, S3M_KEY_COMMAND + the command's letter number (A = 1)
// and S3M_KEY_SPECIAL + x for the Sx commands.
inline constexpr int32_t S3M_KEY_SPECIAL = 0x300;
inline constexpr int32_t S3M_KEY_COMMAND = 0x400;
int32_t module_command_key(uint8_t format, const Note& cell);
// The cells of the song's patterns whose command the mode does not carry out, counted by command
// (module_command_key).
std::map<int32_t, int64_t> commands_left_out(const Song* song, const Playback* mode);
// The commands that `plays` carries out and `leaves` does not, by their short names ("B", "E9x" as
// "E9"...), in key order.
std::vector<std::string> commands_only_in(const Song* song, const Playback* plays, const Playback* leaves);
// A command's name as its tracker lists it, e.g. "Bxx position jump" (module_command_key).
std::string command_name(int32_t key);
// A command's short name: the first word of its tracker name, e.g. "Bxx" or "E9x".
std::string command_short_name(int32_t key);
