// capture_outputs.cpp -- the WAV, Y4M, PNG and MP4 writers of intro-capture.
#include "capture_outputs.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <stb/stb_image_write.h>

#include "common/wav_file.h"

namespace {

// The RIFF sizes are 32-bit.
constexpr uint64_t WAV_MAX_DATA_BYTES = 0xFFFFFFFFu - WAV_HEADER_BYTES;
// x264 takes 3 by itself on two cores; 4 are as fast there and faster where there are more cores.
constexpr const char* MP4_ENCODER_THREADS = "4";

std::string system_error(const std::string& what, const std::string& path, int number)
{
    return what + " " + path + ": " + std::strerror(number);
}

// A 0x00RRGGBB pixel of the frame.
const uint32_t& pixel_at(const FrameView& frame, int32_t x, int32_t y)
{
    // The pitch counts bytes, not pixels, and may exceed width * 4, so the row step is taken on a
    // byte pointer. Widening y first keeps the product out of 32-bit arithmetic.
    const auto* row = reinterpret_cast<const uint8_t*>(frame.pixels) + static_cast<intptr_t>(y) * frame.pitch;
    return reinterpret_cast<const uint32_t*>(row)[x];
}

// Hands the samples on as little-endian 16-bit values, left first, in chunks; false as soon as the
// sink refuses one.
template <typename Sink>
bool put_pcm(const int16_t* samples, uint32_t frames, Sink sink)
{
    // 4096 bytes hold 2048 samples, or 1024 stereo frames. At 44100 Hz and 60 fps a picture brings
    // 735 frames, 2940 bytes, so one pass is enough; at low frame rates the loop runs several
    // times. Zero frames give true without calling the sink.
    uint8_t chunk[4096];
    size_t count = static_cast<size_t>(frames) * 2;
    for (size_t done = 0; done < count;) {
        size_t run = std::min(count - done, sizeof chunk / 2);
        put_samples(chunk, samples + done, run);
        if (!sink(chunk, run * 2)) return false;
        done += run;
    }
    return true;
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
    // The array holds pointers into the strings of arguments, which must stay alive and unchanged
    // until process_start has returned. The closing null ends the list.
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
    // The error_code overload does not throw when the removal fails, which matters because this
    // runs on clean-up paths that are often already reporting another error.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Creates the temporary file, only where no file of that name exists; the message says which
// target it stands for.
std::FILE* create_part(const std::string& part, const std::string& target, std::string& error)
{
    // The x flag makes fopen fail with EEXIST instead of emptying a file that is already there.
    // Without it, two runs with the same target could write into one temporary file.
    std::FILE* file = std::fopen(part.c_str(), "wbx");
    if (!file) {
        // Saved at once, because building the message allocates strings and may change errno.
        int number = errno;
        error = number == EEXIST ? "cannot write " + target + ": its temporary file " + part +
                                       " already exists (left by an interrupted run?); remove it first"
                                 : "cannot write " + target + ": cannot create its temporary file " + part + ": " +
                                       std::strerror(number);
    }
    return file;
}

// Where the PNG encoder's bytes go; error_number is the first failed write's.
struct PngFile {
    std::FILE* file;
    int error_number;
};

// Callback for stbi_write_png_to_func. It returns nothing, so it cannot stop the encoder; after
// the first failed write the later chunks are dropped and png_write finds the failure in
// error_number.
void png_chunk(void* context, void* data, int size)
{
    auto* sink = static_cast<PngFile*>(context);
    auto bytes = static_cast<size_t>(size);
    if (sink->error_number == 0 && std::fwrite(data, 1, bytes, sink->file) != bytes) {
        // A short write may leave errno at zero, and zero here means success, so EIO stands in for
        // it.
        sink->error_number = errno ? errno : EIO;
    }
}

// Waits for an encoder; false with a message when a run worth keeping lost its stream.
bool finish_encoder(ProcessHandle& encoder, bool keep, const char* what, std::string& error)
{
    // A null handle means the encoder was never started or has already been waited for. The handle
    // is cleared below, so a second call does nothing. With keep false the exit code is ignored,
    // since the stream is thrown away.
    if (!encoder) return true;
    int32_t code = process_finish(encoder);
    encoder = nullptr;
    if (keep && code != 0) {
        error = std::string("ffmpeg could not encode the ") + what + " (exit code " + std::to_string(code) + ")";
        return false;
    }
    return true;
}

// One row of pixels into the three planes (BT.601, limited range), each pixel SCALE times over.
template <int32_t SCALE>
void yuv_row(const uint32_t* pixels, int32_t count, uint8_t* luma, uint8_t* blue_diff, uint8_t* red_diff)
{
    for (int32_t x = 0; x < count; ++x) {
        uint32_t p = pixels[x];
        int32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // The weights are scaled by 256, and adding 128 before the shift rounds to nearest. White
        // gives (220 * 255 + 128) >> 8 = 219, plus 16 = 235; black gives 16. The chroma weights
        // sum to zero, so greys land on 128. Negative sums rely on the shift rounding down: red's
        // cb is (-9690 + 128) >> 8 = -38, stored as 90.
        auto yy = static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
        auto cb = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
        auto cr = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        for (int32_t dx = 0; dx < SCALE; ++dx) {
            luma[x * SCALE + dx] = yy;
            blue_diff[x * SCALE + dx] = cb;
            red_diff[x * SCALE + dx] = cr;
        }
    }
}

// By scale - 1.
using YuvRowFn = void (*)(const uint32_t*, int32_t, uint8_t*, uint8_t*, uint8_t*);
// SCALE is a compile-time constant in each instance, so the innermost copy loop has a fixed
// length. The table is indexed without a check in y4m_write; y4m_open has to refuse other scales
// first.
constexpr YuvRowFn YUV_ROWS[] = {yuv_row<1>, yuv_row<2>, yuv_row<3>, yuv_row<4>,
                                 yuv_row<5>, yuv_row<6>, yuv_row<7>, yuv_row<8>};
// Raising MAX_SCALE without adding rows here stops the build instead of letting y4m_write index
// past the table.
static_assert(std::size(YUV_ROWS) == MAX_SCALE);

}  // namespace

// Folds the bytes in memory order, the fourth byte of each pixel included, so the value depends on
// the machine's byte order and on that unused byte as well as on the colours.
uint64_t picture_hash(const FrameView& frame)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (int32_t y = 0; y < frame.height; ++y) {
        const auto* row = reinterpret_cast<const uint8_t*>(frame.pixels) + static_cast<intptr_t>(y) * frame.pitch;
        // Stops at the last pixel rather than at the pitch, so padding between rows does not
        // change the hash.
        for (int32_t i = 0; i < frame.width * 4; ++i) hash = (hash ^ row[i]) * 0x100000001B3ull;
    }
    return hash;
}

