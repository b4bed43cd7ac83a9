// capture_outputs.h -- what intro-capture writes: WAV sound, Y4M raw video, PNG stills and an
// H.264/AAC MP4 made by ffmpeg.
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

// 16-bit stereo PCM written as it comes; the sizes are filled in by wav_finish.
struct WavWriter {
    std::FILE* file = nullptr;
    uint64_t data_bytes = 0;
};

bool wav_open(WavWriter& wav, const std::string& path, int32_t rate, std::string& error);
bool wav_write(WavWriter& wav, const int16_t* samples, uint32_t frames, std::string& error);
bool wav_finish(WavWriter& wav, std::string& error);

// Raw YUV 4:4:4 video (BT.601, limited range), the picture scaled by a whole factor.
struct Y4mWriter {
    std::FILE* file = nullptr;
    int32_t scale = 1;
    std::vector<uint8_t> planes;
};

bool y4m_open(Y4mWriter& y4m, const std::string& path, int32_t width, int32_t height, int32_t scale, int32_t fps,
              std::string& error);
bool y4m_write(Y4mWriter& y4m, const FrameView& frame, std::string& error);
bool y4m_finish(Y4mWriter& y4m, std::string& error);

// An RGB PNG of the frame scaled by a whole factor (nearest neighbour).
bool png_write(const std::string& path, const FrameView& frame, int32_t scale, std::string& error);

// The MP4 route: one ffmpeg process encodes the frames piped to it into a video-only file beside
// the output while the sound goes to a WAV file beside it; mp4_finish muxes the two with a second
// ffmpeg run that copies the video and encodes the sound as AAC, then removes both.
struct Mp4Writer {
    std::string output;
    std::string video_part;
    ProcessHandle encoder = nullptr;
    WavWriter sound;
    std::vector<uint32_t> rows;
};

bool mp4_open(Mp4Writer& mp4, const std::string& path, int32_t width, int32_t height, int32_t scale, int32_t fps,
              int32_t rate, std::string& error);
bool mp4_write(Mp4Writer& mp4, const FrameView& frame, std::string& error);
// With keep false (nothing worth keeping was captured) the parts are only removed.
bool mp4_finish(Mp4Writer& mp4, bool keep, std::string& error);
