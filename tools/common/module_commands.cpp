// module_commands.cpp -- a module's commands that a playback mode leaves out.
#include "common/module_commands.h"

#include <cstdio>

#include "music/xm_commands.h"

namespace {

// S3M's letter for its S commands.
constexpr uint8_t S3M_SPECIAL = 19;

// The names of the S3M commands that st3 leaves out; the others it plays.
const std::map<int32_t, const char*> S3M_NAMES = {
    {S3M_KEY_COMMAND + 13, "Mxx set channel volume (not an ST3 command)"},
    {S3M_KEY_COMMAND + 14, "Nxy channel volume slide (not an ST3 command)"},
    {S3M_KEY_COMMAND + 16, "Pxy panning slide (not an ST3 command)"},
    {S3M_KEY_COMMAND + 23, "Wxy global volume slide (not an ST3 command)"},
    {S3M_KEY_COMMAND + 25, "Yxy panbrello (not an ST3 command)"},
    {S3M_KEY_COMMAND + 26, "Zxx MIDI macro (not an ST3 command)"},
    {S3M_KEY_SPECIAL + 0x0, "S0x set filter"},
    {S3M_KEY_SPECIAL + 0x1, "S1x glissando control"},
    {S3M_KEY_SPECIAL + 0x5, "S5x panbrello waveform (not an ST3 command)"},
    {S3M_KEY_SPECIAL + 0x6, "S6x fine pattern delay (not an ST3 command)"},
    {S3M_KEY_SPECIAL + 0x7, "S7x instrument control (not an ST3 command)"},
    {S3M_KEY_SPECIAL + 0x9, "S9x sound control (not an ST3 command)"},
    {S3M_KEY_SPECIAL + 0xA, "SAx high offset (not an ST3 command)"},
    {S3M_KEY_SPECIAL + 0xF, "SFx funk repeat"},
};

}  // namespace

int32_t module_command_key(uint8_t format, const Note& cell)
{
    if (format == FORMAT_S3M)
        return cell.effect == S3M_SPECIAL ? S3M_KEY_SPECIAL + (cell.param >> 4) : S3M_KEY_COMMAND + cell.effect;
    return xm_command_key(cell);
}

std::map<int32_t, int64_t> commands_left_out(const Song* song, const Playback* mode)
{
    std::map<int32_t, int64_t> left_out;
    for (int32_t p = 0; p < song->num_pattern_slots; p++) {
        const Pattern& pattern = song->patterns[p];
        if (!pattern.notes) continue;
        const int64_t cells = static_cast<int64_t>(pattern.stored_rows) * song->num_channels;
        for (int64_t c = 0; c < cells; c++)
            if (!mode->carries_out(pattern.notes[c])) left_out[module_command_key(song->format, pattern.notes[c])]++;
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

std::string command_name(int32_t key)
{
    char text[64];
    if (key >= S3M_KEY_SPECIAL) {
        const auto named = S3M_NAMES.find(key);
        if (named != S3M_NAMES.end()) return named->second;
        if (key >= S3M_KEY_COMMAND) {
            const int32_t letter = key - S3M_KEY_COMMAND;
            std::snprintf(text, sizeof(text), "%cxx", letter >= 1 && letter <= 26 ? '@' + letter : '?');
        } else {
            std::snprintf(text, sizeof(text), "S%Xx", key - S3M_KEY_SPECIAL);
        }
        return text;
    }
    xm_command_name(key, text, sizeof(text));
    return text;
}

std::string command_short_name(int32_t key)
{
    const std::string name = command_name(key);
    return name.substr(0, name.find(' '));
}
