// memory_stream_test.cpp -- the memory stream: reads, short reads, seeks and their clamps, over the
// program's own embedded module and over nothing at all.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "data/embedded.h"
#include "music/memory_stream.h"

namespace {

struct StreamFixture : ::testing::Test {
    MemoryStream whole = memory_stream(embedded_module(), embedded_module_size());
    MemoryStream* stream = &whole;
};

TEST_F(StreamFixture, CoversTheBytesFromTheirStart)
{
    EXPECT_EQ(stream->size, embedded_module_size());
    EXPECT_EQ(stream->data, embedded_module());
    EXPECT_EQ(stream->position, 0);
    EXPECT_EQ(stream->short_reads, 0);
    const MemoryStream negative = memory_stream(embedded_module(), -5);
    EXPECT_EQ(negative.size, 0);
}

// A stream over no bytes at all (a module of size 0) reads nothing and stays at 0.
TEST(MemoryStream, OverNothing)
{
    MemoryStream empty = memory_stream(nullptr, 0);
    uint8_t byte = 0xEE;
    EXPECT_EQ(stream_read(&empty, &byte, 1), 0);
    stream_seek(&empty, 10, 0);
    EXPECT_EQ(stream_tell(&empty), 0);
    stream_seek(&empty, 0, 2);
    EXPECT_EQ(stream_tell(&empty), 0);
    EXPECT_EQ(byte, 0xEE);
    EXPECT_EQ(empty.short_reads, 1);
}

TEST_F(StreamFixture, ReadNearTheEndIsShortThenEmpty)
{
    const int32_t size = stream->size;
    stream_seek(stream, size - 4, 0);
    uint8_t bytes[10];
    std::memset(bytes, 0xEE, sizeof(bytes));
    EXPECT_EQ(stream_read(stream, bytes, 10), 4);
    EXPECT_EQ(stream->short_reads, 1);
    EXPECT_EQ(stream_tell(stream), size);
    EXPECT_EQ(std::memcmp(bytes, embedded_module() + size - 4, 4), 0);
    EXPECT_EQ(bytes[4], 0xEE);
    std::memset(bytes, 0xEE, sizeof(bytes));
    EXPECT_EQ(stream_read(stream, bytes, 10), 0);
    EXPECT_EQ(stream->short_reads, 2);
    EXPECT_EQ(bytes[0], 0xEE);
    EXPECT_EQ(stream_tell(stream), size);
}

TEST_F(StreamFixture, ReadsOfNothingMoveNothing)
{
    stream_seek(stream, 17, 0);
    uint8_t byte = 0xEE;
    for (int32_t length : {0, -1, INT_MIN}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(stream_read(stream, &byte, length), 0);
        EXPECT_EQ(stream_tell(stream), 17);
        EXPECT_EQ(byte, 0xEE);
    }
}

TEST_F(StreamFixture, ReadCopiesFromThePosition)
{
    stream_seek(stream, 3, 0);
    uint8_t bytes[7];
    EXPECT_EQ(stream_read(stream, bytes, 7), 7);
    EXPECT_EQ(std::memcmp(bytes, embedded_module() + 3, 7), 0);
    EXPECT_EQ(stream_tell(stream), 10);
    EXPECT_EQ(stream->short_reads, 0);
}

// Positions are from the start, or from the end when the flag is set.
struct SeekCase {
    bool from_end;
    int32_t from;
    int32_t offset;
    uint8_t mode;
    bool expected_from_end;
    int32_t expected;
};

TEST_F(StreamFixture, SeekModesAndClamps)
{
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
        stream_seek(stream, c.from_end ? end + c.from : c.from, 0);
        stream_seek(stream, c.offset, c.mode);
        EXPECT_EQ(stream_tell(stream), c.expected_from_end ? end + c.expected : c.expected);
    }
}

TEST_F(StreamFixture, ReadAfterANegativeSeekStartsAtTheModule)
{
    stream_seek(stream, 5, 0);
    stream_seek(stream, -100, 1);
    uint8_t bytes[4];
    EXPECT_EQ(stream_read(stream, bytes, 4), 4);
    EXPECT_EQ(std::memcmp(bytes, embedded_module(), 4), 0);
}

}  // namespace
