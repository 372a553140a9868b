#include <gtest/gtest.h>

#include "coder/datacoder.h"
#include "coder_bytes.h"

using namespace OrvaDrivers;
using coder_test::Bytes;
using coder_test::Held;
using coder_test::Pattern;

namespace {

TEST(CoderStorage, PrependsAQuarterWithoutGrowthThenGrowsAtTheFront) {
    DataCoder coder;
    coder.ReadyEncode();
    // 128 is the quarter of 512 that lies free in front, so this header fills it exactly.
    const Bytes header = Pattern(128, 1);
    coder << backward;
    EXPECT_EQ(coder.Write(header.data(), 128), 128);
    EXPECT_EQ(coder.Capacity(), 512U);
    EXPECT_EQ(Held(coder), header);

    // The front is full, so one more byte forces growth: old offset 0 becomes 512 and the new byte
    // lands at 511.
    coder << backward << static_cast<unsigned char>(0xEE);
    EXPECT_EQ(coder.Capacity(), 1024U);
    Bytes expected = header;
    expected.insert(expected.begin(), 0xEE);
    EXPECT_EQ(Held(coder), expected);
    EXPECT_EQ(coder.GetDataSize(), 129);
    // the old storage now fills the last 512 bytes
    EXPECT_EQ(coder_test::HeldOffsetThenReset(coder), 511);
}

TEST(CoderStorage, AppendsUpToTheEndThenGrowsKeepingOffsets) {
    DataCoder coder;
    coder.ReadyEncode();
    // 384 is what remains behind the free quarter, 512 - 128, so the body ends exactly at the end
    // of the storage.
    const Bytes body = Pattern(384);
    coder.Write(body.data(), 384);
    EXPECT_EQ(coder.Capacity(), 512U);

    coder << static_cast<unsigned char>(0xEE);
    EXPECT_EQ(coder.Capacity(), 1024U);
    Bytes expected = body;
    expected.push_back(0xEE);
    EXPECT_EQ(Held(coder), expected);
    EXPECT_EQ(coder.GetDataSize(), 385);
    // Growth at the back leaves the front alone: the frame still starts at 128, unlike the growth
    // caused by a prepend.
    EXPECT_EQ(coder_test::HeldOffsetThenReset(coder), 128);

    // a new frame keeps the grown storage and its free quarter
    coder.ReadyEncode();
    EXPECT_EQ(coder.Capacity(), 1024U);
    // The free quarter follows the capacity: 1024 / 4 = 256 bytes fit in front without growth.
    const Bytes header = Pattern(256);
    coder << backward;
    coder.Write(header.data(), 256);
    EXPECT_EQ(coder.Capacity(), 1024U);
}

TEST(CoderStorage, BackwardReadTakesTheLastBytesAndLeavesTheCursor) {
    DataCoder coder;
    coder.ReadyEncode();
    const Bytes frame = Pattern(6, 0x10);
    coder.Write(frame.data(), 6);

    unsigned char tail[2] = {};
    // The end moves back by two and the bytes come out in stored order, 0x14 then 0x15, not
    // reversed.
    coder << backward;
    EXPECT_EQ(coder.Read(tail, 2), 2);
    EXPECT_EQ(tail[0], 0x14);
    EXPECT_EQ(tail[1], 0x15);
    EXPECT_EQ(coder.GetDataSize(), 4);

    unsigned char head = 0;
    // Reads from the front again, since backward holds for one transfer only.
    coder >> head;
    EXPECT_EQ(head, 0x10);
    // Held counts from the first held byte, not from the cursor, so the byte just read is still
    // included.
    EXPECT_EQ(Held(coder), Bytes({0x10, 0x11, 0x12, 0x13}));
}

TEST(CoderStorage, RecoverRestoresNestedCursorsAndTheEnd) {
    DataCoder coder;
    coder.ReadyEncode();
    const Bytes frame = Pattern(8);
    coder.Write(frame.data(), 8);
    unsigned char scratch[8] = {};

    // Saves cursor 0 and end 8; the second backup below saves cursor 3 and end 8.
    coder.BackupData();
    coder.Read(scratch, 3);
    coder.BackupData();
    coder << backward;
    coder.Read(scratch, 2); // as a checksum is taken off the end
    // The end is now 6 and the cursor 4, which leaves 2 unread.
    coder.Read(scratch, 1);
    EXPECT_EQ(coder.GetDataSize(), 2);

    // Takes the latest backup first: cursor 3 and end 8 give 5 unread, so the bytes cut off the
    // end are back too.
    coder.RecoverData();
    EXPECT_EQ(coder.GetDataSize(), 5);
    unsigned char next = 0;
    coder >> next;
    EXPECT_EQ(next, 3);

    coder.RecoverData();
    EXPECT_EQ(coder.GetDataSize(), 8);
    coder >> next;
    EXPECT_EQ(next, 0);

    coder.RecoverData(); // empty stack: nothing moves
    EXPECT_EQ(coder.GetDataSize(), 7);
}

TEST(CoderStorage, AnyWriteEmptiesTheBackupStack) {
    const struct {
        const char* what;
        void (*write)(DataCoder&);
    } writes[] = {
        {"append", [](DataCoder& c) { c << static_cast<unsigned char>(1); }},
        {"prepend", [](DataCoder& c) { c << backward << static_cast<unsigned short>(1); }},
        {"string", [](DataCoder& c) { c.WriteAsciiStr("A", 2, true); }},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.what);
        DataCoder coder;
        coder.ReadyEncode();
        const Bytes frame = Pattern(4);
        coder.Write(frame.data(), 4);
        coder.BackupData();
        // With the cursor at the end, a backup that survived the write would bring back the four
        // read bytes and change the size.
        coder.SkipData(4);
        write.write(coder);
        // Measured rather than fixed, because the kinds of write add different amounts.
        const int unread = coder.GetDataSize();
        coder.RecoverData();
        EXPECT_EQ(coder.GetDataSize(), unread);
    }
}