// The temporary file sits in the target's own folder, which lets output_commit put it in place
// with a plain rename. planned_files also calls this to find clashes, so the names must come from
// here.
std::string part_name(const std::string& target)
{
    return target + ".part";
}

// True for an existing target such as a device or a named pipe. Renaming a finished file over one
// would replace the device or pipe itself, so output_create opens it in place. A target that is
// missing or cannot be examined gives false and goes through a temporary file.
bool writes_directly(const std::string& target)
{
    std::error_code failure;
    std::filesystem::file_status status = std::filesystem::status(target, failure);
    return !failure && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
           !std::filesystem::is_directory(status);
}

bool output_create(OutputFile& output, const std::string& target, std::string& error)
{
    output.target = target;
    output.part.clear();
    if (writes_directly(target)) {
        output.file = std::fopen(target.c_str(), "wb");
        if (!output.file) error = system_error("cannot open", target, errno);
        return output.file != nullptr;
    }
    output.file = create_part(part_name(target), target, error);
    // Recorded only once this run has created the file. Otherwise output_discard would delete a
    // file that was already there and made create_part fail. An empty part also marks a target
    // written directly.
    if (output.file) output.part = part_name(target);
    return output.file != nullptr;
}

// Flushes and closes but leaves the data under its temporary name; output_commit does the rename.
// An output with no open file succeeds, so closing twice is harmless. On failure the temporary
// file is already gone when this returns.
bool output_close(OutputFile& output, std::string& error)
{
    if (!output.file) return true;
    // Clears a stale errno. ferror can report a write that failed much earlier, and then no error
    // number is available, so the message goes out without a reason.
    errno = 0;
    bool written = std::fflush(output.file) == 0 && !std::ferror(output.file);
    int number = errno;
    bool closed = std::fclose(output.file) == 0;
    if (!closed && number == 0) number = errno;
    // fclose ends the stream even when it fails, so the pointer is cleared before output_discard
    // could close it a second time.
    output.file = nullptr;
    if (!written || !closed) {
        error = number ? system_error("cannot write", output.target, number) : "cannot write " + output.target;
        output_discard(output);
        return false;
    }
    return true;
}

