// song_corpus_test.cpp -- real modules load; malformed ones are refused with a reason or load sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/embedded.h"
#include "music/song.h"
#include "support/xm_builder.h"

namespace {

// The corpus folder: INTRO_CORPUS_DIR from the environment when set (builds outside the main
// checkout), else the one beside the source tree.
std::vector<std::string> corpus_files(const char* folder)
{
    std::vector<std::string> paths;
    const char* root = std::getenv("INTRO_CORPUS_DIR");
    // A variable set to an empty string counts as unset, so the path compiled in under the same
    // name is used then.
    const std::filesystem::path dir = std::filesystem::path(root && *root ? root : INTRO_CORPUS_DIR) / folder;
    if (!std::filesystem::is_directory(dir)) {
        // This helper returns a value, so it cannot use an ASSERT macro. It records the failure
        // and hands back an empty list, at which the callers stop.
        ADD_FAILURE() << "no corpus folder " << dir << " (set INTRO_CORPUS_DIR)";
        return paths;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".xm") {
            paths.push_back(entry.path().string());
        }
    }
    // The order of directory_iterator is unspecified; sorting keeps the order of modules, and so
    // the test log, the same between runs.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// What the engine and the mixer rely on in a loaded song.
void expect_playable(const Song& song)
{
    EXPECT_GE(song.num_channels, 0);
    EXPECT_LE(song.num_channels, MAX_CHANNELS);
    EXPECT_GE(song.song_length, 0);
    EXPECT_LE(song.song_length, 256);
    EXPECT_TRUE(song.restart_position == 0 || song.restart_position < song.song_length);
    for (int i = 0; i < song.song_length; ++i) {
        EXPECT_LT(song.orders[i], song.num_pattern_slots);
    }
    for (int p = 0; p < song.num_pattern_slots; ++p) {
        const Pattern& pattern = song.patterns[p];
        for (int i = 0; pattern.notes != nullptr && i < pattern.stored_rows * song.num_channels; ++i) {
            const Note& note = pattern.notes[i];
            EXPECT_TRUE(note.note <= 96 || note.note == NOTE_KEY_OFF) << "pattern " << p << " cell " << i;
            EXPECT_LE(note.instrument, 128);
        }
    }
    for (int i = 0; i < song.num_instruments; ++i) {
        const Instrument& instrument = song.instruments[i];
        EXPECT_LE(instrument.num_volume_points, MAX_ENVELOPE_POINTS);
        EXPECT_LE(instrument.num_pan_points, MAX_ENVELOPE_POINTS);
        if (instrument.num_volume_points > 0) {
            EXPECT_LT(instrument.volume_sustain, instrument.num_volume_points);
            EXPECT_LT(instrument.volume_loop_start, instrument.num_volume_points);
            EXPECT_LT(instrument.volume_loop_end, instrument.num_volume_points);
        }
        if (instrument.num_pan_points > 0) {
            EXPECT_LT(instrument.pan_sustain, instrument.num_pan_points);
            EXPECT_LT(instrument.pan_loop_start, instrument.num_pan_points);
            EXPECT_LT(instrument.pan_loop_end, instrument.num_pan_points);
        }
        ASSERT_LE(instrument.num_samples, MAX_INSTRUMENT_SAMPLES);
        for (int j = 0; j < MAX_INSTRUMENT_SAMPLES; ++j) {
            const Sample* sample = instrument.samples[j];
            ASSERT_NE(sample, nullptr);
            if (j >= instrument.num_samples) {
                EXPECT_EQ(sample, &empty_sample);
                continue;
            }
            EXPECT_LE(static_cast<uint64_t>(sample->loop_start) + sample->loop_length, sample->length);
            EXPECT_EQ(sample->data == nullptr, sample->length == 0);
            if (sample->data) {
                EXPECT_EQ(sample->bits, 16);
                volatile int16_t guard = sample->data[sample->loop_start + sample->loop_length];
                (void)guard;
            }
        }
    }
}

TEST(SongCorpus, EveryRealModuleLoads)
{
    const std::vector<std::string> paths = corpus_files("real");
    ASSERT_FALSE(paths.empty());
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = read_file_bytes(path);
        ASSERT_FALSE(bytes.empty());
        Song* song = load_memory_module(bytes);
        ASSERT_NE(song, nullptr) << song_load_error_text(memory_load_error());
        EXPECT_EQ(memory_load_short_reads(), 0);
        EXPECT_GT(song->num_channels, 0);
        EXPECT_GT(song->song_length, 0);
        EXPECT_GT(song->num_instruments, 0);
        expect_playable(*song);
        free_song(song);
    }
}

