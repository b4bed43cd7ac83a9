// audio_output.cpp -- the block ring played through the wave output device, the audio thread that
// refills it, and the song clock published from the blocks' stamps.
#include "music/audio_output.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "music/mixer.h"
#include "music/render.h"
#include "platform/threads.h"
#include "platform/wave_out.h"

// Divided by the nominal 20 ms of a block and doubled, this makes a ring of 100 blocks at every
// rate.
static constexpr int32_t RING_SETTING = 1000;

// Sizes fixed by audio_init.
static int32_t block_frames;
static int32_t ring_frames;

// Buffers of the running playback.
static int16_t* ring;
static WaveHeader ring_header;
// The pointer to free; mix_buffer is the same memory rounded up to 16 bytes and must not be passed
// to free.
static void* mix_allocation;
static float* mix_buffer;
static BlockTime* block_times;

// Playback state.
static WaveDevice* wave_out;
static Song* current_song;
static int32_t fill_cursor;
static int32_t played_block;
static std::atomic<uint8_t> fill_busy{0};
static std::atomic<uint8_t> stop_requested{0};
static std::atomic<uint8_t> thread_done{1};
static ThreadHandle audio_thread;
// played_block (high half) and its block's ms stamp (low half), published together so that a
// reader never pairs a block index with a stamp written after it.
static std::atomic<uint64_t> played_clock{0};
// The device reports its byte position in 32 bits (the native counter wraps every 2^32 bytes, 6 h
// 45 min at 44100 Hz); the poll adds up the differences into the full count.
static uint64_t device_bytes;
static uint32_t device_reported;

static int32_t ring_blocks()
{
    // Gives 0 until the sizes are set, which also avoids dividing by zero.
    return block_frames > 0 ? ring_frames / block_frames : 0;
}

static void publish_played_block()
{
    uint32_t ms = block_times ? static_cast<uint32_t>(block_times[played_block].ms) : 0;
    played_clock.store((static_cast<uint64_t>(static_cast<uint32_t>(played_block)) << 32) | ms,
                       std::memory_order_release);
}

// The render at the rate, and the block and ring sizes derived from it.
static void set_up_mixing(int32_t rate)
{
    render_set_up(rate);
    block_frames = render_block_frames(rate);
    ring_frames = (RING_SETTING / 20) * block_frames * 2;
}

// Frees the ring of an earlier playback once no device plays it any more: the device, if one is
// open, is reset first (which also brings its position back to 0).
static void release_ring()
{
    if (!ring)
        return;
    // The device reads the ring directly, so it has to let go of it before the memory is freed.
    if (wave_out)
        wave_out_reset(wave_out);
    std::free(ring);
    ring = nullptr;
    std::memset(&ring_header, 0, sizeof(ring_header));
    played_block = 0;
    publish_played_block();
}

bool audio_init(int32_t rate)
{
    audio_close();
    WaveFormat format{};
    format.format_tag = WAVE_FORMAT_PCM;
    format.channels = 2;
    format.samples_per_second = static_cast<uint32_t>(rate);
    format.average_bytes_per_second = static_cast<uint32_t>(rate) * 4;
    format.block_align = 4;
    format.bits_per_sample = 16;
    format.extra_size = 0;
    if (wave_out_open(&wave_out, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        wave_out = nullptr;
        return false;
    }
    set_up_mixing(rate);
    return true;
}

bool audio_init_offline(int32_t rate)
{
    if (rate <= 0)
        return false;
    audio_close();
    set_up_mixing(rate);
    return true;
}

void audio_close()
{
    if (wave_out) {
        wave_out_reset(wave_out);
        wave_out_close(wave_out);
        wave_out = nullptr;
    }
    release_ring();
}

// song_play's reset and allocations; false (with nothing kept) when an allocation fails.
static bool start_song(Song* song)
{
    song_stop(song);
    if (!render_start(song))
        return false;
    current_song = song;
    release_ring();  // the device, reset or newly opened, counts from 0 again
    device_bytes = 0;
    device_reported = 0;
    block_times = static_cast<BlockTime*>(std::calloc(static_cast<size_t>(ring_blocks()), sizeof(BlockTime)));
    ring = static_cast<int16_t*>(std::calloc(static_cast<size_t>(ring_frames), 4));
    mix_allocation = std::calloc(static_cast<size_t>(ring_frames) * 8 + 256, 1);
    if (!block_times || !ring || !mix_allocation) {
        song_stop(song);
        release_ring();
        return false;
    }
    ring_header.data = reinterpret_cast<char*>(ring);
    ring_header.buffer_length = static_cast<uint32_t>(ring_frames) * 4;
    ring_header.bytes_recorded = 0;
    ring_header.user = 0;
    ring_header.flags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    ring_header.loops = 0xFFFFFFFFu;
    mix_buffer = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(mix_allocation) + 15) & ~uintptr_t{15});
    fill_cursor = 0;
    return true;
}

