// The sound: the card's own stream on Web Audio, resampled to the AudioContext's rate by
// SampleQueue (audio-output.js) in an AudioWorklet or, where the browser gives none (a page not
// served from a secure context, or audio=script), in a ScriptProcessor on the page's thread.
// After it, the page's volume and mute: the machine's sound itself stays exact.
import { SampleQueue } from './audio-output.js';
import { machine } from './page-machine.js';

// The card's stream paces the machine only while its samples keep coming (a frame brings some
// every 14 ms).
const StreamLapseMs = 100;
// The ScriptProcessor's buffer, in frames of the output: it takes this many samples from the
// queue at once, so the queue is kept a buffer deeper than the worklet's.
const ScriptBlockFrames = 1024;

function stored(key, fallback) {
  try {
    const value = window.localStorage.getItem(key);
    return value === null ? fallback : value;
  } catch (e) {
    return fallback;  // storage refused (a sandboxed frame, private mode): settings not kept
  }
}

function store(key, value) {
  try {
    window.localStorage.setItem(key, value);
  } catch (e) {
    // as above
  }
}

export const audio = {
  context: null,
  node: null,
  gain: null,
  queue: null,  // the ScriptProcessor's queue, on this thread
  kind: 'none',
  ready: false,
  wanted: false,  // a run with sound is on: the context should run
  streaming: false,
  rateHz: 0,
  sent: 0,
  report: { queued: 0, received: 0, rateHz: 0, underruns: 0, depthMin: 0, depthMax: 0, depthMean: 0 },
  reportTime: 0,
  lastPush: 0,
  // The machine runs until the audio output holds this much; it grows after a gap and shrinks
  // back slowly, as the window's queue does (the machine's QueueTarget), a ScriptProcessor's
  // buffer deeper on that path.
  targetMs: 12,
  blockMs: 0,  // the ScriptProcessor's buffer in ms
  blockAt: 0,  // performance.now() when it asked for the last one
  blockLeadMs: 0,  // how long before that buffer plays
  lateBlocks: 0,  // ScriptProcessor buffers asked for after their time to play had come
  volume: Math.min(1, Math.max(0, Number(stored('zorbitex-volume', '0.8')) || 0)),
  muted: stored('zorbitex-muted', '0') === '1',
  afterReport: null,  // what the output's reports wake (the clock)
  onStateChange: null,  // told when the context starts or stops

  // Must run inside the user's gesture, so that the browser lets the context start.
  open(scriptOnly) {
    this.wanted = true;
    if (this.context) {
      this.resume();
      return;
    }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    try {
      this.context = new Context({ latencyHint: 'interactive' });
    } catch (e) {
      this.context = null;
      return;
    }
    this.gain = this.context.createGain();
    this.applyVolume();
    this.gain.connect(this.context.destination);
    this.context.addEventListener('statechange', () => {
      if (this.onStateChange) this.onStateChange();
    });
    this.resume();
    if (!scriptOnly && this.context.audioWorklet && window.isSecureContext) {
      this.context.audioWorklet.addModule('audio-output.js').then(() => {
        this.node = new AudioWorkletNode(this.context, 'zorbitex-output', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
        });
        this.node.port.onmessage = (event) => this.onReport(event.data);
        this.node.connect(this.gain);
        this.kind = 'audio-worklet';
        this.ready = true;
      }).catch(() => this.openScriptProcessor());
    } else {
      this.openScriptProcessor();
    }
    // A context that the browser kept suspended starts at the page's next gesture.
    const resume = () => {
      if (this.wanted) this.resume();
    };
    for (const gesture of ['pointerdown', 'pointerup', 'touchend', 'keydown']) {
      window.addEventListener(gesture, resume, true);
    }
  },

  openScriptProcessor() {
    this.queue = new SampleQueue(this.context.sampleRate);
    this.node = this.context.createScriptProcessor(ScriptBlockFrames, 0, 1);
    this.blockMs = (ScriptBlockFrames * 1000) / this.context.sampleRate;
    this.node.onaudioprocess = (event) => {
      const leadMs = (event.playbackTime - this.context.currentTime) * 1000;
      if (this.queue.started && leadMs < 0) this.lateBlocks++;
      this.blockAt = performance.now();
      this.blockLeadMs = Math.max(0, leadMs);
      this.queue.render(event.outputBuffer.getChannelData(0));
      // On this thread the queue is read directly: every buffer is a report.
      this.onReport(this.queue.report());
    };
    this.node.connect(this.gain);
    this.kind = 'script-processor';
    this.ready = true;
  },

  resume() {
    const c = this.context;
    if (c && c.state !== 'running' && c.state !== 'closed') c.resume().catch(() => {});
  },

  // The run is over: the output stops with the machine.
  suspend() {
    this.wanted = false;
    const c = this.context;
    if (c && c.state === 'running') c.suspend().catch(() => {});
  },

  state() {
    return this.context ? this.context.state : 'none';
  },

  // Whether the visitor has to give the page a gesture before the sound can start.
  waitingForGesture() {
    return this.wanted && this.context !== null && this.context.state !== 'running' &&
      this.context.state !== 'closed';
  },

  setVolume(volume) {
    this.volume = Math.min(1, Math.max(0, volume));
    store('zorbitex-volume', String(this.volume));
    this.applyVolume();
  },

  setMuted(muted) {
    this.muted = muted;
    store('zorbitex-muted', muted ? '1' : '0');
    this.applyVolume();
  },

  applyVolume() {
    if (!this.gain) return;
    // The slider's travel as loudness: the square of its position.
    const gain = this.muted ? 0 : this.volume * this.volume;
    this.gain.gain.setTargetAtTime(gain, this.context.currentTime, 0.01);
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
    if (machine.mod && this.reportTime) {
      this.targetMs = machine.mod._zbx_audio_target_ms(now - this.reportTime, report.underruns,
        this.blockMs);
    }
    this.report = report;
    this.reportTime = now;
    if (this.afterReport) this.afterReport();
  },

  // How long the card's newest sample takes to be heard: the queue before it, then the
  // browser's own processing and the output device's. The ScriptProcessor's queue drains a
  // buffer at a time; before it is heard, the sample waits for the buffer it goes into (the
  // next), and for the one rendered last to start playing; the ear meanwhile moves on steadily.
  delayMs(now) {
    const c = this.context;
    const device = c ? ((c.baseLatency || 0) + (c.outputLatency || 0)) * 1000 : 0;
    if (!this.queue) return this.queuedMs(now) + device;
    const sinceBlock = Math.min(this.blockMs, now - this.blockAt);
    return this.queuedMs(now) + this.blockMs + this.blockLeadMs - sinceBlock + device;
  },

  // What the output holds and what is on its way to it, less what it has played since it said.
  // The ScriptProcessor's queue is on this thread and read as it is: it drains a buffer at a
  // time, not steadily.
  queuedMs(now) {
    if (!this.rateHz) return 0;
    if (this.queue) return (this.queue.queued() * 1000) / this.rateHz;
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
      late_blocks: this.lateBlocks,
      block_ms: this.blockMs,
      queue_target_ms: this.targetMs,
      queue_min_ms: r.depthMin * toMs,
      queue_mean_ms: r.depthMean * toMs,
      queue_max_ms: r.depthMax * toMs,
      base_latency_ms: c && c.baseLatency ? c.baseLatency * 1000 : 0,
      output_latency_ms: c && c.outputLatency ? c.outputLatency * 1000 : 0,
      volume: this.volume,
      muted: this.muted,
    };
  },
};
