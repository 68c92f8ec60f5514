#include "pc/hardware/keyboard.h"

#include <algorithm>

namespace pc {

std::uint8_t Keyboard::Read(std::uint16_t port, Nanoseconds now) {
    if (port == ControlPort) return PortB;
    if (Full) {
        // The buffer is free again: the next byte starts its transfer now.
        Full = false;
        PendingSince = now;
    }
    return OutputBuffer;
}

void Keyboard::Write(std::uint16_t port, std::uint8_t value, Nanoseconds) {
    if (port == ControlPort) PortB = value;
}

void Keyboard::Schedule(Key key, bool down, Nanoseconds t) {
    // Keep the script in time order; entries of equal time keep the order they were given in.
    // Given in time order, each goes to the end.
    auto at = std::upper_bound(Script.begin(), Script.end(), t,
                               [](Nanoseconds time, const KeyChange& c) { return time < c.Time; });
    Script.insert(at, {t, key, down});
}

bool Keyboard::IsDown(Key key) const {
    return std::find(Held.begin(), Held.end(), key) != Held.end();
}

Nanoseconds Keyboard::NextEvent() const {
    Nanoseconds next = Script.empty() ? Never : Script.front().Time;
    if (Repeating) next = std::min(next, NextRepeat);
    if (!Full && !Pending.empty()) next = std::min(next, PendingSince + TransferTime);
    return next;
}

void Keyboard::Send(Key key, bool release, Nanoseconds t) {
    if (Pending.empty() && !Full) PendingSince = t;
    auto push = [this](std::uint8_t byte) {
        if (Pending.size() < BufferSize) Pending.push_back(byte);
    };
    if (key.Extended) push(Prefix);
    push(static_cast<std::uint8_t>(key.Code | (release ? ReleaseBit : 0)));
}

void Keyboard::Deliver(Nanoseconds now) {
    if (Full || Pending.empty() || PendingSince + TransferTime > now) return;
    OutputBuffer = Pending.front();
    Pending.pop_front();
    Full = true;
    Controller.Raise(Line);
}

void Keyboard::RunUntil(Nanoseconds now) {
    while (NextEvent() <= now) {
        Nanoseconds t = NextEvent();
        if (!Script.empty() && Script.front().Time == t) {
            KeyChange change = Script.front();
            Script.pop_front();
            bool held = IsDown(change.Which);
            if (change.Down) {
                if (!held) Held.push_back(change.Which);
                Send(change.Which, false, t);
                Repeating = true;
                RepeatKey = change.Which;
                NextRepeat = t + RepeatDelay;
            } else if (held) {
                Held.erase(std::find(Held.begin(), Held.end(), change.Which));
                Send(change.Which, true, t);
                if (Repeating && RepeatKey == change.Which) Repeating = false;
            }
        } else if (Repeating && NextRepeat == t) {
            Send(RepeatKey, false, t);
            NextRepeat = t + RepeatPeriod;
        } else {
            Deliver(t);
        }
    }
}

}  // namespace pc
