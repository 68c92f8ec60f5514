// A thread of its own that handles items one at a time, in the order they were given, with at
// most a fixed number waiting: the giver waits while the queue is full, so what waits is bounded
// however fast one side is. The recorder's machine side gives frames and sound; the thread scales
// and encodes them.
//
// The first failure of the run (an exception from the handler or the closing step, or one
// reported to its FirstFailure from any other thread) is kept. From then on items are dropped
// unhandled, but the closing step still runs, so that what can be finished is finished.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace host {

// The first failure of a run, reported from any thread; later ones are dropped.
class FirstFailure {
public:
    void Report(const std::string& reason) {
        std::lock_guard<std::mutex> guard(Lock);
        if (First.empty()) First = reason.empty() ? "unknown error" : reason;
    }
    std::string Reason() const {
        std::lock_guard<std::mutex> guard(Lock);
        return First;
    }
    bool Failed() const {
        std::lock_guard<std::mutex> guard(Lock);
        return !First.empty();
    }

private:
    mutable std::mutex Lock;
    std::string First;
};

template <typename Item>
class WorkQueue {
public:
    // Starts the thread. `handle` is called for each item, `close` once after the last.
    WorkQueue(std::size_t capacity, FirstFailure& failure, std::function<void(Item&)> handle,
              std::function<void()> close)
        : Capacity(capacity > 0 ? capacity : 1),
          Failure(failure),
          Handle(std::move(handle)),
          CloseStep(std::move(close)) {
        Thread = std::thread([this] { Run(); });
    }
    // Closes as Close() does.
    ~WorkQueue() { Close(); }
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Queues `item`, first waiting while `capacity` items wait. After a failure, or once closed,
    // the item is dropped.
    void Push(Item item) {
        std::unique_lock<std::mutex> guard(Lock);
        Room.wait(guard, [&] { return Waiting.size() < Capacity || Closing; });
        if (Closing || Failure.Failed()) return;
        Waiting.push_back(std::move(item));
        Work.notify_one();
    }

    // No more items: the thread handles what waits (or drops it, after a failure), runs the
    // closing step and ends. Returns the run's first failure, or an empty string; called again,
    // returns it again.
    std::string Close() {
        {
            std::lock_guard<std::mutex> guard(Lock);
            Closing = true;
        }
        Work.notify_one();
        Room.notify_all();
        if (Thread.joinable()) Thread.join();
        return Failure.Reason();
    }

private:
    void Run() {
        for (;;) {
            Item item;
            {
                std::unique_lock<std::mutex> guard(Lock);
                Work.wait(guard, [&] { return !Waiting.empty() || Closing; });
                if (Waiting.empty()) break;
                item = std::move(Waiting.front());
                Waiting.pop_front();
                Room.notify_one();
            }
            if (!Failure.Failed()) Step([&] { Handle(item); });
        }
        Step(CloseStep);
    }

    void Step(const std::function<void()>& step) {
        try {
            step();
        } catch (const std::exception& e) {
            Failure.Report(e.what());
        } catch (...) {
            Failure.Report("unknown error");
        }
    }

    const std::size_t Capacity;
    FirstFailure& Failure;
    std::function<void(Item&)> Handle;
    std::function<void()> CloseStep;
    std::mutex Lock;
    std::condition_variable Work;
    std::condition_variable Room;
    std::deque<Item> Waiting;
    bool Closing = false;
    std::thread Thread;  // last: it starts once everything above is made
};

}  // namespace host
