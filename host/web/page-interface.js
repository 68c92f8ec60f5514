// The script interface window.zorbitex, for tests and measurements: the run's state, the
// captures asked for by the address, the sound's and the presenter's figures, the power button,
// the share link, and the card's stream as the page receives it.
import { audio } from './page-audio.js';
import { controls } from './page-controls.js';
import { machine } from './page-machine.js';
import { screen } from './page-screen.js';

// The card's stream as the page gets it, while a test asks for it.
export const recorder = { recording: null };

// `run`: {wallMs (of the last run, once it has returned), powerCycle (what the Power button does)}.
export function installInterface(run) {
  window.zorbitex = {
    // {virtual_ms, frames, ended, exit_status, audio}, and more: screen (the frame on show's
    // [width, height]), drawn (frames put on the canvas), first_frame_ms (since the page's
    // navigation began), run_first_frame_ms (from the last power-on to its first frame on the
    // canvas), run_wall_ms (the wall time of the last run, once it has returned), time_limit_ms
    // (when the machine is powered off, or null), running, error.
    status() {
      const mod = machine.mod;
      const ended = mod ? mod._zbx_ended() === 1 : false;
      const limit = mod ? mod._zbx_time_limit_ms() : -1;
      return {
        virtual_ms: mod ? mod._zbx_virtual_ms() : 0,
        frames: mod ? mod._zbx_frames() : 0,
        ended: ended,
        exit_status: ended ? mod._zbx_exit_status() : null,
        audio: audio.state(),
        screen: mod ? [mod._zbx_frame_width(), mod._zbx_frame_height()] : [0, 0],
        drawn: screen.drawn,
        first_frame_ms: screen.firstFrameMs,
        run_first_frame_ms: screen.firstFrameOfRunMs,
        run_wall_ms: run.wallMs,
        time_limit_ms: limit >= 0 ? limit : null,
        running: machine.running,
        error: machine.error,
      };
    },

    // The screenshots asked for by the address, keyed by their time in ms: {width, height,
    // palette (768 numbers, 8 bits a component), pixels (one palette index a pixel)}.
    captures() {
      const result = {};
      const mod = machine.mod;
      if (!mod) return result;
      const count = mod._zbx_capture_count();
      for (let i = 0; i < count; i++) {
        const width = mod._zbx_capture_width(i);
        const height = mod._zbx_capture_height(i);
        const palette = mod._zbx_capture_palette(i);
        const pixels = mod._zbx_capture_pixels(i);
        result[String(mod._zbx_capture_ms(i))] = {
          width: width,
          height: height,
          palette: Array.from(mod.HEAPU8.subarray(palette, palette + 768)),
          pixels: Array.from(mod.HEAPU8.subarray(pixels, pixels + width * height)),
        };
      }
      return result;
    },

    audioStats() {
      return audio.stats();
    },

    // The presenter's counts, and how far the picture on show was from the sound being heard
    // (mean, ms; negative: the picture behind), over the refreshes while the sound paced.
    presentStats() {
      const count = (which) => (machine.mod ? machine.mod._zbx_present_count(which) : 0);
      const offset = screen.avOffset;
      return {
        refreshes: count(0),
        frames: count(1),
        shown_once: count(2),
        shown_more: count(3),
        dropped: count(4),
        av_offset_ms: offset.count ? offset.sum / offset.count : 0,
      };
    },

    power() {
      run.powerCycle();
    },

    // The link the share button copies: this page with the known parameters of its address.
    shareLink() {
      return controls.shareLink;
    },

    // Keeps the next `count` samples of the card's stream as the page receives them (before the
    // audio output, whatever its state), for comparing with the native host's WAV.
    recordSound(count) {
      recorder.recording = {
        periods: [],
        samples: [],
        take(samples, periodUs) {
          if (this.periods[this.periods.length - 1] !== periodUs) this.periods.push(periodUs);
          for (let i = 0; i < samples.length && this.samples.length < count; i++) {
            this.samples.push(samples[i]);
          }
        },
      };
    },
    // {periods (the output periods in us, in the order they came), samples}, or null.
    recordedSound() {
      const r = recorder.recording;
      return r ? { periods: r.periods, samples: r.samples.slice() } : null;
    },
  };
}