// Closes the file if it is still open, then renames it over the target, replacing an older one. An
// output that was never opened, or one written directly, has no part and succeeds without a
// rename; close_outputs relies on this when it passes writers the run did not use.
bool output_commit(OutputFile& output, std::string& error)
{
    if (!output_close(output, error)) return false;
    if (!output.part.empty() && std::rename(output.part.c_str(), output.target.c_str()) != 0) {
        error = "cannot put " + output.part + " in place of " + output.target + ": " + std::strerror(errno);
        output_discard(output);
        return false;
    }
    // Ends this object's claim on the file: a later output_discard finds nothing to remove.
    output.part.clear();
    return true;
}

// Can be called repeatedly and on an output that was never opened. A target written directly is
// closed but not removed.
void output_discard(OutputFile& output)
{
    if (output.file) std::fclose(output.file);
    output.file = nullptr;
    if (!output.part.empty()) remove_quietly(output.part);
    output.part.clear();
}

bool wav_open(WavWriter& wav, const std::string& path, int32_t rate, std::string& error)
{
    if (!output_create(wav.output, path, error)) return false;
    uint8_t header[WAV_HEADER_BYTES];
    // The data size is not known yet, so the header goes out with zero to reserve its place, and
    // wav_finish fills in the real sizes. If this write fails the file stays open; the caller
    // still has to call wav_finish with keep false.
    wav_header(header, rate, 0);
    if (std::fwrite(header, 1, sizeof header, wav.output.file) != sizeof header) {
        error = system_error("cannot write", path, errno);
        return false;
    }
    wav.data_bytes = 0;
    return true;
}

bool wav_write(WavWriter& wav, const int16_t* samples, uint32_t frames, std::string& error)
{
    uint64_t bytes = static_cast<uint64_t>(frames) * 4;
    // Checked before anything is written, in 64 bits so that the sum cannot wrap. At 44100 Hz
    // stereo, 176400 bytes a second, the limit is reached after roughly 6 hours 45 minutes.
    if (wav.data_bytes + bytes > WAV_MAX_DATA_BYTES) {
        error = "the sound is too long for a WAV file (4 GiB)";
        return false;
    }
    std::FILE* file = wav.output.file;
    if (!put_pcm(samples, frames, [file](const uint8_t* chunk, size_t size) {
            return std::fwrite(chunk, 1, size, file) == size;
        })) {
        error = system_error("cannot write the sound to", wav.output.target, errno);
        return false;
    }
    wav.data_bytes += bytes;
    return true;
}

bool wav_finish(WavWriter& wav, bool keep, std::string& error)
{
    if (!wav.output.file) return true;
    if (!keep) {
        output_discard(wav.output);
        return true;
    }
    // The two sizes, rewritten in place.
    uint8_t riff_size[4], data_size[4];
    // The RIFF size counts what follows its own field, hence the header less its first 8 bytes.
    // One second of sound stores 176400 as the data size and 176400 + WAV_HEADER_BYTES - 8 here.
    put_u32(riff_size, static_cast<uint32_t>(wav.data_bytes + WAV_HEADER_BYTES - 8));
    put_u32(data_size, static_cast<uint32_t>(wav.data_bytes));
    std::FILE* file = wav.output.file;
    if (!(std::fseek(file, 4, SEEK_SET) == 0 && std::fwrite(riff_size, 1, 4, file) == 4 &&
          std::fseek(file, 40, SEEK_SET) == 0 && std::fwrite(data_size, 1, 4, file) == 4)) {
        error = system_error("cannot finish the WAV file", wav.output.target, errno);
        output_discard(wav.output);
        return false;
    }
    return output_close(wav.output, error);
}

