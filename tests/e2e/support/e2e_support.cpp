// e2e_support.cpp -- subprocesses, work folders, and readers for traces, WAV and PNG files.
#include "support/e2e_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <stb/stb_image.h>
#include <unistd.h>

#include "platform/process.h"

namespace {

// Runs programs with their output sent to a file in the work folder, and turns the files they
// write into plain values for the tests. run_program starts the process, collects its exit code,
// and only then reads the output back and deletes it. The trace, WAV and PNG readers report an
// unrecognised file as a failure of the current test and return an empty or partial result, so
// callers must expect one. This counter is the state kept between calls: it gives the runs within
// one process different output files.
int32_t run_count = 0;

// A trailing separator adds no field: "a,,b" gives three fields, "a,b," gives two and an empty
// line none. read_trace therefore checks for an empty list before it looks at the first field.
std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, separator)) fields.push_back(field);
    return fields;
}

}  // namespace

std::string work_folder(const std::string& name)
{
    std::filesystem::path folder = std::filesystem::path(E2E_WORK_DIR) / name;
    // The name must be relative: joining an absolute path drops E2E_WORK_DIR, and this would then
    // delete that other folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    // A file that cannot be opened reads as an empty string, with no failure reported here.
    bytes << file.rdbuf();
    return bytes.str();
}

RunResult run_program(const std::string& path, const std::vector<std::string>& arguments)
{
    std::filesystem::create_directories(E2E_WORK_DIR);
    // Named by process too: the suites run side by side in one work folder.
    std::string output = std::string(E2E_WORK_DIR) + "/run-" + std::to_string(getpid()) + "-" +
                         std::to_string(++run_count) + ".out";
    // The array only borrows pointers into path and arguments. By convention the program's own
    // path comes first and a null pointer ends the list.
    std::vector<const char*> argv{path.c_str()};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    int32_t error = 0;
    ProcessHandle process = process_start(argv.data(), false, output.c_str(), &error);
    if (!process) {
        ADD_FAILURE() << "cannot start " << path << ": " << std::strerror(error);
        return {-1, ""};
    }
    int32_t code = process_finish(process);
    RunResult result{code, read_file(output)};
    std::filesystem::remove(output);
    return result;
}

RunResult run_capture(const std::vector<std::string>& arguments)
{
    return run_program(INTRO_CAPTURE, arguments);
}

Trace read_trace(const std::string& path)
{
    Trace trace;
    std::ifstream file(path);
    std::string line;
    // The columns below are taken by position, so the header must match exactly.
    if (!std::getline(file, line) || line != "frame,time_s,state,fade_level,song_ms,audio_frames,picture") {
        ADD_FAILURE() << path << " does not start with the trace header";
        return trace;
    }
    while (std::getline(file, line)) {
        std::vector<std::string> fields = split(line, ',');
        if (!fields.empty() && fields[0] == "end") {
            for (size_t i = 1; i < fields.size(); ++i) {
                size_t equals = fields[i].find('=');
                // The field "exit=-1" is stored as end["exit"] = "-1". Without an equals sign the
                // whole field becomes the key, with an empty value.
                std::string value = equals == std::string::npos ? "" : fields[i].substr(equals + 1);
                trace.end[fields[i].substr(0, equals)] = value;
            }
            continue;
        }
        // Seven is the number of columns in the header. An empty last column would leave six
        // fields and be refused too.
        if (fields.size() != 7) {
            ADD_FAILURE() << "bad trace line: " << line;
            return trace;
        }
        trace.rows.push_back({static_cast<uint32_t>(std::stoul(fields[0])), std::stod(fields[1]),
                              static_cast<uint32_t>(std::stoul(fields[2])), std::stof(fields[3]),
                              static_cast<uint32_t>(std::stoul(fields[4])), std::stoull(fields[5]), fields[6]});
    }
    EXPECT_FALSE(trace.end.empty()) << path << " has no closing line";
    return trace;
}

std::vector<int16_t> read_wav(const std::string& path)
{
    std::string bytes = read_file(path);
    auto u32 = [&](size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    auto u16 = [&](size_t at) {
        uint16_t value = 0;
        std::memcpy(&value, bytes.data() + at, 2);
        return value;
    };
    // The size is tested first because the header reads below reach up to byte 44. Finding "data"
    // at 36 admits only a 16-byte format chunk followed directly by the samples.
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 ||
        bytes.compare(36, 4, "data") != 0) {
        ADD_FAILURE() << path << " is not a plain WAV file";
        return {};
    }
    EXPECT_EQ(u16(20), 1);  // PCM
    EXPECT_EQ(u16(22), 2);
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u16(34), 16);
    // The RIFF size leaves out the first 8 bytes and the data size the whole 44-byte header: 400
    // bytes of sound make a file of 444, with 436 and 400 in these fields.
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(u32(40), bytes.size() - 44);
    std::vector<int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

Picture read_png(const std::string& path)
{
    Picture picture;
    int channels = 0;
    // The final 3 asks for RGB whatever the file holds; channels receives the file's own count and
    // is not used.
    uint8_t* pixels = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 3);
    if (!pixels) {
        ADD_FAILURE() << "cannot read " << path;
        return picture;
    }
    picture.rgb.assign(pixels, pixels + static_cast<size_t>(picture.width) * picture.height * 3);
    stbi_image_free(pixels);
    return picture;
}

double mean_luma(const Picture& picture)
{
    double sum = 0;
    for (uint8_t value : picture.rgb) sum += value;
    // Three bytes make a pixel, so the result runs from 0 to 765: one white and one black pixel
    // give 382.5.
    return picture.rgb.empty() ? 0 : sum / (picture.rgb.size() / 3);
}

bool ffmpeg_available()
{
    const char* argv[] = {"ffmpeg", "-hide_banner", "-version", nullptr};
    int32_t error = 0;
    std::string output = std::string(E2E_WORK_DIR) + "/ffmpeg-version.out";
    std::filesystem::create_directories(E2E_WORK_DIR);
    ProcessHandle process = process_start(argv, false, output.c_str(), &error);
    // A failed start or a non-zero exit gives false without failing the test, which leaves the
    // decision to the caller.
    return process && process_finish(process) == 0;
}
