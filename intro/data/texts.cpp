// texts.cpp -- the presentation lines and the credit lines, in the font's characters
// ('{' reads as a colon, '|' as a dash, '}' as the digit four).
#include "data/embedded.h"

const char* const show_line_texts[SHOW_LINE_COUNT] = {
    "team zarvo",
    "is proud to present you",
    "another fine release",
    "supplied by{ team zarvo",
    "cracked by{ team zarvo",
    "packed by{ team zarvo",
    "and now team zarvo greets{",
    "glasswurm | nullkraft | ohmbrella",
    "quarzbox | mellowbyte | sinusfeld | hexmoor",
    "kelpforge | tinnitoad | poppyseed | drosselwerk",
    "and greets to our fans all over",
};

const char* const credit_line_texts[CREDIT_LINE_COUNT] = {
    "kod{ ferrox | team zarvo",
    "kod{ nimbletoe | team zarvo",
    "zik{ oboe} | team zarvo",
    "gfx{ quillwisp | team zarvo",
};
