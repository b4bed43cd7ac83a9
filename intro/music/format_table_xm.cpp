// format_table_xm.cpp -- the table of the XM loader and the two modes that play XM.
#include "music/format_table.h"

namespace {

const SongLoader* const LOADERS[] = {&LOADER_XM};
const Playback* const MODES[] = {&PLAYBACK_FT2, &PLAYBACK_INTRO};

}  // namespace

const FormatTable FORMATS_XM = {"XM", LOADERS, sizeof(LOADERS) / sizeof(LOADERS[0]), MODES,
                                sizeof(MODES) / sizeof(MODES[0])};