bool y4m_open(Y4mWriter& y4m, const std::string& path, int32_t width, int32_t height, int32_t scale, int32_t fps,
              std::string& error)
{
    if (scale < 1 || scale > MAX_SCALE) {
        error = "the picture scale must be 1 to " + std::to_string(MAX_SCALE);
        return false;
    }
    if (!output_create(y4m.output, path, error)) return false;
    y4m.scale = scale;
    // 4:4:4 keeps both chroma planes at full size. A 400 x 300 picture at scale 2 needs 800 * 600
    // * 3 = 1440000 bytes, allocated once and reused by y4m_write, whose frames must have the size
    // given here.
    y4m.planes.resize(static_cast<size_t>(width) * scale * height * scale * 3);
    if (std::fprintf(y4m.output.file, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C444\n", width * scale, height * scale, fps) <
        0) {
        error = system_error("cannot write", path, errno);
        return false;
    }
    return true;
}
bool y4m_write(Y4mWriter& y4m, const FrameView& frame, std::string& error)
{
    int32_t scale = y4m.scale;
    size_t width = static_cast<size_t>(frame.width) * scale;
    size_t plane = width * frame.height * scale;
    uint8_t* planes[3] = {y4m.planes.data(), y4m.planes.data() + plane, y4m.planes.data() + 2 * plane};
    for (int32_t y = 0; y < frame.height; ++y) {
        // The first of the row's scale copies from the pixels, then the others copied from it.
        size_t row = static_cast<size_t>(y) * scale * width;
        YUV_ROWS[scale - 1](&pixel_at(frame, 0, y), frame.width, planes[0] + row, planes[1] + row, planes[2] + row);
        for (uint8_t* first : planes) {
            // At scale 2 and width 800, source row 1 starts at offset 1600; its one copy goes to
            // 2400, just before source row 2 at 3200.
            for (int32_t dy = 1; dy < scale; ++dy) std::memcpy(first + row + dy * width, first + row, width);
        }
    }
    // The three planes lie back to back in one buffer, in the order the format expects, so a
    // single write sends them after the frame marker.
    if (std::fputs("FRAME\n", y4m.output.file) < 0 ||
        std::fwrite(planes[0], 1, plane * 3, y4m.output.file) != plane * 3) {
        error = system_error("cannot write the video to", y4m.output.target, errno);
        return false;
    }
    return true;
}

// Needs no test for an unused writer, because output_discard and output_close both accept an
// output without a file.
bool y4m_finish(Y4mWriter& y4m, bool keep, std::string& error)
{
    if (!keep) {
        output_discard(y4m.output);
        return true;
    }
    return output_close(y4m.output, error);
}

bool png_write(OutputFile& png, const std::string& path, const FrameView& frame, int32_t scale, std::string& error)
{
    int32_t width = frame.width * scale;
    int32_t height = frame.height * scale;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Integer division repeats the source pixels: at scale 2, output columns 0 and 1 read
            // column 0, and columns 2 and 3 read column 1.
            uint32_t p = pixel_at(frame, x / scale, y / scale);
            uint8_t* at = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            at[0] = static_cast<uint8_t>(p >> 16);
            at[1] = static_cast<uint8_t>(p >> 8);
            at[2] = static_cast<uint8_t>(p);
        }
    }
    if (!output_create(png, path, error)) return false;
    PngFile sink{png.file, 0};
    bool encoded = stbi_write_png_to_func(png_chunk, &sink, width, height, 3, rgb.data(), width * 3) != 0;
    // The encoder's result does not cover failed writes, since png_chunk cannot report them to it,
    // so both have to be tested.
    if (!encoded || sink.error_number != 0) {
        error = encoded ? system_error("cannot write", path, sink.error_number) : "cannot encode " + path;
        output_discard(png);
        return false;
    }
    return output_close(png, error);
}

// The order is a contract: mp4_open makes the last name the result and the others the streams, and
// the video must come before the sound because the encoders and the muxer address them as
// streams[0] and streams[1].
std::vector<std::string> mp4_part_names(const std::string& path)
{
    return {path + ".video-part", path + ".sound-part", part_name(path)};
}

// A false return can leave created files and a running video encoder behind. The caller must still
// call mp4_finish with keep false, which waits for the encoder and removes the files.
bool mp4_open(Mp4Writer& mp4, const std::string& path, int32_t width, int32_t height, int32_t scale, int32_t fps,
              int32_t rate, std::string& error)
{
    // Each file ffmpeg writes is created here first, so that none is another's file.
    std::vector<std::string> parts = mp4_part_names(path);
    for (const std::string& part : parts) {
        std::FILE* file = create_part(part, path, error);
        if (!file) return false;
        std::fclose(file);
        // Noted as soon as the file exists, so that when a later name is taken, mp4_finish removes
        // just the files this run made. ffmpeg gets -y because its output files are already there.
        if (part == parts.back()) mp4.result = {path, part, nullptr};
        else mp4.streams.push_back(part);
    }
    mp4.rows.resize(static_cast<size_t>(width) * height);
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string scaled = std::to_string(width * scale) + ":" + std::to_string(height * scale);
    // The fastest preset keeps up with the show on two cores; at constant quality 18 the picture
    // stays sharp (the bitrate is what it costs). x264 picks its thread count from the cores it
    // sees and its output depends on that count: a fixed one gives the same file on any machine.
    mp4.video_encoder = start_ffmpeg({"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr0",
                                      "-s", size, "-framerate", std::to_string(fps), "-i", "pipe:0", "-vf",
                                      "scale=" + scaled + ":flags=neighbor", "-c:v", "libx264", "-preset",
                                      "ultrafast", "-crf", "18", "-threads", MP4_ENCODER_THREADS, "-pix_fmt", "yuv420p", "-f", "mp4",
                                      ffmpeg_path(mp4.streams[0])},
                                     true, error);
    if (!mp4.video_encoder) return false;
    mp4.sound_encoder = start_ffmpeg({"-hide_banner", "-loglevel", "error", "-y", "-f", "s16le", "-ar",
                                      std::to_string(rate), "-ac", "2", "-i", "pipe:0", "-c:a", "aac", "-b:a", "192k",
                                      "-f", "mp4", ffmpeg_path(mp4.streams[1])},
                                     true, error);
    return mp4.sound_encoder != nullptr;
}