TEST(CoderStorage, SkipDataIsCutToTheUnreadSize) {
    const struct {
        int skip;
        int left;
    } cases[] = {{0, 5}, {3, 2}, {5, 0}, {10, 0}, {-1, 5}};
    // Skipping 10 of 5 bytes takes all five, and a negative skip moves nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skip);
        DataCoder coder;
        coder.ReadyEncode();
        const Bytes frame = Pattern(5);
        coder.Write(frame.data(), 5);
        coder.SkipData(c.skip);
        EXPECT_EQ(coder.GetDataSize(), c.left);
        if (c.left > 0) {
            unsigned char next = 0xFF;
            coder >> next;
            // Each byte's value is its index, so the next byte tells how many were skipped: 3
            // skipped leaves 2, and 5 - 2 = 3.
            EXPECT_EQ(next, 5 - c.left);
        }
    }
}

TEST(CoderStorage, ShortReadsConsumeNothingAndMarkTheCoder) {
    DataCoder coder;
    coder.ReadyEncode();
    const Bytes frame = {7, 8, 9};
    coder.Write(frame.data(), 3);

    unsigned char target[4] = {1, 1, 1, 1};
    // A read is all or nothing: 4 wanted of 3 held returns 0 and leaves the target as it was.
    EXPECT_EQ(coder.Read(target, 4), 0);
    EXPECT_FALSE(coder.Good());
    EXPECT_EQ(target[0], 1);
    EXPECT_EQ(coder.GetDataSize(), 3);

    // The vector's size is the number of bytes asked for.
    std::vector<unsigned char> too_long(4, 0x55);
    coder >> too_long;
    EXPECT_EQ(too_long, std::vector<unsigned char>(4, 0x55));

    std::vector<char> fits(3);
    coder >> fits;
    EXPECT_EQ(fits, std::vector<char>({7, 8, 9}));
    EXPECT_FALSE(coder.Good()); // stays marked until cleared

    // A single value is set to 0 when no byte is left, whereas the buffers above keep their
    // contents.
    char byte = 'x';
    coder >> byte;
    EXPECT_EQ(byte, 0);

    coder.ClearError();
    EXPECT_TRUE(coder.Good());
}

TEST(CoderStorage, NegativeCountsMoveNothing) {
    DataCoder coder;
    coder.ReadyEncode();
    const Bytes frame = Pattern(4);
    coder.Write(frame.data(), 4);
    unsigned char target[4] = {};

    EXPECT_EQ(coder.Write(frame.data(), -1), 0);
    coder << backward;
    EXPECT_EQ(coder.Write(frame.data(), -1), 0);
    EXPECT_EQ(coder.Read(target, -2), 0);
    EXPECT_FALSE(coder.Good());
    EXPECT_EQ(coder.AdjustPosition(direction_forward, -1, true), nullptr);
    EXPECT_EQ(Held(coder), frame);
    EXPECT_EQ(coder.GetDataSize(), 4);
}

TEST(CoderStorage, AdjustPositionRefusesBytesThatAreNotThere) {
    DataCoder coder;
    coder.ReadyEncode();
    const Bytes frame = Pattern(4);
    coder.Write(frame.data(), 4);

    // With true the count is checked against the 4 held bytes, with false against the free room on
    // that side.
    EXPECT_EQ(coder.AdjustPosition(direction_forward, 5, true), nullptr);
    EXPECT_EQ(coder.AdjustPosition(direction_backward, 5, true), nullptr);
    EXPECT_EQ(coder.AdjustPosition(direction_backward, 129, false), nullptr);
    // The frame occupies offsets 128 to 131, so 380 bytes are free behind it and one more is
    // refused.
    EXPECT_EQ(coder.AdjustPosition(direction_forward, 512 - 132 + 1, false), nullptr);
    EXPECT_EQ(coder.AdjustPosition(static_cast<direction>(7), 1, true), nullptr);
    EXPECT_EQ(Held(coder), frame);
    EXPECT_EQ(coder.GetDataSize(), 4);
}

