// The recorder's parts that know nothing of FFmpeg: the queue between the machine's thread and
// the encoding thread, and the recording's clock as arithmetic on frame counts.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/recorder/frame_timing.h"
#include "host/recorder/work_queue.h"

namespace {

using host::FirstFailure;
using host::FramePeriod;
using Queue = host::WorkQueue<int>;
using namespace std::chrono_literals;

constexpr int ClosedMark = -1;  // what the closing step records

// A door the handler waits at until the test opens it, and a sign that it has arrived there.
class Door {
public:
    void Arrive() {
        std::unique_lock<std::mutex> guard(Lock);
        Arrived = true;
        Changed.notify_all();
        Changed.wait(guard, [&] { return Opened; });
    }
    void WaitForArrival() {
        std::unique_lock<std::mutex> guard(Lock);
        Changed.wait(guard, [&] { return Arrived; });
    }
    void Open() {
        std::lock_guard<std::mutex> guard(Lock);
        Opened = true;
        Changed.notify_all();
    }

private:
    std::mutex Lock;
    std::condition_variable Changed;
    bool Arrived = false;
    bool Opened = false;
};

// What the queue's thread did, in order (read after Close, which joins it).
struct Log {
    std::vector<int> Seen;
    std::unique_ptr<Queue> Make(std::size_t capacity, FirstFailure& failure, Door* door = nullptr) {
        return std::make_unique<Queue>(
            capacity, failure,
            [this, door](int& item) {
                if (door && Seen.empty()) door->Arrive();
                Seen.push_back(item);
            },
            [this] { Seen.push_back(ClosedMark); });
    }
};

std::vector<int> Count(int first, int last) {
    std::vector<int> items;
    for (int i = first; i <= last; ++i) items.push_back(i);
    return items;
}

TEST(WorkQueue, HandlesEveryItemInOrderThenClosesOnce) {
    FirstFailure failure;
    Log log;
    {
        auto queue = log.Make(3, failure);
        for (int i = 1; i <= 500; ++i) queue->Push(i);
        EXPECT_EQ(queue->Close(), "");
        EXPECT_EQ(queue->Close(), "");  // again: nothing more runs
        queue->Push(501);               // after the close: dropped
    }
    std::vector<int> expected = Count(1, 500);
    expected.push_back(ClosedMark);
    EXPECT_EQ(log.Seen, expected);
}

TEST(WorkQueue, AFullQueueHoldsTheGiverUntilTheThreadTakesAnItem) {
    constexpr int Capacity = 4;
    FirstFailure failure;
    Log log;
    Door door;
    auto queue = log.Make(Capacity, failure, &door);
    queue->Push(0);
    door.WaitForArrival();  // the thread holds item 0: the queue itself is empty
    auto fill = std::async(std::launch::async, [&] {
        for (int i = 1; i <= Capacity; ++i) queue->Push(i);
    });
    ASSERT_EQ(fill.wait_for(10s), std::future_status::ready) << "a queue with room held the giver";
    auto overflow = std::async(std::launch::async, [&] { queue->Push(Capacity + 1); });
    EXPECT_EQ(overflow.wait_for(200ms), std::future_status::timeout)
        << "the giver went on with the queue full";
    door.Open();
    ASSERT_EQ(overflow.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(queue->Close(), "");
    std::vector<int> expected = Count(0, Capacity + 1);
    expected.push_back(ClosedMark);
    EXPECT_EQ(log.Seen, expected);
}

TEST(WorkQueue, ClosingOrDestroyingWithItemsWaitingHandlesThemFirst) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "closed");
        FirstFailure failure;
        Log log;
        Door door;
        std::future<void> closing;
        {
            auto queue = log.Make(8, failure, &door);
            for (int i = 1; i <= 6; ++i) queue->Push(i);
            door.WaitForArrival();
            Queue* held = queue.release();
            closing = std::async(std::launch::async, [held, destroy] {
                if (destroy) {
                    delete held;
                } else {
                    EXPECT_EQ(held->Close(), "");
                    delete held;
                }
            });
            EXPECT_EQ(closing.wait_for(200ms), std::future_status::timeout)
                << "closed without waiting for the items";
            door.Open();
        }
        ASSERT_EQ(closing.wait_for(10s), std::future_status::ready);
        std::vector<int> expected = Count(1, 6);
        expected.push_back(ClosedMark);
        EXPECT_EQ(log.Seen, expected);
    }
}

