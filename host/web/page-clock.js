// The clock that wakes the machine. The machine suspends itself at every display start
// (zbx_page_wait); the clock resumes it at once when virtual time is behind, else at the next
// animation frame (real time has moved on) or at the audio output's next report (its queue runs
// low). At pace=fast the machine only asks for a turn of the event loop now and then
// (zbx_page_yield).
import { audio } from './page-audio.js';

// Real time this far ahead of virtual time (a hidden tab, a stall) is not caught up: the clock
// counts afresh, as the window host does.
const CatchUpLimitMs = 250;
// The machine runs at most this long at a stretch before the browser gets its turn.
const SliceLimitMs = 40;

export const clock = {
  origin: 0,  // performance.now() at virtual time 0
  waiter: null,
  waitMs: 0,
  sliceStart: 0,

  reset() {
    this.origin = performance.now();
    this.sliceStart = this.origin;
    this.waiter = null;
  },

  due(virtualMs, now) {
    if (audio.paces()) return audio.queuedMs(now) < audio.targetMs;
    return virtualMs <= now - this.origin;
  },

  wait(virtualMs, wakeUp) {
    const now = performance.now();
    if (audio.paces()) {
      // Keep the wall clock level with the machine, for when the audio stops.
      this.origin = now - virtualMs;
    } else if (now - this.origin - virtualMs > CatchUpLimitMs) {
      this.origin = now - virtualMs;
    }
    if (this.due(virtualMs, now) && now - this.sliceStart < SliceLimitMs) {
      wakeUp();
      return;
    }
    this.waiter = wakeUp;
    this.waitMs = virtualMs;
  },

  // At pace=fast: one turn of the event loop, without the delay a zero timeout can have.
  turn: null,
  turnWakeUp: null,
  yieldTurn(wakeUp) {
    this.waiter = null;
    if (!this.turn) {
      this.turn = new MessageChannel();
      this.turn.port1.onmessage = () => {
        const resume = this.turnWakeUp;
        this.turnWakeUp = null;
        this.sliceStart = performance.now();
        if (resume) resume();
      };
    }
    this.turnWakeUp = wakeUp;
    this.turn.port2.postMessage(0);
  },

  // Wakes the machine if it is due (or at once when `force`d, to hear a power-off).
  poll(force) {
    if (!this.waiter) return;
    const now = performance.now();
    const behind = now - this.sliceStart >= SliceLimitMs;
    if (!force && !behind && !this.due(this.waitMs, now)) return;
    const wakeUp = this.waiter;
    this.waiter = null;
    this.sliceStart = now;
    wakeUp();
  },
};

audio.afterReport = () => clock.poll(false);
