// xm2wav_tool_test.cpp -- the xm2wav tool run as a program: its WAV output against the intro's
// own ring, one pass of a song, --info, and the refusal of bad input and bad options.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "music/audio_output.h"
#include "music/song.h"
#include "platform/headless/headless_audio.h"
#include "support/it_builder.h"
#include "support/memory_meter.h"
#include "support/tracker_builders.h"
#include "support/xm_builder.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef XM2WAV_PATH
// Starts the tool through the shell on modules made in code or taken from the corpus, then judges
// it by what a user could see: exit code, the two output streams and the files left behind. The
// fixture gives each test a directory of its own, and run collects one ToolRun per call and clears
// away its own capture files, so that whatever else appears in the directory came from the tool.
// Expected audio comes from the engine linked into this test, which mixes the same module bytes
// offline. Expected lengths are worked out by hand from rows, ticks and frames. An empty path here
// makes the whole fixture skip.
#define XM2WAV_PATH ""
#endif

namespace {

namespace fs = std::filesystem;

// One finished run. exit_code is what the shell saw in $?, so a tool killed by a signal shows as
// 128 plus the signal's number, for example 139 for a segmentation fault.
struct ToolRun {
    int exit_code;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Makes one shell word of any text. Nothing is special between single quotes except the quote
// itself, which has to close the string, appear escaped and open it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

class Xm2wavTest : public ::testing::Test {
protected:
    // Stays empty when SetUp skips, which TearDown checks, as it runs after a skip too.
    fs::path dir;

