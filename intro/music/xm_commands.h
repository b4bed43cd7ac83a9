// xm_commands.h -- the XM command vocabulary: the effect-column codes with their letters and names,
// the E and X sub-commands, and the volume column's commands. Every user reads them from here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "music/song.h"

// Effect-column codes (the letter is the code in base 36: 0-9, then A = 10 ... Z = 35).
enum XmCommand : uint8_t {
    XM_ARPEGGIO = 0x00,  // 0xy
    XM_PORTA_UP = 0x01,  // 1xx
    XM_PORTA_DOWN = 0x02,  // 2xx
    XM_TONE_PORTA = 0x03,  // 3xx
    XM_VIBRATO = 0x04,  // 4xy
    XM_TONE_PORTA_SLIDE = 0x05,  // 5xy
    XM_VIBRATO_SLIDE = 0x06,  // 6xy
    XM_TREMOLO = 0x07,  // 7xy
    XM_PANNING = 0x08,  // 8xx
    XM_OFFSET = 0x09,  // 9xx
    XM_VOLUME_SLIDE = 0x0A,  // Axy
    XM_JUMP = 0x0B,  // Bxx
    XM_VOLUME = 0x0C,  // Cxx
    XM_BREAK = 0x0D,  // Dxx
    XM_EXTENDED = 0x0E,  // Exy: x picks an XmExtended
    XM_SPEED = 0x0F,  // Fxx
    XM_GLOBAL_VOLUME = 0x10,  // Gxx
    XM_GLOBAL_SLIDE = 0x11,  // Hxy
    XM_KEY_OFF = 0x14,  // Kxx
    XM_ENVELOPE_POSITION = 0x15,  // Lxx
    XM_PAN_SLIDE = 0x19,  // Pxy
    XM_MULTI_RETRIG = 0x1B,  // Rxy
    XM_TREMOR = 0x1D,  // Txy
    XM_EXTRA_FINE = 0x21,  // Xxy: x picks an XmExtraFine
    XM_COMMAND_COUNT = 36,
};

// The E sub-commands, by the parameter's high nibble.
enum XmExtended : uint8_t {
    XM_EX_FILTER = 0x0,
    XM_EX_FINE_UP = 0x1,
    XM_EX_FINE_DOWN = 0x2,
    XM_EX_GLISSANDO = 0x3,
    XM_EX_VIBRATO_WAVE = 0x4,
    XM_EX_FINETUNE = 0x5,
    XM_EX_LOOP = 0x6,
    XM_EX_TREMOLO_WAVE = 0x7,
    XM_EX_COARSE_PANNING = 0x8,
    XM_EX_RETRIG = 0x9,
    XM_EX_FINE_VOLUME_UP = 0xA,
    XM_EX_FINE_VOLUME_DOWN = 0xB,
    XM_EX_CUT = 0xC,
    XM_EX_DELAY = 0xD,
    XM_EX_PATTERN_DELAY = 0xE,
    XM_EX_UNUSED = 0xF,
};

// The X sub-commands, by the parameter's high nibble.
enum XmExtraFine : uint8_t {
    XM_X_FINE_UP = 0x1,
    XM_X_FINE_DOWN = 0x2,
};

// Volume-column bytes: 0x10..0x50 set the volume 0..64; from 0x60 the high nibble is a command.
inline constexpr uint8_t XM_VOLUME_SET_FIRST = 0x10;
inline constexpr uint8_t XM_VOLUME_SET_LAST = 0x50;
enum XmVolumeCommand : uint8_t {
    XM_VOL_SLIDE_DOWN = 0x6,
    XM_VOL_SLIDE_UP = 0x7,
    XM_VOL_FINE_DOWN = 0x8,
    XM_VOL_FINE_UP = 0x9,
    XM_VOL_VIBRATO_SPEED = 0xA,
    XM_VOL_VIBRATO = 0xB,
    XM_VOL_PANNING = 0xC,
    XM_VOL_PAN_LEFT = 0xD,
    XM_VOL_PAN_RIGHT = 0xE,
    XM_VOL_TONE_PORTA = 0xF,
};

// The command a cell's effect column names, as one number: code + 1 for a plain command,
// XM_KEY_EXTENDED + x for Ex, XM_KEY_EXTRA_FINE + x for Xx.
inline constexpr int32_t XM_KEY_EXTENDED = 0x100;
inline constexpr int32_t XM_KEY_EXTRA_FINE = 0x200;
int32_t xm_command_key(const Note& cell);
// The command's letter: 0-9, A-Z; '?' past Z.
char xm_command_letter(uint8_t effect);
// The command's short code as a tracker shows it in a cell: "Fxx", "E6x", "X1x".
void xm_command_code(int32_t key, char* text, size_t size);
// The command's name as a tracker lists it, e.g. "4xy vibrato" or "E9x retrigger note", into text
// (cut to size); a code no tracker has gets a plain description.
void xm_command_name(int32_t key, char* text, size_t size);
