// What the download pages read from a task: the progress map, the time
// left, and renaming the finished file. Tasks come from stored records the
// test writes, as after a restart.
#include "download_fixture.h"
#include "download/task_record.h"

namespace dltest {
namespace {

class DisplayTest : public DownloadFixture {
protected:
    // Stores a task record with these segments and lists it, as a previous
    // run would have left it.
    void storeTask(const std::string& name, std::vector<DownloadSegment> segments, int state) {
        TaskRecord r;
        r.url = CString::fromUtf8("http://127.0.0.1:1/" + name);
        r.path = target(name);
        r.sizeKnown = true;
        r.state = state;
        r.segments = std::move(segments);
        const CString key = CString::fromUtf8("DT" + std::to_string(900 + stored_++));
        const std::string bytes = encodeTaskRecord(r);
        ASSERT_TRUE(store_->write(key, bytes.data(), int(bytes.size())));
        CString list;
        store_->getString(CString(u"DLSX"), list);
        store_->setString(CString(u"DLSX"), list + key + u"|");
    }
    int stored_ = 0;
};

TEST_F(DisplayTest, ProgressMapAndTimeLeftFollowTheSegments) {
    // 1,000,000 bytes in three segments: the first whole, the second half
    // received, the third untouched.
    storeTask("map.bin", {{0, 400000, 399999, 1, 1}, {400000, 600000, 799999, 1, 1}, {800000, 800000, 999999, 1, 1}},
              kDownloadPaused);
    MDownloadManager m(store_.get());
    ASSERT_EQ(m.count(), 1);
    auto t = m.taskAt(0);
    ASSERT_EQ(t->totalSize(), 1000000);
    ASSERT_EQ(t->downloadedBytes(), 600000);
    struct Case {
        int64_t index, unit;
        bool inside;
        int state;
    } cases[] = {
        {0, 100000, true, 2},   {3, 100000, true, 2},  // the finished segment
        {4, 100000, true, 2},   {5, 100000, true, 2},  // [400000, 600000) received
        {6, 100000, true, 0},   {9, 100000, true, 0},  // not yet
        {10, 100000, false, 0},                        // past the end
        {5, 110000, true, 1},                          // [550000, 660000): partly
        {1, 300000, true, 2},                          // starts in a complete segment
        {1, 500000, true, 1},                          // [500000, 1000000): partly
    };
    for (const Case& c : cases) {
        int state = -1;
        EXPECT_EQ(t->blockState(state, c.index, c.unit), c.inside) << c.index << " x " << c.unit;
        if (c.inside) {
            EXPECT_EQ(state, c.state) << c.index << " x " << c.unit;
        }
    }
    // Nothing received in this run: no speed to tell the time left from
    // (not the floor's 800 s for the 400,000 bytes left).
    EXPECT_EQ(t->remainingMs(), -1);
    EXPECT_EQ(t->remainingMs(), -1);
    EXPECT_EQ(t->activeMs(), 0u);
    EXPECT_EQ(t->runBytes(), 0);
}

// The time left: the smoothed speed (a fifth of each new measurement,
// rounded to the nearest byte, the first measurement taken whole, no floor
// however slow the link) and the bytes left at it, rounded up to the
// millisecond. Worked by hand.
TEST(TimeLeft, SmoothingAndTheDivisionFollowTheWorkedValues) {
    const struct {
        int64_t previous, speed, smoothed;
    } smoothing[] = {
        {0, 0, 0},               // nothing measured
        {0, 100000, 100000},     // the first measurement as it is, not 20,000
        {100000, 50000, 90000},  // 80,000 + 10,000
        {600, 0, 480},           // slowing down: no floor at 500
        {1000, 1, 800},          // (4,000 + 1 + 2) / 5
        {40, 40, 40},            // a steady 40 bytes a second stays 40
        {1, 1, 1},               // and 1 stays 1, not 4/5 + 1/5 = 0
        {3, 0, 2},               // (12 + 2) / 5
    };
    for (const auto& c : smoothing)
        EXPECT_EQ(MDownloadTask::smoothedSpeed(c.previous, c.speed), c.smoothed) << c.previous << " " << c.speed;
    const struct {
        int64_t left, speed, ms;
    } times[] = {
        {400, 500, 800},                // was 400 / 500 * 1000 = 0
        {1048576, 40, 26214400},        // 1 MB at 40 B/s: 7 h 16 min 54.4 s
        {300, 1, 300000},               // the last 300 bytes at a byte a second
        {1, 500, 2},                    // 1000 / 500
        {1, 1, 1000},                   // a byte at a byte a second
        {1, 3, 334},                    // 333.3 rounded up
        {52428800, 100000, 524288},     // 50 MB at 100,000 B/s
        {0, 500, 0},                    // nothing left
        {2147483647, 500, 4294967294},  // the largest file, no overflow
    };
    for (const auto& c : times)
        EXPECT_EQ(MDownloadTask::remainingMsAt(c.left, c.speed), c.ms) << c.left << " at " << c.speed;
}

TEST_F(DisplayTest, RenameMovesTheFileAndRefusesTakenOrUnsafeNames) {
    storeTask("done.bin", {{0, 10, 9, 1, 1}}, kDownloadDone);
    storeTask("other.bin", {{0, 0, 9, 1, 1}}, kDownloadPaused);
    vtest::writeFile(nativeOf(target("done.bin")), "0123456789");
    vtest::writeFile(nativeOf(target("taken.bin")), "taken");
    {
        MDownloadManager m(store_.get());
        ASSERT_EQ(m.count(), 2);
        auto t = m.taskAt(0);
        // Another file's name, another task's file, folders and path steps,
        // an address list, nothing.
        const char* refused[] = {"taken.bin", "other.bin", "..\\up.bin", "a\\b.bin", "a/b.bin", "x>ext:back", "", ".."};
        for (const char* name : refused) {
            EXPECT_FALSE(m.renameTask(0, CString::fromUtf8(name))) << name;
            EXPECT_EQ(t->path(), target("done.bin")) << name;
        }
        EXPECT_EQ(vtest::readFile(nativeOf(target("taken.bin"))), "taken");
        EXPECT_EQ(vtest::readFile(nativeOf(target("done.bin"))), "0123456789");
        int messages = 0;
        for (const Call& c : shell_.calls())
            messages += c.kind == "message" &&
                        c.text == "Change the name of error, the existence of the same name files directory!";
        EXPECT_EQ(messages, int(std::size(refused)));

        ASSERT_TRUE(m.renameTask(0, u"renamed.bin"));
        EXPECT_EQ(t->path(), target("renamed.bin"));
        EXPECT_EQ(vtest::readFile(nativeOf(target("renamed.bin"))), "0123456789");
        EXPECT_FALSE(vtest::readFile(nativeOf(target("done.bin"))) == "0123456789");
    }
    // The new path is what the next run finds.
    MDownloadManager again(store_.get());
    ASSERT_EQ(again.count(), 2);
    EXPECT_EQ(again.taskAt(0)->path(), target("renamed.bin"));
}

// Moving a task swaps it with the one above (up) or below (down), nothing
// at the ends, and the next run lists them in the new order.
TEST_F(DisplayTest, MovingATaskSwapsItWithItsNeighbourAndTheOrderIsKept) {
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) storeTask(name, {{0, 0, 9, 1, 1}}, kDownloadPaused);
    auto order = [this](MDownloadManager& m) {
        std::vector<CString> out;
        for (int i = 0; i < m.count(); ++i) out.push_back(m.taskAt(i)->path());
        return out;
    };
    const CString a = target("a.bin"), b = target("b.bin"), c = target("c.bin");
    {
        MDownloadManager m(store_.get());
        ASSERT_EQ(order(m), (std::vector<CString>{a, b, c}));
        m.moveTask(1, true);
        EXPECT_EQ(order(m), (std::vector<CString>{b, a, c}));
        m.moveTask(1, false);
        EXPECT_EQ(order(m), (std::vector<CString>{b, c, a}));
        m.moveTask(0, true);   // already the first
        m.moveTask(2, false);  // already the last
        m.moveTask(3, true);   // no such task
        EXPECT_EQ(order(m), (std::vector<CString>{b, c, a}));
    }
    MDownloadManager again(store_.get());
    EXPECT_EQ(order(again), (std::vector<CString>{b, c, a}));
}

}  // namespace
}  // namespace dltest
