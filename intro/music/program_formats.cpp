// program_formats.cpp -- a program's formats unless it has a table of its own: every format.
#include "music/format_table.h"

const FormatTable* const PROGRAM_FORMATS = &FORMATS_ALL;
