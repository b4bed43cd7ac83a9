// module_kinds.cpp -- the names of the module formats: those the player reads, and those it
// recognises by their signatures but does not play.
#include "music/module_kinds.h"

#include <cstring>

#include "music/song.h"

const char* format_name(uint8_t format)
{
    switch (format) {
    case FORMAT_MOD:
        return "MOD";
    case FORMAT_S3M:
        return "S3M";
    case FORMAT_IT:
        return "IT";
    default:
        return "XM";
    }
}

void module_title(const uint8_t* bytes, size_t size, uint8_t format, char* title, size_t title_size)
{
    // Where each format's header keeps the song's name: XM after "Extended Module: ", IT after "IMPM",
    // MOD and S3M at the start.
    const size_t offset = format == FORMAT_XM ? 17 : format == FORMAT_IT ? 4 : 0;
    const size_t length = format == FORMAT_XM || format == FORMAT_MOD ? 20 : format == FORMAT_IT ? 26 : 28;
    size_t n = 0;
    for (size_t i = offset; i < offset + length && i < size && bytes[i] != 0 && n + 1 < title_size; ++i)
        title[n++] = bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '?';
    while (n > 0 && title[n - 1] == ' ') --n;
    if (title_size > 0) title[n] = 0;
}

namespace {

struct Signature {
    size_t offset;
    const char* bytes;
    size_t length;
    const char* kind;
};

// Signatures of module formats the player does not read, by what they are called.
constexpr Signature UNPLAYED[] = {
    {0, "MMD0", 4, "an MED module"},
    {0, "MMD1", 4, "an MED module"},
    {0, "MMD2", 4, "an MED module"},
    {0, "MMD3", 4, "an MED module"},
    {0, "MED\x04", 4, "an MED module"},
    {0, "MTM", 3, "an MTM (MultiTracker) module"},
    {0, "MAS_UTrack_V00", 14, "an ULT (UltraTracker) module"},
    {0, "FAR\xFE", 4, "a FAR (Farandole) module"},
    {0, "OKTASONG", 8, "an OKT (Oktalyzer) module"},
    {0, "DBM0", 4, "a DBM (DigiBooster Pro) module"},
    {0, "DIGI Booster module", 19, "a DIGI (DigiBooster) module"},
    {0, "PSM ", 4, "a PSM (Epic MegaGames) module"},
    {0, "MT20", 4, "an MT2 (MadTracker 2) module"},
    {0, "MO3", 3, "an MO3 (compressed) module"},
    {0, "GDM\xFE", 4, "a GDM (General DigiMusic) module"},
    {0, "DDMF", 4, "a DMF (X-Tracker) module"},
    {0, "DMDL", 4, "an MDL (DigiTrakker) module"},
    {0, "AMF", 3, "an AMF (DSMI) module"},
    {0, "ASYLUM Music Format", 19, "an AMF (Asylum) module"},
    {0, "Extreme", 7, "an AMS (Extreme's Tracker) module"},
    {0, "AMShdr\x1A", 7, "an AMS (Velvet Studio) module"},
    {0, "RIFF", 4, "a RIFF file (not a tracker module the player reads)"},
    {0, "if", 2, "a 669 (Composer 669) module"},
    {0, "JN", 2, "a 669 (UNIS 669) module"},
    {44, "PTMF", 4, "a PTM (PolyTracker) module"},
    {20, "!Scream!", 8, "an STM (Scream Tracker 2) module"},
    {20, "BMOD2STM", 8, "an STM (Scream Tracker 2) module"},
    {1080, "FLT8", 4, nullptr},  // a MOD the loader reads: listed so that it is never called another format
};

}  // namespace

const char* unplayed_module_kind(const uint8_t* bytes, size_t size)
{
    for (const Signature& s : UNPLAYED) {
        if (size >= s.offset + s.length && std::memcmp(bytes + s.offset, s.bytes, s.length) == 0) {
            if (s.kind == nullptr) {
                return nullptr;
            }
            // The two-letter 669 marks are common at the start of any file: only with the 669
            // header's sizes in range (at most 64 samples, 128 patterns).
            if (s.length == 2 && (size < 0x1F1 || bytes[0x6E] > 64 || bytes[0x6F] > 128)) {
                continue;
            }
            return s.kind;
        }
    }
    return nullptr;
}
