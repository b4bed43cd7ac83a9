// e2e_support.h -- running intro-capture and xm2wav as subprocesses and reading what they wrote.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct RunResult {
    int32_t exit_code;  // 255 for a program's -1
    std::string output;  // standard output and error together
};

// Runs the program at path with the arguments (no shell); its output is kept in the work folder.
RunResult run_program(const std::string& path, const std::vector<std::string>& arguments);
RunResult run_capture(const std::vector<std::string>& arguments);

// A fresh, empty folder for one test's files.
std::string work_folder(const std::string& name);
std::string read_file(const std::string& path);

struct TraceRow {
    uint32_t frame;
    double time;
    uint32_t state;
    float fade_level;
    uint32_t song_ms;
    uint64_t audio_frames;
    std::string picture;
};

// The frame lines and the closing line's key=value fields.
struct Trace {
    std::vector<TraceRow> rows;
    std::map<std::string, std::string> end;
};

// Fails the current test (and returns what it got) when the file is not a trace.
Trace read_trace(const std::string& path);

// 16-bit stereo samples of a 44100 Hz WAV file; fails the current test when it is not one.
std::vector<int16_t> read_wav(const std::string& path);

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;

    uint8_t channel(int32_t x, int32_t y, int32_t c) const { return rgb[(static_cast<size_t>(y) * width + x) * 3 + c]; }
    int32_t luma(int32_t x, int32_t y) const { return channel(x, y, 0) + channel(x, y, 1) + channel(x, y, 2); }
};

Picture read_png(const std::string& path);
// Mean of r + g + b over the picture.
double mean_luma(const Picture& picture);

// Whether ffmpeg can be started from PATH.
bool ffmpeg_available();
