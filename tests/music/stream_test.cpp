// stream_test.cpp -- the memory stream over the embedded module, the callback table and the file handle.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "data/embedded.h"
#include "music/stream.h"

namespace {

// Each test here opens its own stream and closes it afterwards, so a position left by one test
// cannot reach the next. The tests call the stream functions directly and do not go through the
// callback table. The cast from void* holds only while stream_open hands back a MemoryStream.
struct StreamFixture : ::testing::Test {
    MemoryStream* stream = nullptr;
    void SetUp() override { stream = static_cast<MemoryStream*>(stream_open("./music.xm")); }
    void TearDown() override { stream_close(stream); }
};

TEST_F(StreamFixture, CoversTheEmbeddedModuleWhateverTheName)
{
    ASSERT_NE(stream, nullptr);
    MemoryStream* other = static_cast<MemoryStream*>(stream_open("elsewhere/other.xm"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(stream->size, embedded_module_size());
    EXPECT_EQ(stream->data, embedded_module());
    EXPECT_EQ(stream->position, 0);
    EXPECT_EQ(other->size, stream->size);
    // Comparing pointers, not contents, shows that both streams view the same module bytes while
    // each keeps its own position.
    EXPECT_EQ(other->data, stream->data);
    EXPECT_EQ(other->position, 0);
    stream_close(other);
}

TEST_F(StreamFixture, ReadNearTheEndIsShortThenEmpty)
{
    const int32_t size = stream->size;
    // Four bytes remain, so a request for 10 must return 4 and leave the position exactly at size.
    stream_seek(stream, size - 4, 0);
    uint8_t bytes[10];
    std::memset(bytes, 0xEE, sizeof(bytes));
    EXPECT_EQ(stream_read(bytes, 10, stream), 4);
    EXPECT_EQ(stream_tell(stream), size);
    EXPECT_EQ(std::memcmp(bytes, embedded_module() + size - 4, 4), 0);
    // The 0xEE fill is a marker: index 4 is the first byte past the short read and must be
    // untouched.
    EXPECT_EQ(bytes[4], 0xEE);
    // The first read overwrote the start of the buffer, so it is refilled before checking that a
    // read at the end writes nothing.
    std::memset(bytes, 0xEE, sizeof(bytes));
    EXPECT_EQ(stream_read(bytes, 10, stream), 0);
    EXPECT_EQ(bytes[0], 0xEE);
    EXPECT_EQ(stream_tell(stream), size);
}

TEST_F(StreamFixture, ReadsOfNothingMoveNothing)
{
    stream_seek(stream, 17, 0);
    uint8_t byte = 0xEE;
    // Negative lengths count as empty requests. INT_MIN is the extreme case, as its negation does
    // not fit in an int32_t.
    for (int32_t length : {0, -1, INT_MIN}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(stream_read(&byte, length, stream), 0);
        EXPECT_EQ(stream_tell(stream), 17);
        EXPECT_EQ(byte, 0xEE);
    }
}

TEST_F(StreamFixture, ReadCopiesFromThePosition)
{
    stream_seek(stream, 3, 0);
    uint8_t bytes[7];
    EXPECT_EQ(stream_read(bytes, 7, stream), 7);
    EXPECT_EQ(std::memcmp(bytes, embedded_module() + 3, 7), 0);
    EXPECT_EQ(stream_tell(stream), 10);
}

// Positions are from the start, or from the end when the flag is set.
struct SeekCase {
    bool from_end;
    int32_t from;
    int32_t offset;
    // As the cases show, 0 seeks from the start, 1 from the current position, and 2 goes to the
    // end whatever the offset. The values 3 and 255 leave the position alone.
    uint8_t mode;
    bool expected_from_end;
    int32_t expected;
};

TEST_F(StreamFixture, SeekModesAndClamps)
{
    // Results are clamped to the range 0 to size: 10 - 20 gives 0, and 10 + INT_MAX gives the end
    // although that sum overflows 32 bits. The 1 << 20 case needs a module of at most 1048576
    // bytes, and 60 + 23 = 83 needs one of at least 83.
    const SeekCase cases[] = {
        {false, 0, 60, 0, false, 60},      {false, 60, 23, 1, false, 83},
        {false, 0, 1 << 20, 0, true, 0},   {false, 10, -4, 2, true, 0},
        {false, 10, 100, 2, true, 0},      {false, 10, 5, 3, false, 10},
        {false, 10, 5, 255, false, 10},    {true, 0, -4, 1, true, -4},
        {false, 10, -5, 0, false, 0},      {false, 10, -20, 1, false, 0},
        {false, 10, INT_MIN, 1, false, 0}, {false, 10, INT_MAX, 1, true, 0},
        {true, 0, INT_MAX, 1, true, 0},    {false, 0, INT_MIN, 0, false, 0},
    };
    const int32_t end = stream->size;
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " offset " << c.offset << " mode " << int(c.mode));
        // One stream serves all cases, so this absolute seek sets the starting point and discards
        // the previous case's result.
        stream_seek(stream, c.from_end ? end + c.from : c.from, 0);
        stream_seek(stream, c.offset, c.mode);
        EXPECT_EQ(stream_tell(stream), c.expected_from_end ? end + c.expected : c.expected);
    }
}

TEST_F(StreamFixture, ReadAfterANegativeSeekStartsAtTheModule)
{
    stream_seek(stream, 5, 0);
    // 5 - 100 is -95, which clamps to 0, so the read must not begin before the module's first
    // byte.
    stream_seek(stream, -100, 1);
    uint8_t bytes[4];
    EXPECT_EQ(stream_read(bytes, 4, stream), 4);
    EXPECT_EQ(std::memcmp(bytes, embedded_module(), 4), 0);
}

// Stream functions that count their calls, for the table and handle tests.
int32_t calls = 0;
void* counting_open(const char* name)
{
    ++calls;
    // The name "missing" simulates a failed open, and the attempt is still counted.
    return std::strcmp(name, "missing") == 0 ? nullptr : stream_open(name);
}
void counting_close(void* handle)
{
    ++calls;
    stream_close(handle);
}
int32_t counting_read(void* destination, int32_t length, void* handle)
{
    ++calls;
    return stream_read(destination, length, handle);
}
void counting_seek(void* handle, int32_t offset, uint8_t mode)
{
    ++calls;
    stream_seek(handle, offset, mode);
}
int32_t counting_tell(void* handle)
{
    ++calls;
    return stream_tell(handle);
}

bool table_empty()
{
    const StreamCallbacks& table = stream_callbacks();
    // True only when all five are null, so a partly filled table does not count as empty.
    return !table.open && !table.close && !table.read && !table.seek && !table.tell;
}

TEST(StreamCallbacksTable, AnyMissingFunctionClearsAllFive)
{
    const StreamOpenFn open = counting_open;
    const StreamCloseFn close = counting_close;
    const StreamReadFn read = counting_read;
    const StreamSeekFn seek = counting_seek;
    const StreamTellFn tell = counting_tell;
    for (int missing = 0; missing < 5; ++missing) {
        SCOPED_TRACE(missing);
        // Filling the table first matters: without it, the empty table left by the previous round
        // would let the check below pass even if nothing was cleared.
        register_stream_callbacks(open, close, read, seek, tell);
        ASSERT_FALSE(table_empty());
        register_stream_callbacks(missing == 0 ? nullptr : open, missing == 1 ? nullptr : close,
                                  missing == 2 ? nullptr : read, missing == 3 ? nullptr : seek,
                                  missing == 4 ? nullptr : tell);
        EXPECT_TRUE(table_empty());
    }
    // A complete set must still register after the rejected ones.
    register_stream_callbacks(stream_open, stream_close, stream_read, stream_seek, stream_tell);
    const StreamCallbacks& table = stream_callbacks();
    EXPECT_EQ(table.open, &stream_open);
    EXPECT_EQ(table.close, &stream_close);
    EXPECT_EQ(table.read, &stream_read);
    EXPECT_EQ(table.seek, &stream_seek);
    EXPECT_EQ(table.tell, &stream_tell);
}

TEST(SongFileHandle, NullFileCallsNoCallback)
{
    // The table outlives a single test, so each handle test registers what it needs and resets the
    // counter before counting.
    register_stream_callbacks(counting_open, counting_close, counting_read, counting_seek, counting_tell);
    calls = 0;
    uint8_t byte = 0xEE;
    EXPECT_EQ(song_file_read(&byte, 1, nullptr), 0);
    song_file_seek(nullptr, 10, 0);
    EXPECT_EQ(song_file_tell(nullptr), 0);
    song_file_close(nullptr);
    // Zero calls shows that a null file is handled before any callback is reached.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(byte, 0xEE);
}

TEST(SongFileHandle, ForwardsToTheRegisteredStream)
{
    register_stream_callbacks(counting_open, counting_close, counting_read, counting_seek, counting_tell);
    calls = 0;
    SongFile* file = song_file_open("./music.xm");
    ASSERT_NE(file, nullptr);
    song_file_seek(file, 2, 0);
    // Mode 1 adds to the earlier seek: 2 + 3 = 5, which is also where the read below starts.
    song_file_seek(file, 3, 1);
    EXPECT_EQ(song_file_tell(file), 5);
    uint8_t bytes[3];
    EXPECT_EQ(song_file_read(bytes, 3, file), 3);
    EXPECT_EQ(std::memcmp(bytes, embedded_module() + 5, 3), 0);
    song_file_close(file);
    // One open, two seeks, one tell, one read and one close make six, so each wrapper forwards
    // exactly once. The check must come after the close to include it.
    EXPECT_EQ(calls, 6);
}

TEST(SongFileHandle, FailedOpenGivesNone)
{
    register_stream_callbacks(counting_open, counting_close, counting_read, counting_seek, counting_tell);
    calls = 0;
    EXPECT_EQ(song_file_open("missing"), nullptr);
    // Only the open itself is counted: after it fails, no other callback, such as close, may run.
    EXPECT_EQ(calls, 1);
}

TEST(SongFileHandle, NothingRegisteredGivesNone)
{
    // Five nulls empty the table, so the open must return null without calling through a null
    // function pointer.
    register_stream_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(song_file_open("./music.xm"), nullptr);
}

}  // namespace