// Header values of the corpus modules as their trackers stored them.
TEST(SongCorpus, RealModuleHeaders)
{
    // flobopuyo_game1.xm is the row with a restart position and ping-pong loops, njam_dali.xm the
    // one with the linear frequency bit clear, and vodovod_walk.xm has the full 128 instruments.
    const struct {
        const char* file;
        int16_t song_length, restart, channels, instruments;
        uint16_t flags;
        int16_t speed, bpm;
        bool ping_pong;
    } cases[] = {
        {"bomberclone_zb-tnt.xm", 13, 0, 8, 31, 1, 8, 125, false},
        {"emscripten_bleep.xm", 1, 0, 8, 1, 1, 6, 125, false},
        {"flobopuyo_game1.xm", 12, 3, 8, 3, 1, 6, 122, true},
        {"njam_dali.xm", 11, 0, 4, 19, 0, 6, 125, false},
        {"vodovod_walk.xm", 4, 0, 8, 128, 1, 6, 125, false},
        {"vor_mph.xm", 14, 0, 8, 7, 1, 9, 125, false},
    };
    const std::vector<std::string> paths = corpus_files("real");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // corpus_files gives whole paths, so the match is on the last component; a module absent
        // from the folder fails the ASSERT below.
        const auto path = std::find_if(paths.begin(), paths.end(), [&](const std::string& p) {
            return std::filesystem::path(p).filename() == c.file;
        });
        ASSERT_NE(path, paths.end());
        Song* song = load_memory_module(read_file_bytes(*path));
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->song_length, c.song_length);
        EXPECT_EQ(song->restart_position, c.restart);
        EXPECT_EQ(song->num_channels, c.channels);
        EXPECT_EQ(song->num_instruments, c.instruments);
        EXPECT_EQ(song->flags, c.flags);
        EXPECT_EQ(song->default_speed, c.speed);
        EXPECT_EQ(song->default_bpm, c.bpm);
        bool ping_pong = false;
        for (int i = 0; i < song->num_instruments; ++i) {
            for (int j = 0; j < song->instruments[i].num_samples; ++j) {
                // One ping-pong loop in any sample of any instrument makes the flag true for the
                // whole song.
                ping_pong |= song->instruments[i].samples[j]->loop_mode == LOOP_PINGPONG;
            }
        }
        EXPECT_EQ(ping_pong, c.ping_pong);
        free_song(song);
    }
}

TEST(SongCorpus, EveryMalformedModuleIsRefusedOrLoadsSound)
{
    const std::vector<std::string> paths = corpus_files("malformed");
    ASSERT_FALSE(paths.empty());
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = read_file_bytes(path);
        Song* song = load_memory_module(bytes);
        if (!song) {
            EXPECT_NE(memory_load_error(), SONG_LOAD_OK);
            EXPECT_LE(memory_load_short_reads(), 1);
            std::printf("%s: refused, %s\n", path.c_str(), song_load_error_text(memory_load_error()));
            continue;
        }
        std::printf("%s: loaded\n", path.c_str());
        expect_playable(*song);
        free_song(song);
    }
}

TEST(SongCorpus, EmbeddedModuleLoadsFromTheProgramsBytes)
{
    SongLoadError error = SONG_LOAD_OK;
    Song* song = load_song(embedded_module(), embedded_module_size(), &error);
    ASSERT_NE(song, nullptr) << song_load_error_text(error);
    EXPECT_EQ(error, SONG_LOAD_OK);
    expect_playable(*song);
    free_song(song);
}

}  // namespace
