// xm_builder.h -- builds XM module bytes from plain records, and loads any bytes as a song.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music/load.h"

// One pattern cell as the tracker shows it (note 97 is key off).
struct XmCell {
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct XmPattern {
    uint16_t rows = 64;
    std::vector<XmCell> cells;  // row-major, rows x channels; missing cells are empty
    std::vector<uint8_t> packed;  // when not empty: stored verbatim instead of packing the cells
    int32_t packed_size = -1;  // the stored size field; -1: the size of the data written
    uint32_t header_length = 9;
};

struct XmSample {
    std::vector<uint8_t> data;  // the stored bytes (delta-coded; see xm_delta_8/xm_delta_16)
    int64_t length = -1;  // stored length field in bytes; -1: data.size()
    uint32_t loop_start = 0;  // bytes
    uint32_t loop_length = 0;  // bytes
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t type = 0;  // bits 0-1 loop (1 forward, 2 ping-pong), bit 4 16-bit
    uint8_t pan = 128;
    int8_t relative_note = 0;
};

struct XmPoint {
    uint16_t x = 0;
    uint16_t y = 0;
};

struct XmInstrument {
    std::vector<XmSample> samples;
    int32_t num_samples = -1;  // stored sample count; -1: samples.size()
    int64_t header_size = -1;  // -1: 263 with samples, 29 without
    uint8_t note_sample[96] = {};
    XmPoint volume_points[12] = {};
    XmPoint pan_points[12] = {};
    uint8_t num_volume_points = 0;
    uint8_t num_pan_points = 0;
    uint8_t volume_sustain = 0;
    uint8_t volume_loop_start = 0;
    uint8_t volume_loop_end = 0;
    uint8_t pan_sustain = 0;
    uint8_t pan_loop_start = 0;
    uint8_t pan_loop_end = 0;
    uint8_t volume_type = 0;
    uint8_t pan_type = 0;
    uint8_t vibrato_type = 0;
    uint8_t vibrato_sweep = 0;
    uint8_t vibrato_depth = 0;
    uint8_t vibrato_rate = 0;
    uint16_t fadeout = 0;
};

struct XmModule {
    std::string id = "Extended Module: ";  // the first 17 bytes (padded or cut to 17)
    std::string name = "test";
    std::string tracker = "xm_builder";  // the name of the program that saved the file
    uint16_t version = 0x0104;
    uint32_t header_size = 276;
    uint16_t song_length = 1;
    uint16_t restart_position = 0;
    uint16_t num_channels = 4;
    int32_t num_patterns = -1;  // stored pattern count; -1: patterns.size()
    int32_t num_instruments = -1;  // stored instrument count; -1: instruments.size()
    uint16_t flags = 1;
    uint16_t default_speed = 6;
    uint16_t default_bpm = 125;
    uint8_t orders[256] = {};
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
};

// The module's bytes as an XM file.
std::vector<uint8_t> build_xm(const XmModule& module);

// Sample values delta-coded as an XM file stores them (16-bit values little-endian).
std::vector<uint8_t> xm_delta_8(const std::vector<int8_t>& values);
std::vector<uint8_t> xm_delta_16(const std::vector<int16_t>& values);

// Loads a copy of bytes, held in a buffer of exactly their size so that a read past them is caught;
// a song loaded starts in the intro's playback mode unless the test picks another.
Song* load_memory_module(const std::vector<uint8_t>& bytes);
// Why the last load_memory_module failed (SONG_LOAD_OK after a success), and the reads of it that
// asked for more bytes than were left.
SongLoadError memory_load_error();
int32_t memory_load_short_reads();

// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> read_file_bytes(const std::string& path);

// The .xm files of a folder of the test corpus (INTRO_CORPUS_DIR, from the environment or the
// build), sorted; none when the folder is missing.
std::vector<std::string> corpus_modules(const char* folder, const char* extension = ".xm");