// A failure, thrown by the handler or reported from anywhere, drops what comes after it; the
// closing step still runs, and the first failure is the queue's answer.
TEST(WorkQueue, AfterTheFirstFailureItemsAreDroppedButTheCloseStillRuns) {
    for (bool thrown : {true, false}) {
        SCOPED_TRACE(thrown ? "thrown" : "reported");
        FirstFailure failure;
        std::vector<int> seen;
        Queue queue(
            2, failure,
            [&](int& item) {
                seen.push_back(item);
                if (item != 3) return;
                if (thrown) throw std::runtime_error("disk full");
                failure.Report("disk full");
            },
            [&] {
                seen.push_back(ClosedMark);
                failure.Report("a later failure");
            });
        // Far more than the queue holds: a failed queue never holds the giver.
        for (int i = 1; i <= 1000; ++i) queue.Push(i);
        EXPECT_EQ(queue.Close(), "disk full");
        EXPECT_EQ(failure.Reason(), "disk full");
        EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, ClosedMark}));
    }
}

// The VGA's frame: 800 x 449 dots at 25.175 MHz.
constexpr FramePeriod Vga{1796, 125'875};

TEST(FrameTiming, TheTimeBaseIsTheMachinesFrameReducedOrTheFixedRate) {
    struct Case {
        FramePeriod Machine;
        int Fps;
        FramePeriod Expected;
    };
    const Case cases[] = {
        {Vga, 0, Vga},
        {{359'200, 25'175'000}, 0, Vga},  // dots over the dot clock, reduced
        {Vga, 60, {1, 60}},
        {{1, 70}, 240, {1, 240}},
    };
    for (const Case& c : cases) {
        FramePeriod got = host::VideoTimeBase(c.Machine, c.Fps);
        EXPECT_EQ(got.Numerator, c.Expected.Numerator);
        EXPECT_EQ(got.Denominator, c.Expected.Denominator);
    }
}

TEST(FrameTiming, AFixedRateShowsTheNewestFrameBegunAtOrBeforeEachOutputFrame) {
    struct Case {
        std::int64_t MachineFrame;
        FramePeriod Machine;
        int Fps;
        std::int64_t OutputFramesBefore;
    };
    const Case cases[] = {
        {0, Vga, 60, 0},
        {1, Vga, 60, 1},    // 14.27 ms: output frame 0 only
        {2, Vga, 60, 2},    // 28.54 ms: 0 and 16.67 ms
        {70, Vga, 60, 60},  // 998.8 ms: 0 .. 983.3 ms
        {71, Vga, 60, 61},
        // An output frame at the very start of a machine frame shows that frame.
        {2, {1, 70}, 35, 1},
        {3, {1, 70}, 35, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("machine frame " + std::to_string(c.MachineFrame) + " at " +
                     std::to_string(c.Fps) + " fps");
        EXPECT_EQ(host::OutputFramesBefore(c.MachineFrame, c.Machine, c.Fps), c.OutputFramesBefore);
    }
    // 1796 s: 125,875 machine frames, 107,760 output frames, each output frame another machine
    // frame (so 18,115 never shown) and no machine frame twice.
    std::int64_t shown = 0;
    for (std::int64_t n = 0; n < Vga.Denominator; ++n) {
        std::int64_t step =
            host::OutputFramesBefore(n + 1, Vga, 60) - host::OutputFramesBefore(n, Vga, 60);
        ASSERT_TRUE(step == 0 || step == 1) << "machine frame " << n;
        shown += step;
    }
    EXPECT_EQ(shown, 107'760);
}

TEST(FrameTiming, TheSoundLastsAsLongAsTheFramesRoundedDown) {
    struct Case {
        std::int64_t Frames;
        FramePeriod TimeBase;
        std::int64_t Samples;
    };
    const Case cases[] = {
        {0, Vga, 0},
        {1, Vga, 684},  // 684.87
        {4445, Vga, 3'044'246},
        {3000, {1, 60}, 2'400'000},
        {7, {1, 240}, 1400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::SamplesInFrames(c.Frames, c.TimeBase, 48'000), c.Samples)
            << c.Frames << " frames of " << c.TimeBase.Numerator << "/" << c.TimeBase.Denominator;
    }
}

}  // namespace
