// program_formats_xm.cpp -- the formats of a program that plays XM alone (the web page, whose kit is
// the show's own XM): linked into it ahead of the player library, in place of program_formats.cpp.
#include "music/format_table.h"

const FormatTable* const PROGRAM_FORMATS = &FORMATS_XM;
