// The page around the machine: its parameters, the clock that wakes the suspended machine, the
// screen, the keys, the sound, the overlay and the buttons, and the script interface
// window.zorbitex for tests and links.
'use strict';

(function () {
  // Real time this far ahead of virtual time (a hidden tab, a stall) is not caught up: the clock
  // counts afresh, as the window host does.
  const CatchUpLimitMs = 250;
  // The machine runs at most this long at a stretch before the browser gets its turn.
  const SliceLimitMs = 40;
  // The card's stream paces the machine only while its samples keep coming (a frame brings some
  // every 14 ms).
  const StreamLapseMs = 100;
  // URL parameters are outside input: a few, of a sane length (the machine parses them strictly).
  const MaxParameters = 16;
  const MaxParameterLength = 4096;

  const screen = document.getElementById('screen');
  const screenBox = document.getElementById('screen-box');
  const overlay = document.getElementById('overlay');
  const message = document.getElementById('message');
  const powerButton = document.getElementById('power');
  const fullscreenButton = document.getElementById('fullscreen');
  const machineBox = document.getElementById('machine');
  const touchKeys = document.getElementById('touch-keys');

  let mod = null;  // the WebAssembly module, once loaded
  let error = null;
  let running = false;  // a run is in progress (zbx_run has not returned)
  let restartWanted = false;
  let firstFrameMs = null;
  let drawnFrames = 0;
  let runStart = 0;  // performance.now() at the last power-on
  let runWallMs = null;  // how long the last run took, once it has returned

  function showError(text) {
    error = text;
    message.textContent = text;  // text, never markup: it may quote the URL
    message.hidden = false;
    overlay.hidden = true;
  }

  // ---- Sound ------------------------------------------------------------------------------

  const audio = {
    context: null,
    node: null,
    queue: null,  // the ScriptProcessor fallback's queue, on this thread
    kind: 'none',
    ready: false,
    streaming: false,
    rateHz: 0,
    sent: 0,
    report: { queued: 0, received: 0, rateHz: 0, underruns: 0, depthMin: 0, depthMax: 0, depthMean: 0 },
    reportTime: 0,
    lastPush: 0,
    // The machine runs until the audio output holds this much; it grows after a gap and shrinks
    // back slowly, as the window's queue does (the machine's QueueTarget).
    targetMs: 12,

    // Must run inside the user's gesture, so that the browser lets the context start.
    open() {
      if (this.context) return;
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      try {
        this.context = new Context({ latencyHint: 'interactive' });
      } catch (e) {
        this.context = null;
        return;
      }
      this.context.resume().catch(() => {});
      if (this.context.audioWorklet && window.isSecureContext) {
        this.context.audioWorklet.addModule('audio-output.js').then(() => {
          this.node = new AudioWorkletNode(this.context, 'zorbitex-output', {
            numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
          });
          this.node.port.onmessage = (event) => this.onReport(event.data);
          this.node.connect(this.context.destination);
          this.kind = 'audio-worklet';
          this.ready = true;
        }).catch(() => this.openScriptProcessor());
      } else {
        this.openScriptProcessor();
      }
      // A context that the browser kept suspended starts at the page's next gesture.
      const resume = () => {
        if (this.context.state === 'suspended') this.context.resume().catch(() => {});
      };
      window.addEventListener('pointerdown', resume, true);
      window.addEventListener('keydown', resume, true);
    },

    openScriptProcessor() {
      this.queue = new SampleQueue(this.context.sampleRate);
      this.node = this.context.createScriptProcessor(1024, 0, 1);
      this.node.onaudioprocess = (event) => {
        if (this.queue.render(event.outputBuffer.getChannelData(0))) {
          this.onReport(this.queue.report());
        }
      };
      this.node.connect(this.context.destination);
      this.kind = 'script-processor';
      this.ready = true;
    },

    state() {
      return this.context ? this.context.state : 'none';
    },

    // Whether the audio output paces the machine: it plays, and the card's stream is flowing
    // (it has begun in this run, and samples came lately: a stream that stops, or a machine that
    // was switched off and on, is paced by the wall clock again).
    paces() {
      return this.ready && this.streaming && this.context.state === 'running' &&
        performance.now() - this.lastPush < StreamLapseMs;
    },

    // A new run: the stream begins again with the card's first sound.
    restart() {
      this.streaming = false;
    },

    // The card's samples (unsigned 8-bit, a view into the module's memory, copied here).
    push(samples, periodUs) {
      if (!this.ready || this.context.state !== 'running' || periodUs <= 0) return;
      const rateHz = 1e6 / periodUs;
      const floats = new Float32Array(samples.length);
      for (let i = 0; i < samples.length; i++) floats[i] = (samples[i] - 128) / 128;
      if (rateHz !== this.rateHz) {
        this.rateHz = rateHz;
        this.report = Object.assign({}, this.report, { queued: 0, received: this.sent });
        this.reportTime = performance.now();
      }
      this.sent += samples.length;
      this.streaming = true;
      this.lastPush = performance.now();
      if (this.queue) {
        this.queue.add(floats, rateHz, this.sent, this.targetMs);
      } else {
        this.node.port.postMessage(
          { samples: floats, rateHz: rateHz, sent: this.sent, lowWaterMs: this.targetMs },
          [floats.buffer]);
      }
    },

    onReport(report) {
      const now = performance.now();
      if (mod && this.reportTime) {
        this.targetMs = mod._zbx_audio_target_ms(now - this.reportTime, report.underruns);
      }
      this.report = report;
      this.reportTime = now;
      clock.poll();
    },

    // How long a sample takes from the output's queue to the ear: the browser's own processing
    // and the output device's.
    deviceDelayMs() {
      const c = this.context;
      return c ? ((c.baseLatency || 0) + (c.outputLatency || 0)) * 1000 : 0;
    },

    // What the output holds and what is on its way to it, less what it has played since it said.
    queuedMs(now) {
      if (!this.rateHz) return 0;
      const onTheWay = this.sent - this.report.received;
      const played = ((now - this.reportTime) / 1000) * this.rateHz;
      return (Math.max(0, this.report.queued + onTheWay - played) * 1000) / this.rateHz;
    },

    stats() {
      const r = this.report;
      const toMs = r.rateHz ? 1000 / r.rateHz : 0;
      const c = this.context;
      return {
        kind: this.kind,
        state: this.state(),
        context_rate: c ? c.sampleRate : 0,
        card_rate: r.rateHz,
        underruns: r.underruns,
        queue_target_ms: this.targetMs,
        queue_min_ms: r.depthMin * toMs,
        queue_mean_ms: r.depthMean * toMs,
        queue_max_ms: r.depthMax * toMs,
        base_latency_ms: c && c.baseLatency ? c.baseLatency * 1000 : 0,
        output_latency_ms: c && c.outputLatency ? c.outputLatency * 1000 : 0,
      };
    },
  };

  // ---- The clock that wakes the machine -----------------------------------------------------

  // The machine suspends itself at every display start (zbx_page_wait); the clock resumes it at
  // once when virtual time is behind, else at the next animation frame (real time has moved on)
  // or at the audio output's next report (its queue runs low).
  const clock = {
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

  // ---- The screen ---------------------------------------------------------------------------

  // The moment of virtual time the viewer is at: the sound being heard while the audio output
  // paces the machine (the picture waits for it), else real time; the newest frame at pace=fast.
  const avOffset = { sum: 0, count: 0 };
  function displayMs(now) {
    if (!running || mod._zbx_fast()) return Infinity;
    if (audio.paces()) {
      return mod._zbx_virtual_ms() - audio.queuedMs(now) - audio.deviceDelayMs();
    }
    return now - clock.origin;
  }

  // The machine's frame at its own resolution, then an integer nearest-neighbour upscale in the
  // screen canvas, which the browser scales (smoothly) to the 4:3 box: the window's sharp look.
  const frame = document.createElement('canvas');
  const frameContext = frame.getContext('2d', { alpha: false });
  const screenContext = screen.getContext('2d', { alpha: false });
  let drawnSerial = -1;
  let layoutChanged = true;

  function layOut() {
    const box = screenBox.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const kx = Math.max(1, Math.floor((box.width * ratio) / frame.width));
    const ky = Math.max(1, Math.floor((box.height * ratio) / frame.height));
    if (screen.width !== frame.width * kx) screen.width = frame.width * kx;
    if (screen.height !== frame.height * ky) screen.height = frame.height * ky;
    screenContext.imageSmoothingEnabled = false;
    layoutChanged = false;
  }

  function draw(now) {
    if (!mod) return;
    const heard = displayMs(now);
    const serial = mod._zbx_present(heard);
    if (running && audio.paces()) {
      avOffset.sum += mod._zbx_shown_ms() - heard;
      avOffset.count++;
    }
    const width = mod._zbx_frame_width();
    const height = mod._zbx_frame_height();
    if (width <= 0 || height <= 0) return;
    if (serial === drawnSerial && !layoutChanged) return;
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
    screenContext.drawImage(frame, 0, 0, screen.width, screen.height);
    drawnSerial = serial;
    drawnFrames++;
    if (firstFrameMs === null) firstFrameMs = performance.now();
  }

  function animationFrame() {
    clock.poll(false);
    draw(performance.now());
    requestAnimationFrame(animationFrame);
  }

  new ResizeObserver(() => { layoutChanged = true; }).observe(screenBox);

  // ---- Keys ---------------------------------------------------------------------------------

  // Calls an export with strings, each copied into the module's memory for the call. Exports
  // are called directly, never through ccall, while the machine is suspended: ccall would take
  // the suspended run's state for its own and the run's end would never be heard of.
  function withStrings(strings, call) {
    const addresses = strings.map((text) => {
      const length = mod.lengthBytesUTF8(text) + 1;
      const address = mod._malloc(length);
      mod.stringToUTF8(text, address, length);
      return address;
    });
    try {
      return call(...addresses);
    } finally {
      addresses.forEach((address) => mod._free(address));
    }
  }

  function sendKey(code, down) {
    if (!mod) return 0;
    return withStrings([code], (text) => mod._zbx_key(text, down ? 1 : 0));
  }

  // Keys work wherever the focus is. The emulated keyboard makes its own repeats; shortcuts with
  // Ctrl, Alt or Meta, and Tab, stay the browser's as well.
  function onKey(event, down) {
    if (!mod || error) return;
    if (event.repeat) {
      if (mod._zbx_running()) event.preventDefault();
      return;
    }
    const known = sendKey(event.code, down);
    const shortcut = event.ctrlKey || event.altKey || event.metaKey || event.code === 'Tab';
    if (known && running && !shortcut) event.preventDefault();
  }
  window.addEventListener('keydown', (event) => onKey(event, true));
  window.addEventListener('keyup', (event) => onKey(event, false));
  // Keys held when the page loses the keyboard would never come up.
  window.addEventListener('blur', () => { if (mod) mod._zbx_release_keys(); });
  document.addEventListener('visibilitychange', () => {
    if (document.hidden && mod) mod._zbx_release_keys();
  });

  // The on-screen keys for touch screens: down while touched.
  for (const button of touchKeys.querySelectorAll('button[data-code]')) {
    const code = button.dataset.code;
    let held = false;
    const up = () => {
      if (!held) return;
      held = false;
      button.classList.remove('down');
      sendKey(code, false);
    };
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      if (held) return;
      held = true;
      button.classList.add('down');
      try { button.setPointerCapture(event.pointerId); } catch (e) { /* no capture: fine */ }
      sendKey(code, true);
    });
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('lostpointercapture', up);
    button.addEventListener('contextmenu', (event) => event.preventDefault());
  }
  const touchScreen = window.matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;
  if (touchScreen) document.body.classList.add('touch');
  window.addEventListener('touchstart', () => document.body.classList.add('touch'),
    { once: true, passive: true });

  // ---- Power, overlay, fullscreen -----------------------------------------------------------

  function powerOn() {
    if (!mod || error || running) return;
    overlay.hidden = true;
    if (!mod._zbx_fast() && mod._zbx_sound_card()) audio.open();
    running = true;
    audio.restart();
    clock.reset();
    runStart = performance.now();
    runWallMs = null;
    mod.ccall('zbx_run', 'number', [], [], { async: true }).then(() => {
      running = false;
      runWallMs = performance.now() - runStart;
      if (restartWanted) {
        restartWanted = false;
        powerOn();
      }
    }, (reason) => {
      running = false;
      showError('The machine stopped: ' + reason);
    });
  }

  // Off and on again: the machine starts afresh at its start-up screen.
  function powerCycle() {
    if (!mod || error) return;
    if (!running) {
      powerOn();
      return;
    }
    restartWanted = true;
    mod._zbx_power_off();
    clock.poll(true);
  }

  overlay.addEventListener('click', () => powerOn());
  powerButton.addEventListener('click', () => {
    powerButton.blur();
    powerCycle();
  });

  const requestFullscreen = machineBox.requestFullscreen || machineBox.webkitRequestFullscreen;
  if (!requestFullscreen) fullscreenButton.hidden = true;
  fullscreenButton.addEventListener('click', () => {
    fullscreenButton.blur();
    if (document.fullscreenElement || document.webkitFullscreenElement) {
      (document.exitFullscreen || document.webkitExitFullscreen).call(document);
    } else {
      const result = requestFullscreen.call(machineBox, { navigationUI: 'hide' });
      if (result && result.then) {
        // Escape belongs to the intro; where the browser can, it leaves fullscreen only when
        // held (keyboard lock), so that a press reaches the machine.
        result.then(() => {
          if (navigator.keyboard && navigator.keyboard.lock) {
            navigator.keyboard.lock(['Escape']).catch(() => {});
          }
        }, () => {});
      }
    }
  });
  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock) {
      navigator.keyboard.unlock();
    }
  });

  // ---- The script interface -----------------------------------------------------------------

  window.zorbitex = {
    // {virtual_ms, frames, ended, exit_status, audio}, and more: screen (the newest frame's
    // [width, height]), drawn (frames put on the canvas), first_frame_ms (since the page's
    // navigation began), run_wall_ms (the wall time of the last run, once it has returned),
    // running, error.
    status() {
      const ended = mod ? mod._zbx_ended() === 1 : false;
      return {
        virtual_ms: mod ? mod._zbx_virtual_ms() : 0,
        frames: mod ? mod._zbx_frames() : 0,
        ended: ended,
        exit_status: ended ? mod._zbx_exit_status() : null,
        audio: audio.state(),
        screen: mod ? [mod._zbx_frame_width(), mod._zbx_frame_height()] : [0, 0],
        drawn: drawnFrames,
        first_frame_ms: firstFrameMs,
        run_wall_ms: runWallMs,
        running: running,
        error: error,
      };
    },

    // The screenshots asked for by the URL, keyed by their time in ms: {width, height, palette
    // (768 numbers, 8 bits a component), pixels (one palette index a pixel)}.
    captures() {
      const result = {};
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
      const count = (which) => (mod ? mod._zbx_present_count(which) : 0);
      return {
        refreshes: count(0),
        frames: count(1),
        shown_once: count(2),
        shown_more: count(3),
        dropped: count(4),
        av_offset_ms: avOffset.count ? avOffset.sum / avOffset.count : 0,
      };
    },

    power() {
      powerCycle();
    },
  };

  // ---- Start --------------------------------------------------------------------------------

  function localTimeOfDay() {
    const now = new Date();
    return now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds();
  }

  function start() {
    const parameters = Array.from(new URLSearchParams(window.location.search));
    if (parameters.length > MaxParameters) {
      showError('Too many parameters.');
      return;
    }
    for (const [name, value] of parameters) {
      if (name.length > MaxParameterLength || value.length > MaxParameterLength) {
        showError('A parameter is too long.');
        return;
      }
    }
    const tune = fetch('zorbitex.ned').then((response) => {
      if (!response.ok) throw new Error('zorbitex.ned: ' + response.status);
      return response.arrayBuffer();
    });
    const hooks = {
      wait: (virtualMs, wakeUp) => clock.wait(virtualMs, wakeUp),
      yieldTurn: (wakeUp) => clock.yieldTurn(wakeUp),
      samples: (samples, periodUs) => audio.push(samples, periodUs),
    };
    createZorbitex({ zorbitexPage: hooks }).then((instance) => {
      mod = instance;
      for (const [name, value] of parameters) {
        withStrings([name, value], (n, v) => mod._zbx_parameter(n, v));
      }
      const problem = mod.UTF8ToString(mod._zbx_configure(localTimeOfDay()));
      if (problem) {
        showError('Bad parameter: ' + problem);
        return null;
      }
      return tune;
    }).then((bytes) => {
      if (!bytes) return;
      const data = new Uint8Array(bytes);
      const address = mod._malloc(data.length);
      mod.HEAPU8.set(data, address);
      mod._zbx_set_tune(address, data.length);
      mod._free(address);
      if (mod._zbx_autostart()) {
        powerOn();
      } else {
        overlay.hidden = false;
        overlay.focus({ preventScroll: true });
      }
    }).catch((reason) => showError('Cannot start: ' + reason));
    requestAnimationFrame(animationFrame);
  }

  start();
})();
