// xm_commands.cpp -- the XM commands' letters and names.
#include "music/xm_commands.h"

#include <cstdio>

namespace {

struct CommandName {
    int32_t key;
    const char* name;
};

constexpr CommandName NAMES[] = {
    {XM_ARPEGGIO + 1, "0xy arpeggio"},
    {XM_PORTA_UP + 1, "1xx portamento up"},
    {XM_PORTA_DOWN + 1, "2xx portamento down"},
    {XM_TONE_PORTA + 1, "3xx tone portamento"},
    {XM_VIBRATO + 1, "4xy vibrato"},
    {XM_TONE_PORTA_SLIDE + 1, "5xy tone portamento + volume slide"},
    {XM_VIBRATO_SLIDE + 1, "6xy vibrato + volume slide"},
    {XM_TREMOLO + 1, "7xy tremolo"},
    {XM_PANNING + 1, "8xx set panning"},
    {XM_OFFSET + 1, "9xx sample offset"},
    {XM_VOLUME_SLIDE + 1, "Axy volume slide"},
    {XM_JUMP + 1, "Bxx position jump"},
    {XM_VOLUME + 1, "Cxx set volume"},
    {XM_BREAK + 1, "Dxx pattern break"},
    {XM_SPEED + 1, "Fxx set speed / BPM"},
    {XM_GLOBAL_VOLUME + 1, "Gxx set global volume"},
    {XM_GLOBAL_SLIDE + 1, "Hxy global volume slide"},
    {XM_KEY_OFF + 1, "Kxx key off"},
    {XM_ENVELOPE_POSITION + 1, "Lxx set envelope position"},
    {XM_PAN_SLIDE + 1, "Pxy panning slide"},
    {XM_MULTI_RETRIG + 1, "Rxy multi retrig note"},
    {XM_TREMOR + 1, "Txy tremor"},
    {XM_EXTRA_FINE + 1, "Xxy extra fine portamento"},
    {XM_KEY_EXTENDED + XM_EX_FILTER, "E0x Amiga filter"},
    {XM_KEY_EXTENDED + XM_EX_FINE_UP, "E1x fine portamento up"},
    {XM_KEY_EXTENDED + XM_EX_FINE_DOWN, "E2x fine portamento down"},
    {XM_KEY_EXTENDED + XM_EX_GLISSANDO, "E3x glissando control"},
    {XM_KEY_EXTENDED + XM_EX_VIBRATO_WAVE, "E4x vibrato waveform"},
    {XM_KEY_EXTENDED + XM_EX_FINETUNE, "E5x set finetune"},
    {XM_KEY_EXTENDED + XM_EX_LOOP, "E6x pattern loop"},
    {XM_KEY_EXTENDED + XM_EX_TREMOLO_WAVE, "E7x tremolo waveform"},
    {XM_KEY_EXTENDED + XM_EX_COARSE_PANNING, "E8x set coarse panning"},
    {XM_KEY_EXTENDED + XM_EX_RETRIG, "E9x retrigger note"},
    {XM_KEY_EXTENDED + XM_EX_FINE_VOLUME_UP, "EAx fine volume slide up"},
    {XM_KEY_EXTENDED + XM_EX_FINE_VOLUME_DOWN, "EBx fine volume slide down"},
    {XM_KEY_EXTENDED + XM_EX_CUT, "ECx note cut"},
    {XM_KEY_EXTENDED + XM_EX_DELAY, "EDx note delay"},
    {XM_KEY_EXTENDED + XM_EX_PATTERN_DELAY, "EEx pattern delay"},
    {XM_KEY_EXTENDED + XM_EX_UNUSED, "EFx (unused)"},
    {XM_KEY_EXTRA_FINE + XM_X_FINE_UP, "X1x extra fine portamento up"},
    {XM_KEY_EXTRA_FINE + XM_X_FINE_DOWN, "X2x extra fine portamento down"},
};

}  // namespace

int32_t xm_command_key(const Note& cell)
{
    if (cell.effect == XM_EXTENDED) {
        return XM_KEY_EXTENDED + (cell.param >> 4);
    }
    if (cell.effect == XM_EXTRA_FINE) {
        return XM_KEY_EXTRA_FINE + (cell.param >> 4);
    }
    return cell.effect + 1;
}

char xm_command_letter(uint8_t effect)
{
    if (effect < 10) {
        return static_cast<char>('0' + effect);
    }
    return effect < XM_COMMAND_COUNT ? static_cast<char>('A' + effect - 10) : '?';
}

void xm_command_code(int32_t key, char* text, size_t size)
{
    if (key >= XM_KEY_EXTRA_FINE) {
        std::snprintf(text, size, "X%Xx", key - XM_KEY_EXTRA_FINE);
    } else if (key >= XM_KEY_EXTENDED) {
        std::snprintf(text, size, "E%Xx", key - XM_KEY_EXTENDED);
    } else if (key - 1 < XM_COMMAND_COUNT) {
        std::snprintf(text, size, "%cxx", xm_command_letter(static_cast<uint8_t>(key - 1)));
    } else {
        std::snprintf(text, size, "#%dxx", key - 1);
    }
}

void xm_command_name(int32_t key, char* text, size_t size)
{
    for (const CommandName& entry : NAMES) {
        if (entry.key == key) {
            std::snprintf(text, size, "%s", entry.name);
            return;
        }
    }
    if (key >= XM_KEY_EXTRA_FINE) {
        std::snprintf(text, size, "X%Xy (not an FT2 command)", key - XM_KEY_EXTRA_FINE);
    } else if (key >= XM_KEY_EXTENDED) {
        std::snprintf(text, size, "E%Xy", key - XM_KEY_EXTENDED);
    } else if (key - 1 < XM_COMMAND_COUNT) {
        std::snprintf(text, size, "effect %cxx", xm_command_letter(static_cast<uint8_t>(key - 1)));
    } else {
        std::snprintf(text, size, "effect #%d xx", key - 1);
    }
}
