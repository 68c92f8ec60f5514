// The card's output on Web Audio. SampleQueue holds the card's samples, at the card's own rate,
// and renders them at the output's rate with linear interpolation. It runs in an AudioWorklet
// (this module, loaded with audioWorklet.addModule, registers "zorbitex-output") or, where there
// is none (a page served without a secure context, or audio=script), in a ScriptProcessorNode on
// the page's thread (the page imports SampleQueue).
//
// The queue tells the page how full it is (a report: samples queued, samples received, underruns)
// whenever it is below the page's target, and every few render calls for the statistics. The
// page runs the machine while the queue is low and suspends it while it is full: the audio clock
// paces virtual time, as in the window host.

export class SampleQueue {
  constructor(outputRate) {
    this.outputRate = outputRate;
    this.ring = new Float32Array(1 << 16);
    this.mask = this.ring.length - 1;
    this.read = 0;  // ring index of the sample before the read position
    this.fraction = 0;  // read position between ring[read] and ring[read + 1]
    this.count = 0;  // samples held from ring[read] on
    this.rateHz = 0;
    this.received = 0;  // samples received since the page's first, as the page counts them
    this.lowWater = 0;
    this.started = false;  // underruns count once the stream has been going
    this.underruns = 0;  // gaps: renders that ran out after one that did not
    this.starved = false;
    this.renders = 0;
    this.depthMin = Infinity;
    this.depthMax = 0;
    this.depthSum = 0;
    this.depthChecks = 0;
  }

  // Samples in -1..1 at rateHz; `sent` is the page's running count including these. lowWaterMs
  // is the page's target: below it the queue reports after every render.
  add(samples, rateHz, sent, lowWaterMs) {
    if (rateHz !== this.rateHz) {
      // A new rate starts a new stream, as a reopened device would.
      this.rateHz = rateHz;
      this.count = 0;
      this.fraction = 0;
      this.started = false;
    }
    this.lowWater = (rateHz * lowWaterMs) / 1000;
    const room = this.ring.length - this.count;
    const n = Math.min(room, samples.length);
    for (let i = 0; i < n; i++) this.ring[(this.read + this.count + i) & this.mask] = samples[i];
    this.count += n;
    this.received = sent;
  }

  queued() {
    return Math.max(0, this.count - this.fraction);
  }

  // Fills `out` (the output's rate); returns whether the page should hear how full the queue is.
  render(out) {
    const depth = this.queued();
    if (!this.started && this.rateHz > 0 && depth >= this.rateHz / 100) this.started = true;
    if (this.started) {
      this.depthMin = Math.min(this.depthMin, depth);
      this.depthMax = Math.max(this.depthMax, depth);
      this.depthSum += depth;
      this.depthChecks++;
    }
    const step = this.rateHz / this.outputRate;
    let i = 0;
    for (; i < out.length && this.count >= 2; i++) {
      const a = this.ring[this.read];
      const b = this.ring[(this.read + 1) & this.mask];
      out[i] = a + (b - a) * this.fraction;
      this.fraction += step;
      while (this.fraction >= 1 && this.count >= 2) {
        this.fraction -= 1;
        this.read = (this.read + 1) & this.mask;
        this.count--;
      }
    }
    if (i < out.length) {
      out.fill(0, i);  // silence, the card's 80h
      this.fraction = Math.min(this.fraction, 1);  // go on from the last sample, not past it
      if (this.started && !this.starved) this.underruns++;
      this.starved = true;
    } else {
      this.starved = false;
    }
    this.renders++;
    return this.queued() < this.lowWater || this.renders % 16 === 0;
  }

  report() {
    return {
      queued: this.queued(),
      received: this.received,
      rateHz: this.rateHz,
      underruns: this.underruns,
      depthMin: this.depthChecks ? this.depthMin : 0,
      depthMax: this.depthMax,
      depthMean: this.depthChecks ? this.depthSum / this.depthChecks : 0,
    };
  }
}

if (typeof AudioWorkletProcessor === 'function') {
  class ZorbitexOutput extends AudioWorkletProcessor {
    constructor() {
      super();
      this.queue = new SampleQueue(sampleRate);
      this.port.onmessage = (event) => {
        const m = event.data;
        this.queue.add(m.samples, m.rateHz, m.sent, m.lowWaterMs);
      };
    }

    process(inputs, outputs) {
      const channel = outputs[0][0];
      if (this.queue.render(channel)) this.port.postMessage(this.queue.report());
      for (let c = 1; c < outputs[0].length; c++) outputs[0][c].set(channel);
      return true;
    }
  }
  registerProcessor('zorbitex-output', ZorbitexOutput);
}
