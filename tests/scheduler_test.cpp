// The clock's schedule on its own, with timed devices that only log what they are asked to do.
#include "pc/scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A device with a list of event times; at each it logs its name and the clock it was run at.
class LoggingDevice : public pc::TimedDevice {
public:
    LoggingDevice(std::string name, std::vector<pc::Nanoseconds> events,
                  std::vector<std::string>& log, const pc::Scheduler& schedule)
        : Events(std::move(events)), Name(std::move(name)), Log(log), Schedule(schedule) {}

    pc::Nanoseconds NextEvent() const override {
        return Next < Events.size() ? Events[Next] : pc::Never;
    }
    void RunUntil(pc::Nanoseconds now) override {
        while (Next < Events.size() && Events[Next] <= now) {
            Log.push_back(Name + "@" + std::to_string(Schedule.Now()));
            ++Next;
        }
    }
    void CatchUp(pc::Nanoseconds now) override { CaughtUpTo = now; }
    bool HasSteadyWork() const override { return true; }

    std::vector<pc::Nanoseconds> Events;
    pc::Nanoseconds CaughtUpTo = -1;

private:
    std::string Name;
    std::size_t Next = 0;
    std::vector<std::string>& Log;
    const pc::Scheduler& Schedule;
};

TEST(Scheduler, RunsEventsInTimeOrderAndTiesInAttachOrder) {
    pc::Scheduler schedule;
    std::vector<std::string> log;
    LoggingDevice a("a", {30, 100}, log, schedule);
    LoggingDevice b("b", {10, 30, 200}, log, schedule);
    schedule.Attach(&a);
    schedule.Attach(&b);

    EXPECT_EQ(schedule.NextEventTime(), 10);
    EXPECT_TRUE(schedule.RunUntil(150));
    EXPECT_EQ(log, (std::vector<std::string>{"b@10", "a@30", "b@30", "a@100"}));
    EXPECT_EQ(schedule.Now(), 150);
    EXPECT_EQ(a.CaughtUpTo, 150);
    EXPECT_EQ(b.CaughtUpTo, 150);
    EXPECT_EQ(schedule.NextEventTime(), 200);
    // The clock never goes back.
    EXPECT_TRUE(schedule.RunUntil(120));
    EXPECT_EQ(schedule.Now(), 150);
}

TEST(Scheduler, StopsAtTheStopTimeWithoutRunningThatMoment) {
    pc::Scheduler schedule;
    std::vector<std::string> log;
    LoggingDevice a("a", {40, 50, 60}, log, schedule);
    schedule.Attach(&a);
    schedule.SetStopTime(50);

    EXPECT_EQ(schedule.NextEventTime(), 40);
    EXPECT_FALSE(schedule.RunUntil(1000));
    EXPECT_EQ(schedule.Now(), 50);
    EXPECT_EQ(log, (std::vector<std::string>{"a@40"}));
}

TEST(Scheduler, SeesAMovedEventWhenToldOfIt) {
    pc::Scheduler schedule;
    std::vector<std::string> log;
    LoggingDevice a("a", {500}, log, schedule);
    LoggingDevice b("b", {700}, log, schedule);
    schedule.Attach(&a);
    schedule.Attach(&b);
    EXPECT_EQ(schedule.NextEventTime(), 500);

    // A port access moved a's event earlier: refreshing that device is enough.
    a.Events = {80};
    schedule.Refresh(&a);
    EXPECT_EQ(schedule.NextEventTime(), 80);
    // A device changed from outside: the whole schedule is asked again.
    b.Events = {60};
    schedule.MarkStale();
    EXPECT_EQ(schedule.NextEventTime(), 60);
    EXPECT_TRUE(schedule.RunUntil(100));
    EXPECT_EQ(log, (std::vector<std::string>{"b@60", "a@80"}));
}

}  // namespace
