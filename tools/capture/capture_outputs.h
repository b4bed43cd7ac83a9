// capture_outputs.h -- what intro-capture writes: WAV sound, Y4M raw video, PNG stills and an
// H.264/AAC MP4 made by ffmpeg, each through a temporary file that only a finished run renames
// into place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"

// A presented frame: 0x00RRGGBB words, rows pitch bytes apart.
struct FrameView {
    const uint32_t* pixels;
    int32_t width;
    int32_t height;
    int32_t pitch;
};

// FNV-1a over the frame's pixel words, row by row: tells frames apart in the trace.
uint64_t picture_hash(const FrameView& frame);

// A file written under its temporary name beside the target and renamed onto the target by
// output_commit, so that a failed or interrupted run leaves the target as it was. The temporary
// file is created only where no file of that name exists, so discarding removes nothing but what
// this run made. A target that exists and is not a regular file (a device, a pipe) is written
// directly.
struct OutputFile {
    std::string target;
    std::string part;  // empty when the target is written directly
    std::FILE* file = nullptr;
};

// The temporary name of a target.
std::string part_name(const std::string& target);
// Whether the target is written directly (it exists and is not a regular file).
bool writes_directly(const std::string& target);
bool output_create(OutputFile& output, const std::string& target, std::string& error);
// Checks that every write reached the file and closes it, keeping it under its temporary name; on
// a failure the temporary file is removed.
bool output_close(OutputFile& output, std::string& error);
// output_close if the file is still open, then the rename onto the target.
bool output_commit(OutputFile& output, std::string& error);
// Closes the file and removes the temporary file; the target is not touched.
void output_discard(OutputFile& output);

// 16-bit stereo PCM written as it comes; the sizes are filled in when it is finished.
struct WavWriter {
    OutputFile output;
    uint64_t data_bytes = 0;
};

bool wav_open(WavWriter& wav, const std::string& path, int32_t rate, std::string& error);
bool wav_write(WavWriter& wav, const int16_t* samples, uint32_t frames, std::string& error);
// Each writer's finish completes its file under the temporary name, for output_commit to put in
// place; with keep false (nothing worth keeping was captured) the temporary files are removed.
bool wav_finish(WavWriter& wav, bool keep, std::string& error);

// The largest whole factor the picture writers scale by.
constexpr int32_t MAX_SCALE = 8;

// Raw YUV 4:4:4 video (BT.601, limited range), the picture scaled by a whole factor.
struct Y4mWriter {
    OutputFile output;
    int32_t scale = 1;
    std::vector<uint8_t> planes;
};

bool y4m_open(Y4mWriter& y4m, const std::string& path, int32_t width, int32_t height, int32_t scale, int32_t fps,
              std::string& error);
bool y4m_write(Y4mWriter& y4m, const FrameView& frame, std::string& error);
bool y4m_finish(Y4mWriter& y4m, bool keep, std::string& error);

// An RGB PNG of the frame scaled by a whole factor (nearest neighbour), written and closed under
// its temporary name in png (output_commit puts it in place); on a failed write nothing of it is
// left.
bool png_write(OutputFile& png, const std::string& path, const FrameView& frame, int32_t scale, std::string& error);

// The MP4 route: two ffmpeg processes encode, while the show runs, the frames and the sound piped
// to them into a video file and an AAC file beside the output; mp4_finish copies the two streams
// into the output's temporary file with a third ffmpeg run and removes both.
struct Mp4Writer {
    OutputFile result;  // written by ffmpeg; its file is never open here
    std::vector<std::string> streams;  // the video and the sound files: this run's own
    ProcessHandle video_encoder = nullptr;
    ProcessHandle sound_encoder = nullptr;
    std::vector<uint32_t> rows;
};

// The files the MP4 route writes beside path.
std::vector<std::string> mp4_part_names(const std::string& path);
bool mp4_open(Mp4Writer& mp4, const std::string& path, int32_t width, int32_t height, int32_t scale, int32_t fps,
              int32_t rate, std::string& error);
bool mp4_write(Mp4Writer& mp4, const FrameView& frame, std::string& error);
bool mp4_write_sound(Mp4Writer& mp4, const int16_t* samples, uint32_t frames, std::string& error);
bool mp4_finish(Mp4Writer& mp4, bool keep, std::string& error);