bool song_play(Song* song)
{
    if (!song || !wave_out)
        return false;
    if (!start_song(song))
        return false;
    wave_out_prepare_header(wave_out, &ring_header, sizeof(WaveHeader));
    // The cursor starts at 0 and returns to 0 after the last block, so the test has to follow the
    // first fill.
    do
        fill_block();
    while (fill_cursor != 0);
    publish_played_block();
    wave_out_write(wave_out, &ring_header, sizeof(WaveHeader));
    // start_song went through song_stop, which left the request set; without clearing it the first
    // poll would end the thread.
    stop_requested.store(0);
    audio_thread = thread_create(audio_thread_main, nullptr);
    if (audio_thread)
        thread_set_priority(audio_thread, THREAD_PRIORITY_TIME_CRITICAL);
    else
        thread_poll_start(audio_refill_poll, 5);  // a system without threads runs the poll itself
    return true;
}

bool song_start_offline(Song* song)
{
    if (!song || wave_out)
        return false;
    return start_song(song);
}

bool song_stop(Song* song)
{
    if (!song)
        return false;
    stop_requested.store(1);
    // Waits out a block being mixed, since the buffers it writes are freed below.
    while (fill_busy.load() == 1) {
    }
    if (audio_thread) {
        while (thread_done.load() != 1)
            thread_sleep(50);
        thread_close(audio_thread);
        audio_thread = nullptr;
    }
    std::free(mix_allocation);
    mix_allocation = nullptr;
    mix_buffer = nullptr;
    // The ring itself stays allocated here; release_ring frees it after resetting the device.
    if (ring && wave_out)
        wave_out_unprepare_header(wave_out, &ring_header, sizeof(WaveHeader));
    current_song = nullptr;
    std::free(block_times);
    block_times = nullptr;
    return true;
}

int32_t song_clock(Song* song)
{
    if (!song)
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(played_clock.load(std::memory_order_acquire)));
}

void fill_block()
{
    Song* song = current_song;
    if (!song || !mix_buffer)
        return;
    int32_t b = fill_cursor;
    float* block = mix_buffer + static_cast<size_t>(b) * block_frames * 2;
    std::memset(block, 0, static_cast<size_t>(block_frames) * 8);
    render_mix(song, block, block_frames);
    block_times[b].order = static_cast<uint8_t>(song->order);
    block_times[b].row = static_cast<uint8_t>(song->row);
    block_times[b].ms = song->time_ms;
    clip_to_pcm16(ring + static_cast<size_t>(b) * block_frames * 2, block, block_frames);
    fill_cursor = b + 1 == ring_blocks() ? 0 : b + 1;
}

bool audio_refill_poll()
{
    if (stop_requested.load() != 0)
        return false;
    int32_t blocks = ring_blocks();
    MediaTime time{};
    time.type = TIME_BYTES;
    wave_out_get_position(wave_out, &time, sizeof(MediaTime));
    device_bytes += static_cast<uint32_t>(time.bytes - device_reported);  // modulo 2^32: across a wrap too
    device_reported = time.bytes;
    const uint64_t frames = device_bytes / 4;
    // The frame within the ring (the remainder from the quotient: one 64-bit division routine on
    // 32-bit x86), then its block in 32 bits.
    const uint64_t rounds = frames / static_cast<uint64_t>(ring_frames);
    const uint32_t in_ring = static_cast<uint32_t>(frames - rounds * static_cast<uint64_t>(ring_frames));
    int32_t p = static_cast<int32_t>(in_ring / static_cast<uint32_t>(block_frames));
    while (fill_cursor != p) {
        fill_busy.store(1);
        fill_block();
        played_block = played_block + 1 == blocks ? 0 : played_block + 1;
        publish_played_block();
        fill_busy.store(0);
    }
    return true;
}

uint32_t audio_thread_main(void*)
{
    thread_done.store(0);
    while (audio_refill_poll())
        thread_sleep(5);
    // Stored last, once this thread no longer touches the buffers, because song_stop frees them as
    // soon as it sees 1.
    thread_done.store(1);
    return 0;
}

int32_t audio_block_frames()
{
    return block_frames;
}

int32_t audio_ring_blocks()
{
    return ring_blocks();
}

float audio_inv_mix_rate()
{
    return render_inv_rate();
}

int32_t audio_fill_cursor()
{
    return fill_cursor;
}

bool audio_mixing()
{
    return fill_busy.load() != 0;
}

int32_t audio_played_block()
{
    // Taken from the published pair because played_block itself is a plain variable that the audio
    // thread changes.
    return static_cast<int32_t>(played_clock.load(std::memory_order_acquire) >> 32);
}

const int16_t* audio_ring()
{
    return ring;
}

const BlockTime* audio_block_time(int32_t block)
{
    return block_times && block >= 0 && block < ring_blocks() ? &block_times[block] : nullptr;
}