    void SetUp() override
    {
        if (std::string(XM2WAV_PATH).empty())
            GTEST_SKIP() << "xm2wav is not built";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Names of parameterized tests contain slashes, which would otherwise make nested
        // directories.
        std::replace(name.begin(), name.end(), '/', '_');
        // The process number keeps runs of other builds (or other people's) out of each other's way.
        dir = fs::path(::testing::TempDir()) / ("xm2wav_" + name + "_" + std::to_string(getpid()));
        // Process numbers come round again, so a directory of the same name may remain from a run
        // that was killed.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    void TearDown() override
    {
        if (!dir.empty())
            fs::remove_all(dir);
    }

    // Runs the tool to its end and returns what it left. The command has the form 'tool' 'arg'
    // >'stdout.txt' 2>'stderr.txt' </dev/null; echo $? >'exit.txt'. Input from /dev/null keeps a
    // tool that reads standard input from waiting for ever.
    ToolRun run(const std::vector<std::string>& args)
    {
        std::string command = quoted(XM2WAV_PATH);
        for (const std::string& arg : args) {
            command += ' ';
            command += quoted(arg);
        }
        fs::path out = dir / "stdout.txt";
        fs::path err = dir / "stderr.txt";
        fs::path code = dir / "exit.txt";
        for (const std::string& part : {std::string(" >"), quoted(out.string()), std::string(" 2>"),
                                        quoted(err.string()), std::string(" </dev/null; echo $? >"),
                                        quoted(code.string())})
            command += part;
        // The status is that of the final echo, so this checks only that the shell did its work;
        // the tool's own exit code is in the file.
        EXPECT_EQ(std::system(command.c_str()), 0);
        ToolRun result{std::atoi(slurp(code).c_str()), slurp(out), slurp(err)};
        // Without these removals outputs_left would count the capture files as output of the tool.
        fs::remove(out);
        fs::remove(err);
        fs::remove(code);
        return result;
    }

    fs::path write_module(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        fs::path path = dir / name;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a tool run reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // The files left in the directory apart from the inputs.
    std::vector<std::string> outputs_left(const std::vector<fs::path>& inputs)
    {
        std::vector<std::string> left;
        // Paths are compared as written, not resolved, so the inputs must be built as dir / name
        // like the entries here.
        for (const auto& entry : fs::directory_iterator(dir))
            if (std::find(inputs.begin(), inputs.end(), entry.path()) == inputs.end())
                left.push_back(entry.path().filename().string());
        return left;
    }
};

// Four channels of a looping saw tooth at different pitches and volumes; rows x 3 ticks at 125 BPM.
XmModule tune(uint16_t rows = 16)
{
    // The order table stays all zero, so order 0 plays pattern 0, and the note map stays zero too,
    // so each note uses the one sample. With the default 16 rows a pass lasts 16 x 3 x 882 = 42336
    // frames at 44100 Hz, a little under one second.
    XmModule module;
    module.num_channels = 4;
    module.default_speed = 3;
    module.default_bpm = 125;
    module.song_length = 1;
    XmPattern pattern;
    pattern.rows = rows;
    pattern.cells.resize(static_cast<size_t>(rows) * 4);
    // Notes start on each fourth row only. Channel 3 on row 12 gets note 40 + 15 + 12 = 67 and
    // volume byte 0x20 + 24 = 0x38; the rows between stay empty and let the looping notes sound
    // on.
    for (uint16_t r = 0; r < rows; r += 4)
        for (int c = 0; c < 4; c++)
            pattern.cells[static_cast<size_t>(r) * 4 + c] =
                XmCell{static_cast<uint8_t>(40 + c * 5 + r), 1, static_cast<uint8_t>(0x20 + c * 8), 0, 0};
    module.patterns.push_back(pattern);
    XmSample sample;
    std::vector<int8_t> saw(64);
    // Rises from -128 to 124 in steps of 4, one full period in 64 values.
    for (int i = 0; i < 64; i++)
        saw[i] = static_cast<int8_t>(i * 4 - 128);
    sample.data = xm_delta_8(saw);
    sample.loop_start = 0;
    sample.loop_length = 64;
    sample.type = 1;
    XmInstrument instrument;
    instrument.samples.push_back(sample);
    module.instruments.push_back(instrument);
    return module;
}

struct Wav {
    uint16_t format;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    std::vector<int16_t> samples;
};

// Reads size bytes, at most 4, as a little-endian number, from the highest byte down: 44 AC 00 00
// gives 0xAC44 = 44100. The cast to uint8_t keeps a negative char from spreading its sign over the
// upper bits.
uint32_t le(const std::string& bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; i--)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// Accepts just the plain layout of a 44-byte header followed by the data. The checks do not stop
// the test, so a wrong field is reported and the rest is still read; a file shorter than the
// header gives a zeroed Wav with no samples.
Wav read_wav(const fs::path& path)
{
    std::string bytes = slurp(path);
    Wav wav{};
    EXPECT_GE(bytes.size(), 44u);
    if (bytes.size() < 44)
        return wav;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8 bytes of tag and length, and the data size leaves out the
    // whole header.
    EXPECT_EQ(le(bytes, 4, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(le(bytes, 40, 4), bytes.size() - 44);
    wav.format = static_cast<uint16_t>(le(bytes, 20, 2));
    wav.channels = static_cast<uint16_t>(le(bytes, 22, 2));
    wav.rate = le(bytes, 24, 4);
    // Bytes per second and then bytes per frame: two channels of two bytes make 4, so 44100 Hz
    // gives 176400.
    EXPECT_EQ(le(bytes, 28, 4), wav.rate * 4);
    EXPECT_EQ(le(bytes, 32, 2), 4u);
    wav.bits = static_cast<uint16_t>(le(bytes, 34, 2));
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        wav.samples.push_back(static_cast<int16_t>(le(bytes, i, 2)));
    return wav;
}

// The song mixed offline through fill_block, block after block, frames frames long.
std::vector<int16_t> render_with_fill_block(const std::vector<uint8_t>& bytes, int32_t rate, size_t frames)
{
    std::vector<int16_t> pcm;
    EXPECT_TRUE(audio_init_offline(rate));
    Song* song = load_memory_module(bytes);
    EXPECT_NE(song, nullptr);
    if (!song)
        return pcm;
    EXPECT_TRUE(song_start_offline(song));
    int32_t block_frames = audio_block_frames();
    while (pcm.size() < frames * 2) {
        int32_t block = audio_fill_cursor();
        fill_block();
        const int16_t* start = audio_ring() + static_cast<size_t>(block) * block_frames * 2;
        pcm.insert(pcm.end(), start, start + block_frames * 2);
    }
    pcm.resize(frames * 2);
    song_stop(song);
    free_song(song);
    audio_close();
    return pcm;
}

TEST_F(Xm2wavTest, RendersTheSecondsAskedForAsStereo16BitPcm)
{
    fs::path input = write_module("tune.xm", build_xm(tune()));
    fs::path output = dir / "tune.wav";
    // 1.5 s is 66150 frames, more than the 42336 of one pass, so the song has to go on past its
    // end to fill the file.
    ToolRun result = run({"-q", "--seconds", "1.5", input.string(), output.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    Wav wav = read_wav(output);
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 44100u);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.samples.size(), 2u * 66150);
    // A silent file would pass the checks on format and length, so a good part of the 132300
    // values, more than 44100, must be non-zero.
    EXPECT_GT(std::count_if(wav.samples.begin(), wav.samples.end(), [](int16_t v) { return v != 0; }), 44100);
}

// What the tool writes in the program's default mode is byte for byte the ring fill_block mixes,
// and what the device plays.
TEST_F(Xm2wavTest, OutputEqualsTheRingTheIntroPlays)
{
    std::vector<uint8_t> bytes = build_xm(tune());
    fs::path input = write_module("tune.xm", bytes);
    fs::path output = dir / "tune.wav";
    for (int32_t rate : {44100, 22050}) {
        ToolRun result = run(
            {"--playback", "intro", "--seconds", "3", "--rate", std::to_string(rate), input.string(), output.string()});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        Wav wav = read_wav(output);
        EXPECT_EQ(wav.rate, static_cast<uint32_t>(rate));
        ASSERT_EQ(wav.samples.size(), 2u * 3 * rate);
        EXPECT_EQ(wav.samples, render_with_fill_block(bytes, rate, 3 * rate)) << rate << " Hz";
    }

    headless_audio_fail_open(false);
    ASSERT_TRUE(audio_init(44100));
    Song* song = load_memory_module(bytes);
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(song_play(song));
    std::vector<int16_t> played(2 * 100 * 884);
    headless_audio_advance(100 * 884, played.data());
    song_stop(song);
    free_song(song);
    audio_close();
    ToolRun result = run({"--playback", "intro", "--seconds", "3", input.string(), output.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    Wav wav = read_wav(output);
    wav.samples.resize(played.size());
    EXPECT_EQ(wav.samples, played);
}

// --ft2-level plays the ft2 mode at FastTracker 2's level: the same render 255/2048 x 2 sqrt(2) as
// loud (9.07 dB down), to within the rounding of each 16-bit sample.
TEST_F(Xm2wavTest, Ft2LevelIsNineDecibelsBelowTheDefault)
{
    fs::path input = write_module("tune.xm", build_xm(tune()));
    fs::path loud = dir / "loud.wav";
    fs::path ft2 = dir / "ft2.wav";
    ASSERT_EQ(run({"-q", "--seconds", "2", input.string(), loud.string()}).exit_code, 0);
    ToolRun result = run({"-q", "--ft2-level", "--seconds", "2", input.string(), ft2.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Wav a = read_wav(loud);
    const Wav b = read_wav(ft2);
    ASSERT_EQ(a.samples.size(), b.samples.size());
    const double ratio = 255.0 / 2048.0 * 2.0 * std::sqrt(2.0);
    double worst = 0;
    int64_t sounding = 0;
    for (size_t k = 0; k < a.samples.size(); ++k) {
        worst = std::max(worst, std::fabs(b.samples[k] - ratio * a.samples[k]));
        sounding += std::abs(a.samples[k]) > 1000;
    }
    EXPECT_GT(sounding, 10000);
    EXPECT_LE(worst, 1.5);
}

// A song of one or more orders that alternate between pattern 0, with rows rows, and pattern 1,
// with 8. The restart position decides where the song goes on after its end, so it must not change
// the length of the first pass.
struct PassCase {
    const char* name;
    uint16_t rows;
    uint16_t song_length;
    uint16_t restart_position;
    int64_t frames;  // rows played in one pass x 3 ticks x 882 frames
};

class Xm2wavPassTest : public Xm2wavTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(Xm2wavPassTest, WithoutSecondsRendersOnePassOfTheSong)
{
    const PassCase& c = GetParam();
    XmModule module = tune(c.rows);
    module.song_length = c.song_length;
    module.restart_position = c.restart_position;
    // The copy is then set to 8 rows. In the one_row case that lengthens it with empty cells, but
    // the single order never reaches it.
    module.patterns.push_back(module.patterns[0]);
    module.patterns[1].rows = 8;
    module.patterns[1].cells.resize(8 * 4);
    // Three orders become 0, 1, 0, which is 16 + 8 + 16 = 40 rows, or 105840 frames.
    for (int i = 0; i < c.song_length; i++)
        module.orders[i] = static_cast<uint8_t>(i % 2);
    std::vector<uint8_t> bytes = build_xm(module);
    fs::path input = write_module("tune.xm", bytes);
    fs::path output = dir / "tune.wav";
    ToolRun result = run({"-q", "--playback", "intro", input.string(), output.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    Wav wav = read_wav(output);
    EXPECT_EQ(static_cast<int64_t>(wav.samples.size()), 2 * c.frames);
    // Without --playback the tool uses its ft2 mode. It writes over the same file, which is why
    // the first result was read into wav before.
    ToolRun ft2 = run({"-q", input.string(), output.string()});
    ASSERT_EQ(ft2.exit_code, 0) << ft2.err;
    EXPECT_EQ(static_cast<int64_t>(read_wav(output).samples.size()), 2 * c.frames) << "the same pass in ft2";
    // Compares the intro run, not the ft2 one: only the length is expected to agree between the
    // modes.
    std::vector<int16_t> expected = render_with_fill_block(bytes, 44100, static_cast<size_t>(c.frames));
    EXPECT_EQ(wav.samples, expected);
}

// The last argument turns each case's name into the end of the test's name, and through SetUp into
// part of its directory, so names keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Songs, Xm2wavPassTest,
                         ::testing::Values(PassCase{"one_pattern", 16, 1, 0, 16 * 3 * 882},
                                           PassCase{"two_orders", 16, 2, 0, 24 * 3 * 882},
                                           PassCase{"restart_at_the_second", 16, 3, 1, 40 * 3 * 882},
                                           PassCase{"restart_beyond_the_end", 16, 2, 9, 24 * 3 * 882},
                                           PassCase{"one_row", 1, 1, 0, 1 * 3 * 882}),
                         [](const ::testing::TestParamInfo<PassCase>& param) { return param.param.name; });

// One pass in each mode: ft2 follows the pattern loop (rows 0-3 three times) and the jump back to
// the start after row 9, which the intro's engine ignores (it plays the pattern once).
TEST_F(Xm2wavTest, OnePassFollowsLoopsAndJumpsInTheFt2Mode)
{
    XmModule module = tune(16);
    // Cells are indexed as row x 4 + channel. Both commands go on channel 1 in rows where tune
    // leaves no note, so they replace nothing.
    module.patterns[0].cells[3 * 4 + 1] = XmCell{0, 0, 0, 14, 0x62};  // E62 on row 3
    module.patterns[0].cells[9 * 4 + 1] = XmCell{0, 0, 0, 11, 0x00};  // B00 on row 9
    fs::path input = write_module("loops.xm", build_xm(module));
    const struct {
        const char* mode;
        int64_t rows;
    } cases[] = {{"ft2", 3 * 4 + 6}, {"intro", 16}};
    for (const auto& c : cases) {
        fs::path output = dir / "loops.wav";
        ToolRun result = run({"-q", "--playback", c.mode, input.string(), output.string()});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(static_cast<int64_t>(read_wav(output).samples.size()), 2 * c.rows * 3 * 882) << c.mode;
        // Keeps the next mode from being measured by this mode's file.
        fs::remove(output);
    }
}

TEST_F(Xm2wavTest, InfoDescribesTheModuleAndTheEffectsTheIntroModeIgnores)
{
    XmModule module = tune();
    module.name = "Info Test";
    // Cells 1 and 2 lie on row 0, 5 to 7 on row 1 and 9 to 11 on row 2. The first two replace
    // notes of the tune.
    module.patterns[0].cells[1] = XmCell{0, 0, 0, 15, 0x06};  // F06 set speed
    module.patterns[0].cells[2] = XmCell{0, 0, 0, 1, 0x10};  // 110 portamento up
    module.patterns[0].cells[5] = XmCell{0, 0, 0, 14, 0x93};  // E93 retrigger
    module.patterns[0].cells[6] = XmCell{0, 0, 0, 4, 0x44};  // 444 vibrato, played
    module.patterns[0].cells[7] = XmCell{0, 0, 0, 14, 0xC2};  // EC2 note cut, played
    module.patterns[0].cells[9] = XmCell{50, 0, 0, 3, 0x08};  // 308 tone portamento, played
    module.patterns[0].cells[10] = XmCell{0, 0, 0, 5, 0x04};  // 504 portamento + volume slide, played
    module.patterns[0].cells[11] = XmCell{52, 0, 0xF4, 0, 0};  // volume column F4, played
    fs::path input = write_module("info.xm", build_xm(module));
    ToolRun result = run({"--info", "--playback", "intro", input.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string& out = result.out;
    // The labels are matched with their padding and line end, so a change in the layout of the
    // listing fails here too.
    EXPECT_NE(out.find("playback:        intro\n"), std::string::npos) << out;
    EXPECT_NE(out.find("name:            Info Test\n"), std::string::npos) << out;
    EXPECT_NE(out.find("channels:        4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("song length:     1 orders (restart at 0)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("patterns:        1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("instruments:     1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("samples:         1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("tempo:           3 ticks per row\n"), std::string::npos) << out;
    EXPECT_NE(out.find("BPM:             125\n"), std::string::npos) << out;
    EXPECT_NE(out.find("frequency table: linear\n"), std::string::npos) << out;
    // Three commands must be listed with their counts. The searches for absent text below make
    // sure that the commands this mode plays are not listed as ignored.
    EXPECT_NE(out.find("Fxx set speed / BPM: 1 cells"), std::string::npos) << out;
    EXPECT_NE(out.find("1xx portamento up: 1 cells"), std::string::npos) << out;
    EXPECT_NE(out.find("E9x retrigger note: 1 cells"), std::string::npos) << out;
    EXPECT_EQ(out.find("4xy"), std::string::npos) << out;
    EXPECT_EQ(out.find("ECx"), std::string::npos) << out;
    // The colon matters: the expected line on 1xx contains the word portamento as well, but
    // followed by up.
    EXPECT_EQ(out.find("portamento:"), std::string::npos) << out;
    EXPECT_EQ(out.find("3xx"), std::string::npos) << out;
    EXPECT_EQ(out.find("5xx"), std::string::npos) << out;
    EXPECT_EQ(out.find("5xy"), std::string::npos) << out;
    EXPECT_EQ(out.find("volume column"), std::string::npos) << out;
    EXPECT_TRUE(outputs_left({input}).empty());
}

// The ft2 mode (the default) plays every FastTracker 2 command; it lists only what FT2 lacks too.
TEST_F(Xm2wavTest, InfoInTheFt2ModeListsOnlyCommandsFt2Lacks)
{
    XmModule module = tune();
    module.patterns[0].cells[1] = XmCell{0, 0, 0, 15, 0x06};  // F06 set speed
    module.patterns[0].cells[2] = XmCell{0, 0, 0, 27, 0x13};  // R13 multi retrig
    module.patterns[0].cells[5] = XmCell{0, 0, 0, 14, 0x93};  // E93 retrigger
    module.patterns[0].cells[6] = XmCell{0, 0, 0, 33, 0x12};  // X12 extra fine portamento
    fs::path input = write_module("info.xm", build_xm(module));
    ToolRun plain = run({"--info", input.string()});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_NE(plain.out.find("playback:        ft2\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("ignored effects: none\n"), std::string::npos) << plain.out;

    module.patterns[0].cells[7] = XmCell{0, 0, 0, 35, 0x01};  // Z01: no FT2 command
    module.patterns[0].cells[8] = XmCell{0, 0, 0, 33, 0x61};  // X61: no FT2 command either
    input = write_module("info.xm", build_xm(module));
    ToolRun odd = run({"--info", "--playback", "ft2", input.string()});
    ASSERT_EQ(odd.exit_code, 0) << odd.err;
    EXPECT_NE(odd.out.find("effect Zxx: 1 cells"), std::string::npos) << odd.out;
    EXPECT_NE(odd.out.find("X6y (not an FT2 command): 1 cells"), std::string::npos) << odd.out;
    // The ft2 mode's own list, before what the intro mode would ignore.
    const std::string own = odd.out.substr(0, odd.out.find("ignored in intro:"));
    EXPECT_EQ(own.find("Rxy"), std::string::npos) << odd.out;
    EXPECT_EQ(own.find("Fxx"), std::string::npos) << odd.out;
    EXPECT_EQ(own.find("X1"), std::string::npos) << odd.out;
}

// --info in either mode also lists what each other mode that plays the format would ignore, each
// from that mode's own record of what it carries out; a format only one mode plays says so.
TEST_F(Xm2wavTest, InfoListsWhatEachOtherModeWouldIgnore)
{
    XmModule song = tune();
    song.patterns[0].cells[1] = XmCell{0, 0, 0, 11, 0x00};  // B00 position jump: ft2 only
    song.patterns[0].cells[2] = XmCell{0, 0, 0, 15, 0x06};  // F06 set speed: ft2 only
    song.patterns[0].cells[5] = XmCell{0, 0, 0, 4, 0x44};  // 444 vibrato: both
    XmModule odd = song;
    odd.patterns[0].cells[6] = XmCell{0, 0, 0, 35, 0x01};  // Z01: neither
    const std::vector<int8_t> saw = {0, 40, 80, 120, -120, -80, -40, -1};
    // MOD: F06 (pt2 and ft2 play it, intro does not), 840 (ft2 and intro play it, pt2 does not).
    const std::vector<uint8_t> mod = build_mod("M.K.", 4, {{0, 0, 428, 1, 0, 0}, {1, 0, 0, 0, 15, 6}, {2, 1, 0, 0, 8, 0x40}}, saw);
    const std::vector<uint8_t> s3m = build_s3m({{0, 0, 0x40, 1, 255, 1, 6}}, {128, 200, 255, 200, 128, 50, 0, 50}, 8363, true);
    ItModuleLayout it;
    it.instruments = {ItInstrumentSpec{}};
    it.samples = {it_sample_8(std::vector<int8_t>(256, 50))};
    it.patterns = {ItPatternSpec{8, {{0, 0, 60, 1}}}};
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> options;
        const char* listed;  // the output from the playback line on
    } cases[] = {
        {"xm.xm", build_xm(song), {},
         "playback:        ft2\nignored effects: none\n"
         "ignored in intro:\n  Bxx position jump: 1 cells\n  Fxx set speed / BPM: 1 cells\n"},
        {"xm.xm", build_xm(song), {"--playback", "intro"},
         "playback:        intro\nignored effects:\n  Bxx position jump: 1 cells\n  Fxx set speed / BPM: 1 cells\n"
         "ignored in ft2:  none\n"},
        {"odd.xm", build_xm(odd), {"--playback", "intro"},
         "playback:        intro\nignored effects:\n  Bxx position jump: 1 cells\n  Fxx set speed / BPM: 1 cells\n"
         "  effect Zxx: 1 cells\nignored in ft2:\n  effect Zxx: 1 cells\n"},
        {"song.mod", mod, {},
         "playback:        pt2\nignored effects:\n  8xx set panning: 1 cells\n"
         "ignored in ft2:  none\nignored in intro:\n  Fxx set speed / BPM: 1 cells\n"},
        {"song.mod", mod, {"--playback", "intro"},
         "playback:        intro\nignored effects:\n  Fxx set speed / BPM: 1 cells\n"
         "ignored in ft2:  none\nignored in pt2:\n  8xx set panning: 1 cells\n"},
        {"song.s3m", s3m, {}, "playback:        st3\nignored effects: none\nother modes:     none (only st3 plays S3M)\n"},
        {"song.it", build_it(it), {}, "playback:        it\nleft out:        nothing\nother modes:     none (only it plays IT)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.begin(), "--info");
        arguments.push_back(write_module(c.name, c.bytes).string());
        ToolRun result = run(arguments);
        SCOPED_TRACE(std::string(c.name) + (c.options.empty() ? "" : " " + c.options[1]));
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const size_t at = result.out.find("playback:        ");
        ASSERT_NE(at, std::string::npos) << result.out;
        EXPECT_EQ(result.out.substr(at), c.listed);
    }
}

// The name does double duty: it is the end of the test's name and selects how the test body spoils
// the module.
struct RefusalCase {
    const char* name;
    const char* message;  // part of the one line on standard error
};

class Xm2wavRefusalTest : public Xm2wavTest, public ::testing::WithParamInterface<RefusalCase> {};

// Bad input: one clear line, a failing exit, and no output file of any kind.
TEST_P(Xm2wavRefusalTest, BadInputIsRefusedWithOneLineAndNoOutput)
{
    std::string name = GetParam().name;
    std::vector<uint8_t> bytes = build_xm(tune());
    fs::path input = dir / "input.xm";
    if (name == "empty") {
        bytes.clear();
    } else if (name == "not_xm") {
        std::string text = "This is a plain text file and certainly no tracker module at all.\n";
        bytes.assign(text.begin(), text.end());
    } else if (name == "truncated") {
        bytes.resize(bytes.size() - 40);
    } else if (name == "truncated_header") {
        bytes.resize(100);
    } else if (name == "med") {
        bytes.assign(2048, 0);
        std::memcpy(bytes.data(), "MMD1", 4);
    } else if (name == "stm") {
        bytes.assign(2048, 0);
        std::memcpy(bytes.data() + 20, "!Scream!", 8);
    } else if (name == "mod_cut_in_its_patterns") {
        bytes.assign(1084 + 500, 0);
        bytes[950] = 1;
        std::memcpy(bytes.data() + 1080, "M.K.", 4);
    } else if (name == "too_many_channels") {
        XmModule module = tune();
        module.num_channels = 33;
        module.patterns[0].cells.resize(16 * 33);
        bytes = build_xm(module);
    }
    if (name != "missing")
        write_module("input.xm", bytes);
    fs::path output = dir / "out.wav";
    ToolRun result = run({input.string(), output.string()});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(result.err.rfind("xm2wav: ", 0), 0u) << result.err;
    EXPECT_TRUE(outputs_left({input}).empty());
}

INSTANTIATE_TEST_SUITE_P(Inputs, Xm2wavRefusalTest,
                         ::testing::Values(RefusalCase{"missing", "cannot read"},
                                           RefusalCase{"empty", "not a module the player reads"},
                                           RefusalCase{"not_xm", "not a module the player reads"},
                                           RefusalCase{"med", "an MED module: not played"},
                                           RefusalCase{"stm", "an STM (Scream Tracker 2) module: not played"},
                                           RefusalCase{"mod_cut_in_its_patterns", "truncated"},
                                           RefusalCase{"truncated", "truncated"},
                                           RefusalCase{"truncated_header", "truncated"},
                                           RefusalCase{"too_many_channels", "channels"}),
                         [](const ::testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

TEST_F(Xm2wavTest, BadOptionsAreRefusedWithOneLine)
{
    fs::path input = write_module("tune.xm", build_xm(tune()));
    std::string out = (dir / "out.wav").string();
    const std::vector<std::vector<std::string>> cases = {
        {"--rate", "abc", input.string(), out},  {"--rate", "100", input.string(), out},
        {"--rate", "44100.5", input.string(), out}, {"--seconds", "-1", input.string(), out},
        {"--seconds", "0", input.string(), out}, {"--seconds"},
        {"--bogus", input.string(), out},        {input.string()},
        {input.string(), out, "extra"},          {"--seconds", "1e7", input.string(), out},
        {"--playback", "it", input.string(), out}, {"--playback"},
        {"--rate", "nan", input.string(), out},  {"--rate", "inf", input.string(), out},
        {"--rate", "-inf", input.string(), out}, {"--rate", "1e10", input.string(), out},
        {"--rate", "-1e10", input.string(), out}, {"--seconds", "nan", input.string(), out},
        {"--seconds", "inf", input.string(), out}, {"--seconds", "1e300", input.string(), out},
        {"--ft2-level", "--playback", "intro", input.string(), out},
    };
    // The tool's own line and exit 2: a sanitizer's report of a conversion out of range (nan, inf
    // or 1e10 made an integer before the range test) would stand in their place.
    for (const auto& args : cases) {
        ToolRun result = run(args);
        std::string shown = args[0] + (args.size() > 1 ? " " + args[1] : "");
        EXPECT_EQ(result.exit_code, 2) << shown;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << shown << ": " << result.err;
        EXPECT_EQ(result.err.rfind("xm2wav: ", 0), 0u) << shown << ": " << result.err;
        EXPECT_TRUE(outputs_left({input}).empty()) << shown;
    }
}

TEST_F(Xm2wavTest, HelpDescribesTheUsage)
{
    ToolRun result = run({"--help"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("usage: xm2wav [options] INPUT OUTPUT.wav"), std::string::npos);
    for (const char* option : {"--playback", "ft2", "pt2", "st3", "intro", "--seconds", "--rate", "--ft2-level",
                               "--info", "-q", "--help"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
}

TEST_F(Xm2wavTest, AnOutputThatCannotBeWrittenLeavesNothing)
{
    fs::path input = write_module("tune.xm", build_xm(tune()));
    // The tool must not create the missing folder: outputs_left would list it.
    ToolRun result = run({"-q", input.string(), (dir / "missing_dir" / "out.wav").string()});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.err.find("cannot write"), std::string::npos) << result.err;
    EXPECT_TRUE(outputs_left({input}).empty());
}

TEST_F(Xm2wavTest, EveryRealModuleRendersTenSeconds)
{
    fs::path corpus = fs::path(INTRO_CORPUS_DIR) / "real";
    if (!fs::exists(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    int32_t modules = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".xm")
            continue;
        modules++;
        fs::path output = dir / "out.wav";
        ToolRun result = run({"-q", "--seconds", "10", entry.path().string(), output.string()});
        EXPECT_EQ(result.exit_code, 0) << entry.path() << ": " << result.err;
        // 10 s are 441000 frames of 4 bytes, so with the header 1764044 bytes. A missing file
        // counts as 0 here because file_size would throw, and the other modules should still be
        // tried.
        EXPECT_EQ(fs::exists(output) ? fs::file_size(output) : 0, 44u + 441000u * 4) << entry.path();
        fs::remove(output);
    }
    // A corpus folder without modules would otherwise pass without testing anything.
    EXPECT_GT(modules, 0);
}

// An output that is the input, under its own name, another spelling, a hard link or a symbolic
// link, is refused before anything is written; the module stays as it was.
TEST_F(Xm2wavTest, AnOutputThatIsTheInputIsRefused)
{
    const std::vector<uint8_t> bytes = build_xm(tune());
    fs::path input = write_module("song.xm", bytes);
    // Both links lead to the same file as the input under other names, so comparing path strings
    // would not find them out.
    fs::create_hard_link(input, dir / "hard.wav");
    fs::create_symlink(input, dir / "soft.wav");
    for (const fs::path& output : {input, dir / "." / "song.xm", dir / "hard.wav", dir / "soft.wav"}) {
        SCOPED_TRACE(output.string());
        ToolRun result = run({"-q", "--seconds", "1", input.string(), output.string()});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.err.find("is the input module itself"), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // Read back in each round, so that damage is pinned to the spelling that caused it.
        EXPECT_TRUE(read_file_bytes(input.string()) == bytes);
        EXPECT_TRUE(outputs_left({input, dir / "hard.wav", dir / "soft.wav"}).empty());
    }
}

// Only regular files are read: a device is refused at once (not read for gigabytes), and so are a
// folder as input and a folder as output. A pipe as output, or a link to one, is refused and left
// in place, not replaced by the WAV.
TEST_F(Xm2wavTest, WhatIsNoRegularFileIsRefused)
{
    fs::path input = write_module("song.xm", build_xm(tune()));
    fs::create_directories(dir / "folder");
    // Nothing reads from this pipe, so a tool that simply opened it for writing would block and
    // the test would hang.
    ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    fs::create_symlink(dir / "pipe.wav", dir / "link.wav");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"/dev/zero", (dir / "out.wav").string()}, "not a regular file"},
        {{"--info", "/dev/zero"}, "not a regular file"},
        {{(dir / "folder").string(), (dir / "out.wav").string()}, "it is a directory"},
        {{input.string(), (dir / "folder").string()}, "it is a directory"},
        {{input.string(), (dir / "pipe.wav").string()}, "not a regular file"},
        {{input.string(), (dir / "link.wav").string()}, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        ToolRun result = run(c.args);
        EXPECT_NE(result.exit_code, 0);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_TRUE(outputs_left({input, dir / "folder", dir / "pipe.wav", dir / "link.wav"}).empty());
        // symlink_status looks at the entry itself and does not follow links, so a link replaced
        // by a regular file is noticed.
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "pipe.wav")));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.wav")));
    }
}

// The temporary file is always a new one: a file already named like it is left alone.
TEST_F(Xm2wavTest, TheTemporaryFileNeverReplacesAFileThere)
{
    fs::path input = write_module("song.xm", build_xm(tune()));
    const fs::path output = dir / "out.wav";
    // Takes the name that the tool would use first for its temporary file next to out.wav.
    std::ofstream(dir / "out.wav.part") << "someone's notes";
    ToolRun result = run({"-q", "--seconds", "1", input.string(), output.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(slurp(dir / "out.wav.part"), "someone's notes");
    EXPECT_EQ(fs::file_size(output), 44u + 44100u * 4);
    // A temporary file under a further name must be gone once the run is over.
    EXPECT_FALSE(fs::exists(dir / "out.wav.part1"));
}

// Messages say what is wrong: a length no WAV file holds, and a temporary file that cannot be made
// where the output should go (its own error, under its own name).
TEST_F(Xm2wavTest, MessagesNameTheActualFault)
{
    fs::path input = write_module("song.xm", build_xm(tune()));
    // The sizes in a WAV header have 32 bits. At 44100 Hz a second takes 176400 bytes, so 24347
    // whole seconds fit below 4 GiB and 24348 do not; at 8000 Hz, with 32000 bytes a second, the
    // limit is 134217.
    ToolRun result = run({"--seconds", "1e12", input.string(), (dir / "out.wav").string()});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("too long for a WAV file: at most 24347 s at 44100 Hz"), std::string::npos)
        << result.err;
    result = run({"--seconds", "30000", "--rate", "8000", "--info", input.string()});
    EXPECT_EQ(result.exit_code, 0) << "no WAV file, no limit: " << result.err;
    result = run({"--seconds", "140000", "--rate", "8000", input.string(), (dir / "out.wav").string()});
    EXPECT_NE(result.err.find("at most 134217 s at 8000 Hz"), std::string::npos) << result.err;
    if (!fs::exists("/proc/version")) {
        GTEST_SKIP() << "no /proc/version to try writing to";
    }
    // An existing regular file in a folder where no new file can be created, so the fault shows
    // only when the temporary file is made. The options are in order, hence exit 1 and not 2.
    result = run({"-q", "--seconds", "1", input.string(), "/proc/version"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("cannot create the temporary file '/proc/version.part'"), std::string::npos)
        << result.err;
    EXPECT_TRUE(outputs_left({input}).empty());
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers keep shadow memory and hold back freed blocks, which would be counted as the tool's
// own.
constexpr bool MEASURES_RSS = false;
#else
constexpr bool MEASURES_RSS = true;
#endif

constexpr const char* TIME_TOOL = "/usr/bin/time";
// Peak resident memory of the whole tool, rendering and with --info: at most 64 MiB + 8 x the
// module's size for the hostile and malformed corpus (each rendered or refused), for a module of
// one 24 MiB sample, read once and let go once loaded, and for 16 MiB of one-byte cells that the
// loader unpacks to five bytes each.
TEST_F(Xm2wavTest, PeakMemoryStaysWithinTheBound)
{
    if (!MEASURES_RSS)
        GTEST_SKIP() << "resident memory means nothing under a sanitizer";
    // GNU time forks the tool from its own small process: a child of this test would count the
    // test's memory as its own from before its exec.
    if (!fs::exists(TIME_TOOL))
        GTEST_SKIP() << TIME_TOOL << " is missing (Debian package time)";
    std::vector<fs::path> inputs;
    for (const char* folder : {"hostile", "hostile3", "malformed"})
        for (const std::string& path : corpus_modules(folder))
            inputs.push_back(path);
    XmModule big = tune();
    std::vector<int8_t> noise(24u << 20);
    for (size_t k = 0; k < noise.size(); ++k)
        noise[k] = static_cast<int8_t>(k * 2654435761u >> 24);
    big.instruments[0].samples[0].data = xm_delta_8(noise);
    big.instruments[0].samples[0].loop_length = static_cast<uint32_t>(noise.size());
    inputs.push_back(write_module("big.xm", build_xm(big)));
    XmModule cells = tune();
    cells.num_channels = 32;
    cells.patterns.clear();
    for (int p = 0; p < 8; p++) {
        XmPattern pattern;
        pattern.rows = 65535;
        pattern.packed.assign(size_t{65535} * 32, 0x80);
        cells.patterns.push_back(pattern);
    }
    inputs.push_back(write_module("cells.xm", build_xm(cells)));
    for (const fs::path& input : inputs) {
        for (const std::string& mode : {std::string("-q --seconds 2 ") + quoted(input.string()) + " " +
                                            quoted((dir / "out.wav").string()),
                                        "--info " + quoted(input.string())}) {
            SCOPED_TRACE(input.string() + ": " + mode.substr(0, 6));
            const fs::path report = dir / "time.txt";
            const std::string command = std::string(TIME_TOOL) + " -f %M -o " + quoted(report.string()) + " " +
                                        quoted(XM2WAV_PATH) + " " + mode + " >/dev/null 2>&1";
            const int status = std::system(command.c_str());
            EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1)) << status;
            const std::string reported = slurp(report);  // a line on the exit status may come first
            const size_t last_line = reported.find_last_of('\n', reported.size() >= 2 ? reported.size() - 2 : 0);
            const size_t from = last_line == std::string::npos ? 0 : last_line + 1;
            const int64_t peak = std::atoll(reported.c_str() + from) * 1024;
            ASSERT_GT(peak, 0) << slurp(report);
            const int64_t size = static_cast<int64_t>(fs::file_size(input));
            EXPECT_LE(peak, memory_bound(size)) << peak / 1024 << " KiB for " << size << " bytes";
            std::printf("%s (%s): %lld bytes, peak %lld KiB\n", input.filename().c_str(), mode.substr(0, 6).c_str(),
                        static_cast<long long>(size), static_cast<long long>(peak / 1024));
            fs::remove(dir / "out.wav");
            fs::remove(report);
        }
    }
}

// The hostile modules and a note wrapped to the top pitch over a ping-pong loop that a sample offset
// stops on its way back: each renders a few seconds or is refused with one line, without a crash.
TEST_F(Xm2wavTest, HostileModulesRenderOrAreRefused)
{
    std::vector<fs::path> inputs;
    for (const std::string& path : corpus_modules("hostile"))
        inputs.push_back(path);
    inputs.push_back(fs::path(INTRO_SOURCE_DIR) / "tests" / "fuzz" / "seeds" / "pingpong_offset_stop.xm");
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        const fs::path output = dir / "out.wav";
        ToolRun result = run({"-q", "--seconds", "3", input.string(), output.string()});
        if (result.exit_code == 0) {
            // 3 s give 44 + 529200 = 529244 bytes, even for a module whose song is shorter.
            EXPECT_EQ(fs::file_size(output), 44u + 3u * 44100u * 4);
        } else {
            // A crash would show as 128 or more, so asking for exactly 1 tells an orderly refusal
            // from a fall.
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            EXPECT_FALSE(fs::exists(output));
        }
        fs::remove(output);
    }
}

// Stop signals (Ctrl-C, termination, hang-up, a broken pipe) while the WAV is being written, and the
// shell's file-size limit: a one-line message, exit 1, and neither the output nor its temporary file
// left (nor the file of the same name that was there before replaced).
TEST_F(Xm2wavTest, StopSignalsAndTheFileSizeLimitLeaveNothingBehind)
{
    const fs::path input = write_module("in.xm", build_xm(tune()));
    const fs::path output = dir / "out.wav";
    struct Stop {
        const char* name;
        std::string script;  // run by bash with the tool as $0
        const char* message;
    };
    const std::string arguments = " -q --seconds 1200 --rate 192000 " + quoted(input.string()) + " " +
                                  quoted(output.string());
    const std::string started = quoted(output.string() + ".part");
    std::vector<Stop> stops;
    for (const char* signal : {"INT", "TERM", "HUP", "PIPE"})
        stops.push_back({signal,
                         "\"$0\"" + arguments + " & pid=$!; for i in $(seq 600); do [ -e " + started +
                             " ] && break; sleep 0.02; done; kill -" + signal + " $pid; wait $pid",
                         "interrupted"});
    stops.push_back({"file size limit", "ulimit -f 200; exec \"$0\"" + arguments, "File too large"});
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        std::ofstream(output) << "an older recording";
        const fs::path err = dir / "stderr.txt";
        const std::string command = "/bin/bash -c " + quoted(stop.script) + " " + quoted(XM2WAV_PATH) + " 2>" +
                                    quoted(err.string()) + " </dev/null";
        const int status = std::system(command.c_str());
        const std::string message = slurp(err);
        fs::remove(err);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1) << message;
        EXPECT_NE(message.find(stop.message), std::string::npos) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_EQ(slurp(output), "an older recording");
        EXPECT_EQ(outputs_left({input, output}), std::vector<std::string>{});
    }
}

// The third round of hostile modules in both modes, each long enough to reach the point where it
// once failed (a voice wrapped past its loop end after 10 s and 91 s): rendered whole, or refused
// with one line and no output, and never a signal or a partial file.
TEST_F(Xm2wavTest, ThirdRoundHostileModulesRenderInBothModes)
{
    const std::vector<std::string> paths = corpus_modules("hostile3");
    if (paths.empty())
        GTEST_SKIP() << "no hostile3 corpus (set INTRO_CORPUS_DIR)";
    for (const std::string& path : paths) {
        const std::string name = fs::path(path).filename().string();
        const std::string seconds = name.find("91s") != std::string::npos    ? "100"
                                    : name.find("segv") != std::string::npos ? "11"
                                                                             : "1";
        for (const char* mode : {"ft2", "intro"}) {
            SCOPED_TRACE(name + " in " + mode);
            const fs::path output = dir / "out.wav";
            ToolRun result = run({"-q", "--playback", mode, "--seconds", seconds, path, output.string()});
            if (result.exit_code == 0) {
                EXPECT_EQ(fs::file_size(output), 44u + static_cast<uint64_t>(std::stoi(seconds)) * 44100u * 4);
            } else {
                EXPECT_EQ(result.exit_code, 1);
                EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
                EXPECT_FALSE(fs::exists(output));
            }
            EXPECT_FALSE(fs::exists(dir / "out.wav.part"));
            fs::remove(output);
        }
    }
}

}  // namespace

// An IT module: --info says its format, tracker and what the it mode leaves out; it renders in the
// it mode by default, and a mode of another format named for it is refused before anything is written.
TEST_F(Xm2wavTest, ItModulePlaysInItsOwnModeAndInfoNamesWhatIsLeftOut)
{
    ItModuleLayout m;
    m.instruments = {ItInstrumentSpec{}};
    m.samples = {it_sample_8(std::vector<int8_t>(256, 50))};
    m.patterns = {ItPatternSpec{8, {{0, 0, 60, 1}, {1, 2, -1, -1, -1, 26, 0x40}}}};  // Z40: a filter macro
    fs::path input = write_module("info.it", build_it(m));
    ToolRun info = run({"--info", input.string()});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("format:          IT (Impulse Tracker module)\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("tracker:         Impulse Tracker 2.14\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("channels:        3\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("playback:        it\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Zxx MIDI macros and resonant filters (cells): 1\n"), std::string::npos) << info.out;

    fs::path output = dir / "it.wav";
    ToolRun render = run({"-q", input.string(), output.string()});
    ASSERT_EQ(render.exit_code, 0) << render.err;
    EXPECT_GT(fs::file_size(output), 44u);

    fs::path refused = dir / "refused.wav";
    ToolRun ft2 = run({"--playback", "ft2", input.string(), refused.string()});
    EXPECT_EQ(ft2.exit_code, 2);
    EXPECT_NE(ft2.err.find("--playback ft2 does not play IT modules (modes that do: it)"), std::string::npos) << ft2.err;
    EXPECT_FALSE(fs::exists(refused));
}