TEST(CoderStorage, OutputAndInputBuffers) {
    DataCoder coder;
    // Starts as a non-null address, so the null below must have been set by GetOutputBuffer.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&coder);
    EXPECT_EQ(coder.GetOutputBuffer(bytes), 0);
    EXPECT_EQ(bytes, nullptr);

    // Returns the whole capacity, not the 100 bytes asked for.
    EXPECT_EQ(coder.GetInputBuffer(bytes, 100), 512U);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(coder.GetDataSize(), 0);
    // Capacity grows by doubling: 512, 1024, then 2048, the first that holds 1500.
    EXPECT_EQ(coder.GetInputBuffer(bytes, 1500), 2048U);
    EXPECT_EQ(coder.Capacity(), 2048U);
    // a size the storage cannot be rounded up to is refused, not wrapped
    EXPECT_EQ(coder.GetInputBuffer(bytes, 0xFFFFFFFFU), 2048U);
    EXPECT_FALSE(coder.MakeEnoughSpace(direction_forward, 0xFFFFFFFFU));
}

// A coder in the state a frame may find it in: data held, a cursor saved, a
// failed read, and per-value settings still pending.
void Dirty(DataCoder& coder, bool pending_backward) {
    const Bytes old = Pattern(40, 0x80);
    coder.ReadyEncode();
    coder.Write(old.data(), static_cast<int>(old.size()));
    coder.SkipData(3);
    coder.BackupData();
    unsigned char lost[64] = {};
    coder.Read(lost, 64);
    coder << format21;
    if (pending_backward) {
        coder << backward;
    }
}

struct FrameState {
    Bytes held;
    int unread;
    unsigned int capacity;
    bool good;
    unsigned short first_word;
    long offset;
};

FrameState StateOf(DataCoder& coder) {
    FrameState state{Held(coder), coder.GetDataSize(), coder.Capacity(), coder.Good(), 0, 0};
    coder.RecoverData(); // an emptied stack moves nothing
    coder >> state.first_word;
    state.offset = state.held.empty() ? -1 : coder_test::HeldOffsetThenReset(coder);
    return state;
}

TEST(CoderStorage, LoadFrameLeavesWhatReadyEncodeClearErrorAndWriteLeave) {
    for (const unsigned count : {0U, 8U, 384U, 400U}) {
        for (const bool pending_backward : {false, true}) {
            SCOPED_TRACE(testing::Message() << count << " bytes, backward " << pending_backward);
            const Bytes frame = Pattern(count, 7);
            DataCoder stepwise;
            Dirty(stepwise, pending_backward);
            stepwise.ReadyEncode();
            stepwise.ClearError();
            stepwise.Write(frame.data(), static_cast<int>(count));
            DataCoder loaded;
            Dirty(loaded, pending_backward);
            loaded.LoadFrame(frame.data(), static_cast<int>(count));

            const FrameState want = StateOf(stepwise);
            const FrameState got = StateOf(loaded);
            EXPECT_EQ(got.held, frame);
            EXPECT_EQ(got.held, want.held);
            EXPECT_EQ(got.unread, want.unread);
            EXPECT_EQ(got.capacity, want.capacity);
            EXPECT_EQ(got.good, want.good);
            EXPECT_EQ(got.first_word, want.first_word);
            EXPECT_EQ(got.offset, want.offset);
        }
    }
}

TEST(CoderStorage, NarrowUnreadLeavesWhatSkipBackwardReadAndClearErrorLeave) {
    const int cases[][2] = {{3, 2}, {0, 0}, {5, 0}, {0, 7}, {20, 20}, {-1, 2}, {2, -1}};
    for (const auto& narrow : cases) {
        SCOPED_TRACE(testing::Message() << narrow[0] << " in front, " << narrow[1] << " behind");
        const Bytes reply = Pattern(24, 0x30);
        DataCoder stepwise;
        DataCoder narrowed;
        for (DataCoder* coder : {&stepwise, &narrowed}) {
            coder->ReadyEncode();
            coder->Write(reply.data(), static_cast<int>(reply.size()));
            coder->SkipData(1);
            unsigned char lost[64] = {};
            coder->Read(lost, 64);
        }
        stepwise.SkipData(narrow[0]);
        stepwise.AdjustPosition(direction_backward, narrow[1], true);
        stepwise.ClearError();
        narrowed.NarrowUnread(narrow[0], narrow[1]);

        const FrameState want = StateOf(stepwise);
        const FrameState got = StateOf(narrowed);
        EXPECT_EQ(got.held, want.held);
        EXPECT_EQ(got.unread, want.unread);
        EXPECT_EQ(got.good, want.good);
        EXPECT_EQ(got.first_word, want.first_word);
    }
}

} // namespace
