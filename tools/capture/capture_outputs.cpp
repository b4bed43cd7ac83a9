// capture_outputs.cpp -- the WAV, Y4M, PNG and MP4 writers of intro-capture.
#include "capture_outputs.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include <stb/stb_image_write.h>

#include "common/wav_file.h"

namespace {

// The RIFF sizes are 32-bit.
constexpr uint64_t WAV_MAX_DATA_BYTES = 0xFFFFFFFFu - WAV_HEADER_BYTES;

std::string system_error(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// A 0x00RRGGBB pixel of the frame.
uint32_t pixel_at(const FrameView& frame, int32_t x, int32_t y)
{
    const auto* row = reinterpret_cast<const uint8_t*>(frame.pixels) + static_cast<intptr_t>(y) * frame.pitch;
    return reinterpret_cast<const uint32_t*>(row)[x];
}

// "file:" keeps ffmpeg from reading a path as an option or another protocol.
std::string ffmpeg_path(const std::string& path)
{
    return "file:" + path;
}

// Runs ffmpeg with the arguments after the program name; false with a message when it cannot be
// started.
ProcessHandle start_ffmpeg(const std::vector<std::string>& arguments, bool pipe_input, std::string& error)
{
    std::vector<const char*> argv{"ffmpeg"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    int32_t code = 0;
    ProcessHandle process = process_start(argv.data(), pipe_input, nullptr, &code);
    if (!process) {
        error = code == ENOENT ? "--out FILE.mp4 needs ffmpeg, which is not on PATH (install it, or use --out FILE.y4m)"
                               : std::string("ffmpeg could not be started: ") + std::strerror(code);
    }
    return process;
}

void remove_quietly(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

bool wav_open(WavWriter& wav, const std::string& path, int32_t rate, std::string& error)
{
    wav.file = std::fopen(path.c_str(), "wb");
    if (!wav.file) {
        error = system_error("cannot create", path);
        return false;
    }
    uint8_t header[WAV_HEADER_BYTES];
    wav_header(header, rate, 0);
    if (std::fwrite(header, 1, sizeof header, wav.file) != sizeof header) {
        error = system_error("cannot write", path);
        return false;
    }
    wav.data_bytes = 0;
    return true;
}

bool wav_write(WavWriter& wav, const int16_t* samples, uint32_t frames, std::string& error)
{
    uint64_t bytes = static_cast<uint64_t>(frames) * 4;
    if (wav.data_bytes + bytes > WAV_MAX_DATA_BYTES) {
        error = "the sound is too long for a WAV file (4 GiB)";
        return false;
    }
    // Little-endian 16-bit values, left first.
    uint8_t chunk[4096];
    size_t count = static_cast<size_t>(frames) * 2;
    for (size_t done = 0; done < count;) {
        size_t run = std::min(count - done, sizeof chunk / 2);
        for (size_t i = 0; i < run; ++i) put_u16(chunk + 2 * i, static_cast<uint16_t>(samples[done + i]));
        if (std::fwrite(chunk, 2, run, wav.file) != run) {
            error = std::string("cannot write the sound: ") + std::strerror(errno);
            return false;
        }
        done += run;
    }
    wav.data_bytes += bytes;
    return true;
}

bool wav_finish(WavWriter& wav, std::string& error)
{
    if (!wav.file) return true;
    // The two sizes, rewritten in place.
    uint8_t riff_size[4], data_size[4];
    put_u32(riff_size, static_cast<uint32_t>(wav.data_bytes + WAV_HEADER_BYTES - 8));
    put_u32(data_size, static_cast<uint32_t>(wav.data_bytes));
    bool ok = std::fseek(wav.file, 4, SEEK_SET) == 0 && std::fwrite(riff_size, 1, 4, wav.file) == 4 &&
              std::fseek(wav.file, 40, SEEK_SET) == 0 && std::fwrite(data_size, 1, 4, wav.file) == 4;
    ok = std::fclose(wav.file) == 0 && ok;
    wav.file = nullptr;
    if (!ok) error = std::string("cannot finish the WAV file: ") + std::strerror(errno);
    return ok;
}

bool y4m_open(Y4mWriter& y4m, const std::string& path, int32_t width, int32_t height, int32_t scale, int32_t fps,
              std::string& error)
{
    y4m.file = std::fopen(path.c_str(), "wb");
    if (!y4m.file) {
        error = system_error("cannot create", path);
        return false;
    }
    y4m.scale = scale;
    y4m.planes.resize(static_cast<size_t>(width) * scale * height * scale * 3);
    if (std::fprintf(y4m.file, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C444\n", width * scale, height * scale, fps) < 0) {
        error = system_error("cannot write", path);
        return false;
    }
    return true;
}

bool y4m_write(Y4mWriter& y4m, const FrameView& frame, std::string& error)
{
    int32_t scale = y4m.scale;
    size_t width = static_cast<size_t>(frame.width) * scale;
    size_t plane = width * frame.height * scale;
    uint8_t* luma = y4m.planes.data();
    uint8_t* blue_diff = luma + plane;
    uint8_t* red_diff = blue_diff + plane;
    for (int32_t y = 0; y < frame.height; ++y) {
        for (int32_t x = 0; x < frame.width; ++x) {
            uint32_t p = pixel_at(frame, x, y);
            int32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            auto yy = static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
            auto cb = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            auto cr = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
            for (int32_t dy = 0; dy < scale; ++dy) {
                size_t at = (static_cast<size_t>(y) * scale + dy) * width + static_cast<size_t>(x) * scale;
                std::memset(luma + at, yy, scale);
                std::memset(blue_diff + at, cb, scale);
                std::memset(red_diff + at, cr, scale);
            }
        }
    }
    if (std::fputs("FRAME\n", y4m.file) < 0 || std::fwrite(luma, 1, plane * 3, y4m.file) != plane * 3) {
        error = std::string("cannot write the video: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool y4m_finish(Y4mWriter& y4m, std::string& error)
{
    if (!y4m.file) return true;
    bool ok = std::fclose(y4m.file) == 0;
    y4m.file = nullptr;
    if (!ok) error = std::string("cannot finish the video: ") + std::strerror(errno);
    return ok;
}

bool png_write(const std::string& path, const FrameView& frame, int32_t scale, std::string& error)
{
    int32_t width = frame.width * scale;
    int32_t height = frame.height * scale;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p = pixel_at(frame, x / scale, y / scale);
            uint8_t* at = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            at[0] = static_cast<uint8_t>(p >> 16);
            at[1] = static_cast<uint8_t>(p >> 8);
            at[2] = static_cast<uint8_t>(p);
        }
    }
    if (!stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool mp4_open(Mp4Writer& mp4, const std::string& path, int32_t width, int32_t height, int32_t scale, int32_t fps,
              int32_t rate, std::string& error)
{
    mp4.output = path;
    mp4.video_part = path + ".video-part";
    mp4.rows.resize(static_cast<size_t>(width) * height);
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string scaled = std::to_string(width * scale) + ":" + std::to_string(height * scale);
    mp4.encoder = start_ffmpeg({"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr0",
                                "-s", size, "-framerate", std::to_string(fps), "-i", "pipe:0", "-vf",
                                "scale=" + scaled + ":flags=neighbor", "-c:v", "libx264", "-preset", "medium",
                                "-crf", "18", "-pix_fmt", "yuv420p", "-f", "mp4", ffmpeg_path(mp4.video_part)},
                               true, error);
    if (!mp4.encoder) return false;
    return wav_open(mp4.sound, path + ".sound-part.wav", rate, error);
}

bool mp4_write(Mp4Writer& mp4, const FrameView& frame, std::string& error)
{
    // bgr0 in memory order is the 0x00RRGGBB word on a little-endian machine, packed row by row.
    for (int32_t y = 0; y < frame.height; ++y) {
        const auto* row = reinterpret_cast<const uint8_t*>(frame.pixels) + static_cast<intptr_t>(y) * frame.pitch;
        for (int32_t x = 0; x < frame.width; ++x) {
            uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
            auto* out = reinterpret_cast<uint8_t*>(&mp4.rows[static_cast<size_t>(y) * frame.width + x]);
            out[0] = static_cast<uint8_t>(p);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p >> 16);
            out[3] = 0;
        }
    }
    if (!process_write(mp4.encoder, mp4.rows.data(), mp4.rows.size() * 4)) {
        error = "ffmpeg stopped taking the video (see its message above)";
        return false;
    }
    return true;
}

bool mp4_finish(Mp4Writer& mp4, bool keep, std::string& error)
{
    std::string sound_part = mp4.output + ".sound-part.wav";
    bool ok = true;
    if (mp4.encoder) {
        int32_t code = process_finish(mp4.encoder);
        mp4.encoder = nullptr;
        if (keep && code != 0) {
            error = "ffmpeg could not encode the video (exit code " + std::to_string(code) + ")";
            ok = false;
        }
    }
    ok = wav_finish(mp4.sound, error) && ok;
    if (ok && keep) {
        ProcessHandle muxer = start_ffmpeg({"-hide_banner", "-loglevel", "error", "-y", "-i",
                                            ffmpeg_path(mp4.video_part), "-i", ffmpeg_path(sound_part), "-map",
                                            "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
                                            "-movflags", "+faststart", "-f", "mp4", ffmpeg_path(mp4.output)},
                                           false, error);
        int32_t code = muxer ? process_finish(muxer) : -1;
        if (muxer && code != 0) {
            error = "ffmpeg could not put the sound to the video (exit code " + std::to_string(code) + ")";
        }
        ok = code == 0;
    }
    remove_quietly(mp4.video_part);
    remove_quietly(sound_part);
    return ok;
}
