// audio_clock_thread_test.cpp -- the audio thread against the headless device's clock: refills in
// lockstep, the stop handshake, and the song clock read while blocks are mixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "music/audio_output.h"
#include "music/mixer.h"
#include "music/playback.h"
#include "platform/headless/headless_audio.h"
#include "platform/threads.h"
#include "platform/wave_out.h"

namespace {

constexpr int32_t BLOCK = 884;
constexpr int32_t BLOCKS = 100;
constexpr uint32_t WAIT_MS = 5000;

// Written only by whichever thread runs fill_block; read by the test after a stop.
std::vector<int16_t> tone_frames(264);
Sample tone{};
int32_t ticks;
// While set, every HOLD_EVERY-th tick (on the audio thread, in the middle of a block's mix) waits
// until this count of reads has grown by two, so a reader is sure to read while blocks are mixed.
std::atomic<std::atomic<int64_t>*> hold_for_reads{nullptr};
constexpr int32_t HOLD_EVERY = 32;

// One tick per block (20 ms each at 44100 Hz) that retunes voice 0, so every block sounds different.
void block_tick(Song* song)
{
    ticks++;
    song->samples_per_tick = BLOCK;
    MixVoice& voice = voices[0];
    voice.sample = &tone;
    voice.left_volume = (ticks * 37) % 256;
    voice.right_volume = (ticks * 91) % 256;
    voice.speed_int = 0;
    voice.speed_frac = 0x9000000u * static_cast<uint32_t>(ticks % 7 + 1);
    std::atomic<int64_t>* reads = hold_for_reads.load();
    if (reads && ticks % HOLD_EVERY == 0) {
        const int64_t wanted = reads->load() + 2;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (reads->load() < wanted && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// A playback mode of that tick, with the shared reset.
const Playback BLOCK_TICKS = {"blocks", song_rewind, block_tick, nullptr, nullptr, 1};

class AudioThreadTest : public ::testing::Test {
protected:
    Song song{};

    void SetUp() override
    {
        for (int32_t i = 0; i < 256; i++)
            tone_frames[i] = static_cast<int16_t>(i * 200 - 25600);
        tone_frames[256] = tone_frames[0];
        tone.data = tone_frames.data();
        tone.length = 256;
        tone.loop_length = 256;
        tone.loop_mode = LOOP_FORWARD;
        ticks = 0;
        hold_for_reads = nullptr;
        headless_audio_fail_open(false);
        song.default_speed = 6;
        song.default_bpm = 125;
        song.default_global_volume = 64;
        song_use_playback(&song, &BLOCK_TICKS);
        ASSERT_TRUE(audio_init(44100));
        ASSERT_TRUE(song_play(&song));
    }

    void TearDown() override
    {
        song_stop(&song);
        audio_close();
    }

    // Plays blocks whole blocks on the device and waits until the audio thread has caught up.
    void advance_blocks(int32_t blocks, int16_t* played = nullptr)
    {
        headless_audio_advance(static_cast<uint32_t>(blocks * BLOCK), played);
        ASSERT_TRUE(headless_audio_wait_polled(WAIT_MS));
    }

    static int64_t device_block()
    {
        return static_cast<int64_t>(headless_audio_position() / (BLOCK * 4));
    }
};

// What the device plays, block after block, is the song rendered offline block after block.
TEST_F(AudioThreadTest, TheDevicePlaysEveryBlockOnceInOrder)
{
    constexpr int32_t TOTAL = 3 * BLOCKS + 17;
    std::vector<int16_t> played(static_cast<size_t>(TOTAL) * BLOCK * 2);
    for (int32_t k = 0; k < TOTAL; k++) {
        advance_blocks(1, played.data() + static_cast<size_t>(k) * BLOCK * 2);
        EXPECT_EQ(audio_played_block(), (k + 1) % BLOCKS) << "after block " << k;
        EXPECT_EQ(song_clock(&song), 20 * (k + 2)) << "after block " << k;
    }
    ASSERT_TRUE(song_stop(&song));
    EXPECT_EQ(ticks, TOTAL + BLOCKS);
    audio_close();

    ticks = 0;
    ASSERT_TRUE(audio_init_offline(44100));
    ASSERT_TRUE(song_start_offline(&song));
    std::vector<int16_t> offline;
    for (int32_t k = 0; k < TOTAL; k++) {
        int32_t b = k % BLOCKS;
        fill_block();
        const int16_t* block = audio_ring() + static_cast<size_t>(b) * BLOCK * 2;
        offline.insert(offline.end(), block, block + BLOCK * 2);
    }
    EXPECT_EQ(played, offline);
}

TEST_F(AudioThreadTest, PartialBlocksMixNothingUntilABlockIsDone)
{
    headless_audio_advance(BLOCK - 1, nullptr);
    ASSERT_TRUE(headless_audio_wait_polled(WAIT_MS));
    EXPECT_EQ(audio_played_block(), 0);
    EXPECT_EQ(song_clock(&song), 20);
    headless_audio_advance(1, nullptr);
    ASSERT_TRUE(headless_audio_wait_polled(WAIT_MS));
    EXPECT_EQ(audio_played_block(), 1);
    EXPECT_EQ(song_clock(&song), 40);
}

// The device's byte counter is 32 bits wide: it wraps every 2^32 bytes (6 h 45 min at 44100 Hz).
// Brought within a ring of each of four wraps by whole passes of the ring (which move neither the
// ring nor the clock), the device then plays block by block across the wrap, and every block
// moves the played block on by one and the clock by its 20 ms, as anywhere else.
TEST_F(AudioThreadTest, TheClockMovesEvenlyAcrossWrapsOfTheDevicesCounter)
{
    constexpr uint64_t RING_BYTES = uint64_t{BLOCKS} * BLOCK * 4;
    constexpr uint64_t BLOCK_BYTES = uint64_t{BLOCK} * 4;
    advance_blocks(3);
    for (uint64_t wrap = 1; wrap <= 4; wrap++) {
        SCOPED_TRACE(wrap);
        const uint64_t target = (wrap << 32) - 5 * BLOCK_BYTES;
        const uint64_t passes = (target - headless_audio_position()) / RING_BYTES;
        for (uint64_t p = 0; p < passes; p += 10000)  // at most 2^32 - 1 frames per advance
            headless_audio_advance(static_cast<uint32_t>(std::min<uint64_t>(10000, passes - p) * BLOCKS * BLOCK),
                                   nullptr);
        ASSERT_TRUE(headless_audio_wait_polled(WAIT_MS));
        ASSERT_LT(headless_audio_position(), wrap << 32);
        int32_t block = audio_played_block();
        int32_t clock = song_clock(&song);
        for (int32_t k = 0; headless_audio_position() < (wrap << 32) + 5 * BLOCK_BYTES; k++) {
            advance_blocks(1);
            block = (block + 1) % BLOCKS;
            clock += 20;
            ASSERT_EQ(audio_played_block(), block) << "block " << k << " of the wrap";
            ASSERT_EQ(song_clock(&song), clock) << "block " << k << " of the wrap";
        }
        ASSERT_GT(headless_audio_position(), wrap << 32);
    }
}

TEST_F(AudioThreadTest, StopEndsTheThreadAndNothingIsMixedAfterIt)
{
    advance_blocks(5);
    headless_audio_advance(40 * BLOCK, nullptr);  // a catch-up the thread may be in the middle of
    ASSERT_TRUE(song_stop(&song));
    int32_t after_stop = ticks;
    EXPECT_GE(after_stop, BLOCKS + 5);
    headless_audio_advance(10 * BLOCK, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks, after_stop);
    EXPECT_FALSE(audio_mixing());
}

TEST_F(AudioThreadTest, StopRightAfterPlayReturns)
{
    for (int32_t i = 0; i < 5; i++) {
        ASSERT_TRUE(song_stop(&song));
        ASSERT_TRUE(song_play(&song));
    }
    advance_blocks(3);
    EXPECT_EQ(audio_played_block(), 3);
    EXPECT_EQ(song_clock(&song), 80);
}

// A reader must see the clock rise steadily: never back, and never a ring ahead of the device
// (which is what pairing the old played block with its fresh stamp would show). The reader may be
// scheduled late or seldom on a loaded machine: some ticks wait for it to read in the middle of
// a mix, and the device is moved on until it has read often enough.
TEST_F(AudioThreadTest, ClockReadDuringMixingNeverDecreasesOrJumpsAhead)
{
    using Clock = std::chrono::steady_clock;
    constexpr int32_t MIN_STEPS = 150;
    constexpr int64_t MIN_READS = 1000;
    constexpr int64_t MIN_MIXING_READS = 100;
    std::atomic<bool> running{true};
    std::atomic<int64_t> reads{0};
    std::atomic<int64_t> mixing_reads{0};
    std::atomic<int64_t> decreases{0};
    std::atomic<int64_t> ahead{0};
    std::thread reader([&] {
        int32_t last = 0;
        while (running.load()) {
            bool mixing = audio_mixing();
            int32_t clock = song_clock(&song);
            int64_t device = device_block();
            if (clock < last)
                decreases++;
            if (clock > 20 * (device + 1))
                ahead++;
            last = clock;
            if (mixing)
                mixing_reads++;
            reads++;
        }
    });
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    while (reads.load() == 0 && Clock::now() < deadline)
        std::this_thread::yield();
    hold_for_reads = &reads;
    uint32_t seed = 12345;
    int32_t step = 0;
    for (; step < MIN_STEPS || reads.load() <= MIN_READS || mixing_reads.load() < MIN_MIXING_READS; step++) {
        if (Clock::now() >= deadline)
            break;
        seed = seed * 1103515245u + 12345u;
        advance_blocks(1 + static_cast<int32_t>((seed >> 16) % (BLOCKS - 1)));
    }
    hold_for_reads = nullptr;
    running = false;
    reader.join();
    EXPECT_GT(reads.load(), MIN_READS) << "after " << step << " steps";
    EXPECT_GE(mixing_reads.load(), MIN_MIXING_READS) << "after " << step << " steps";
    EXPECT_EQ(decreases.load(), 0);
    EXPECT_EQ(ahead.load(), 0);
    EXPECT_EQ(song_clock(&song), 20 * (device_block() + 1));
}

// The headless sleep is the audio thread's alarm clock: an advance ends it at once, so a lockstep
// caller never waits out the thread's nap; once the advance has had its two polls, a sleep lasts
// its time again.
TEST(HeadlessSleep, AnAdvanceWakesTheSleeperUntilItHasBeenPolledTwice)
{
    using Clock = std::chrono::steady_clock;
    headless_audio_fail_open(false);
    WaveFormat format{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    WaveDevice* device = nullptr;
    ASSERT_EQ(wave_out_open(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::atomic<bool> asleep{false};
    Clock::duration slept{};
    std::thread sleeper([&] {
        asleep = true;
        Clock::time_point start = Clock::now();
        thread_sleep(60000);
        slept = Clock::now() - start;
    });
    while (!asleep.load())
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    headless_audio_advance(BLOCK, nullptr);
    sleeper.join();
    EXPECT_LT(slept, std::chrono::seconds(30)) << "the advance did not wake the sleeping thread";

    Clock::time_point start = Clock::now();
    thread_sleep(60000);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "a sleep while the polls are owed";
    MediaTime time{TIME_BYTES, 0};
    for (int32_t poll = 0; poll < 2; poll++)
        wave_out_get_position(device, &time, sizeof time);
    start = Clock::now();
    thread_sleep(30);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(25)) << "a sleep with nothing owed ended early";
    EXPECT_TRUE(headless_audio_wait_polled(0));
    EXPECT_EQ(wave_out_close(device), MMSYSERR_NOERROR);
}

}  // namespace
