// module_commands.cpp -- a module's commands that a playback mode leaves out.
#include "common/module_commands.h"

#include "music/xm_commands.h"

std::map<int32_t, int64_t> commands_left_out(const Song* song, const Playback* mode)
{
    std::map<int32_t, int64_t> left_out;
    for (int32_t p = 0; p < song->num_pattern_slots; p++) {
        const Pattern& pattern = song->patterns[p];
        if (!pattern.notes) continue;
        const int64_t cells = static_cast<int64_t>(pattern.stored_rows) * song->num_channels;
        for (int64_t c = 0; c < cells; c++)
            if (!mode->carries_out(pattern.notes[c])) left_out[xm_command_key(pattern.notes[c])]++;
    }
    return left_out;
}

std::vector<std::string> commands_only_in(const Song* song, const Playback* plays, const Playback* leaves)
{
    const std::map<int32_t, int64_t> by_plays = commands_left_out(song, plays);
    std::vector<std::string> names;
    for (const auto& [key, count] : commands_left_out(song, leaves))
        if (!by_plays.count(key)) names.push_back(command_short_name(key));
    return names;
}

std::string command_short_name(int32_t key)
{
    char text[64];
    xm_command_name(key, text, sizeof(text));
    std::string name = text;
    return name.substr(0, name.find(' '));
}
