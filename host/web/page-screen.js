// The screen: at each animation frame the presenter's frame for the moment the viewer is at,
// drawn crisp at 4:3. The machine's frame at its own resolution, then an integer
// nearest-neighbour upscale in the screen canvas, which the browser scales (smoothly) to the 4:3
// box: the window's sharp look. The animation frames stop while nothing runs and nothing
// changed, so that a page at its start screen or after the end costs nothing.
import { audio } from './page-audio.js';
import { clock } from './page-clock.js';
import { machine } from './page-machine.js';

const canvas = document.getElementById('screen');
const box = document.getElementById('screen-box');
const poster = document.getElementById('poster');
const frame = document.createElement('canvas');
const frameContext = frame.getContext('2d', { alpha: false });
const canvasContext = canvas.getContext('2d', { alpha: false });

export const screen = {
  drawn: 0,  // frames put on the canvas
  firstFrameMs: null,  // performance.now() of the first frame drawn
  powerOnMs: null,  // performance.now() of the last power-on
  firstFrameOfRunMs: null,  // ms from the last power-on to its first frame on the canvas
  // How far the picture on show was from the sound being heard, over the refreshes while the
  // sound paced the machine.
  avOffset: { sum: 0, count: 0 },

  // A power-on: the canvas takes the poster's place with the run's first frame (the module
  // shows nothing of a run before its first frame).
  powerOn() {
    this.powerOnMs = performance.now();
    this.firstFrameOfRunMs = null;
    newRun = true;
    this.wake();
  },

  // Animation frames again, until the picture is still.
  wake() {
    if (looping) return;
    looping = true;
    requestAnimationFrame(animationFrame);
  },
};

let drawnSerial = -1;
let layoutChanged = true;
let newRun = false;
let looping = false;

// The moment of virtual time the viewer is at: the sound being heard while the audio output
// paces the machine (the picture waits for it), else real time; the newest frame at pace=fast
// and once the run is over.
function displayMs(now) {
  const mod = machine.mod;
  if (!machine.running || mod._zbx_fast()) return Infinity;
  if (audio.paces()) {
    return mod._zbx_virtual_ms() - audio.delayMs(now);
  }
  return now - clock.origin;
}

function layOut() {
  const area = box.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  const kx = Math.max(1, Math.floor((area.width * ratio) / frame.width));
  const ky = Math.max(1, Math.floor((area.height * ratio) / frame.height));
  if (canvas.width !== frame.width * kx) canvas.width = frame.width * kx;
  if (canvas.height !== frame.height * ky) canvas.height = frame.height * ky;
  canvasContext.imageSmoothingEnabled = false;
  layoutChanged = false;
}

// Draws what the presenter shows now; returns whether the canvas changed.
function draw(now) {
  const mod = machine.mod;
  if (!mod) return false;
  const heard = displayMs(now);
  const serial = mod._zbx_present(heard);
  if (machine.running && audio.paces()) {
    screen.avOffset.sum += mod._zbx_shown_ms() - heard;
    screen.avOffset.count++;
  }
  const width = mod._zbx_frame_width();
  const height = mod._zbx_frame_height();
  if (width <= 0 || height <= 0) return false;
  if (serial === drawnSerial && !layoutChanged) return false;
  if (serial !== drawnSerial) {
    const rgba = mod._zbx_frame_rgba();
    if (frame.width !== width || frame.height !== height) {
      frame.width = width;
      frame.height = height;
      layoutChanged = true;
    }
    const pixels = new Uint8ClampedArray(mod.HEAPU8.buffer, rgba, width * height * 4);
    frameContext.putImageData(new ImageData(pixels, width, height), 0, 0);
  }
  if (layoutChanged) layOut();
  canvasContext.drawImage(frame, 0, 0, canvas.width, canvas.height);
  drawnSerial = serial;
  screen.drawn++;
  if (screen.firstFrameMs === null) screen.firstFrameMs = now;
  if (newRun && machine.running) {
    newRun = false;
    screen.firstFrameOfRunMs = now - screen.powerOnMs;
    canvas.hidden = false;
    poster.hidden = true;
  }
  return true;
}

function animationFrame() {
  clock.poll(false);
  const changed = draw(performance.now());
  if (machine.running || changed || layoutChanged) {
    requestAnimationFrame(animationFrame);
  } else {
    looping = false;
  }
}

new ResizeObserver(() => {
  layoutChanged = true;
  screen.wake();
}).observe(box);
