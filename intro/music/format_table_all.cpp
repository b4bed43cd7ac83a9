// format_table_all.cpp -- the table of every loader and playback mode.
#include "music/format_table.h"

namespace {

// The signature-less 15-sample MOD last.
const SongLoader* const LOADERS[] = {&LOADER_XM, &LOADER_S3M, &LOADER_IT, &LOADER_MOD, &LOADER_MOD15};
const Playback* const MODES[] = {&PLAYBACK_FT2, &PLAYBACK_PT2, &PLAYBACK_ST3, &PLAYBACK_IT, &PLAYBACK_INTRO};

}  // namespace

const FormatTable FORMATS_ALL = {"XM, MOD, S3M or IT", LOADERS, sizeof(LOADERS) / sizeof(LOADERS[0]), MODES,
                                 sizeof(MODES) / sizeof(MODES[0])};