bool mp4_write(Mp4Writer& mp4, const FrameView& frame, std::string& error)
{
    // bgr0 in memory order, packed row by row, is the 0x00RRGGBB word on a little-endian machine
    // (ffmpeg ignores the fourth byte): such frames go as they are.
    const void* rows = frame.pixels;
    // The big-endian branch writes blue, green, red and zero byte by byte. On a little-endian
    // machine only a frame with padded rows is copied, to close the gaps.
    if constexpr (std::endian::native != std::endian::little) {
        for (int32_t y = 0; y < frame.height; ++y) {
            for (int32_t x = 0; x < frame.width; ++x) {
                uint32_t p = pixel_at(frame, x, y);
                auto* out = reinterpret_cast<uint8_t*>(&mp4.rows[static_cast<size_t>(y) * frame.width + x]);
                out[0] = static_cast<uint8_t>(p);
                out[1] = static_cast<uint8_t>(p >> 8);
                out[2] = static_cast<uint8_t>(p >> 16);
                out[3] = 0;
            }
        }
        rows = mp4.rows.data();
    } else if (frame.pitch != frame.width * 4) {
        for (int32_t y = 0; y < frame.height; ++y) {
            std::memcpy(&mp4.rows[static_cast<size_t>(y) * frame.width], &pixel_at(frame, 0, y), frame.width * 4u);
        }
        rows = mp4.rows.data();
    }
    // The raw stream has no frame markers; ffmpeg cuts it by size alone. Each call must therefore
    // send exactly width * height * 4 bytes, 480000 for 400 x 300, or the following pictures would
    // be shifted.
    if (!process_write(mp4.video_encoder, rows, static_cast<size_t>(frame.width) * frame.height * 4)) {
        error = "ffmpeg stopped taking the video (see its message above)";
        return false;
    }
    return true;
}

bool mp4_write_sound(Mp4Writer& mp4, const int16_t* samples, uint32_t frames, std::string& error)
{
    ProcessHandle encoder = mp4.sound_encoder;
    if (!put_pcm(samples, frames,
                 [encoder](const uint8_t* chunk, size_t size) { return process_write(encoder, chunk, size); })) {
        error = "ffmpeg stopped taking the sound (see its message above)";
        return false;
    }
    return true;
}

bool mp4_finish(Mp4Writer& mp4, bool keep, std::string& error)
{
    bool ok = finish_encoder(mp4.video_encoder, keep, "video", error);
    // The call stands before && ok so that the sound encoder is waited for even when the video
    // encoder failed.
    ok = finish_encoder(mp4.sound_encoder, keep, "sound", error) && ok;
    // Joins the two streams only when both are complete and wanted. The test on the part skips
    // this for a run without an MP4, where the encoder handles are null and ok is true.
    if (ok && keep && !mp4.result.part.empty()) {
        // The streams are copied, not encoded again, and faststart moves the index to the front of
        // the file. The result still carries its temporary name until output_commit renames it.
        ProcessHandle muxer = start_ffmpeg({"-hide_banner", "-loglevel", "error", "-y", "-i",
                                            ffmpeg_path(mp4.streams[0]), "-i", ffmpeg_path(mp4.streams[1]), "-map",
                                            "0:v:0", "-map", "1:a:0", "-c", "copy", "-movflags", "+faststart", "-f",
                                            "mp4", ffmpeg_path(mp4.result.part)},
                                           false, error);
        // -1 stands for a muxer that did not start: ok becomes false below, while the message set
        // by start_ffmpeg is kept.
        int32_t code = muxer ? process_finish(muxer) : -1;
        if (muxer && code != 0) {
            error = "ffmpeg could not put the sound to the video (exit code " + std::to_string(code) + ")";
        }
        ok = code == 0;
    }
    // Done on success and failure alike, but only after process_finish, as the muxer reads these
    // files until it ends.
    for (const std::string& stream : mp4.streams) remove_quietly(stream);
    mp4.streams.clear();
    if (!ok || !keep) output_discard(mp4.result);
    return ok;
}
