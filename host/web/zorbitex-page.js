// The page around the machine: it reads the address's parameters, loads the machine, shows the
// start screen (or powers on at once with autostart=1) and runs it: power, the end and "play
// again", the prompt for a gesture the sound waits for, a fast run's progress, and whatever
// keeps the page from running, said in words.
import { audio } from './page-audio.js';
import { clock } from './page-clock.js';
import { controls, installControls, linkWith, showEmbedded } from './page-controls.js';
import { installInterface, recorder } from './page-interface.js';
import { installKeys, touchScreen } from './page-keys.js';
import { VisitorError, loadMachine, machine, textList, withBytes, withTexts } from './page-machine.js';
import { screen } from './page-screen.js';

// At most this many parameters are read from the address (the machine bounds their lengths).
const MaxParameters = 64;
// A fast run shows its progress once it has run this long, updated this often.
const ProgressAfterMs = 300;
const ProgressEveryMs = 100;
// The sound's prompt shows when the audio still waits for a gesture this long after power-on
// (a click's own gesture starts it sooner).
const PromptAfterMs = 250;

const startScreen = document.getElementById('start');
const startLine = startScreen.querySelector('.go');
const soundPrompt = document.getElementById('sound-prompt');
const progress = document.getElementById('progress');
const again = document.getElementById('again');
const message = document.getElementById('message');
const powerButton = document.getElementById('power');
const shareButton = document.getElementById('share');

const run = {
  wallMs: null,  // how long the last run took, once it has returned
  startMs: 0,  // performance.now() at the last power-on
  restartWanted: false,
  progressTimer: 0,
  powerCycle,
};

function showError(text) {
  machine.error = text;
  message.textContent = text;  // text, never markup: it may quote the address
  message.hidden = false;
  for (const element of [startScreen, soundPrompt, progress, again]) element.hidden = true;
  powerButton.disabled = true;
  shareButton.disabled = true;
}

// What the start screen and the sound's prompt say: "Tap" on a touch screen, and "with sound"
// only when there will be some.
function sayHowToStart() {
  const mod = machine.mod;
  const sound = !mod || (!mod._zbx_fast() && mod._zbx_sound_card() === 1);
  const touch = document.body.classList.contains('touch');
  startLine.textContent = (touch ? 'Tap to start' : 'Click or press a key to start') +
    (sound ? ' – with sound' : '');
  soundPrompt.textContent = touch ? 'Tap for sound' : 'Click or press a key for sound';
}

function showSoundPrompt() {
  soundPrompt.hidden = !(machine.running && audio.waitingForGesture());
}

function showProgress() {
  const mod = machine.mod;
  if (!machine.running || performance.now() - run.startMs < ProgressAfterMs) return;
  const seconds = (ms) => Math.floor(ms / 1000).toLocaleString('en');
  const limit = mod._zbx_time_limit_ms();
  progress.textContent = 'Running at full speed: ' + seconds(mod._zbx_virtual_ms()) + ' s' +
    (limit >= 0 ? ' of ' + seconds(limit) + ' s' : '') + ' of the machine\'s time';
  progress.hidden = false;
}

function powerOn() {
  const mod = machine.mod;
  if (!mod || machine.error || machine.running) return;
  startScreen.hidden = true;
  again.hidden = true;
  const fast = mod._zbx_fast() === 1;
  if (!fast && mod._zbx_sound_card() === 1) audio.open(mod._zbx_audio_script() === 1);
  machine.running = true;
  audio.restart();
  clock.reset();
  screen.powerOn();
  run.startMs = performance.now();
  run.wallMs = null;
  setTimeout(showSoundPrompt, PromptAfterMs);
  if (fast) run.progressTimer = setInterval(showProgress, ProgressEveryMs);
  mod.ccall('zbx_run', 'number', [], [], { async: true }).then(ended, (reason) => {
    machine.running = false;
    showError('The machine stopped unexpectedly (' + reason + '): reload the page.');
  });
}

// The run has returned: the intro ended, or the machine was powered off.
function ended() {
  machine.running = false;
  run.wallMs = performance.now() - run.startMs;
  clearInterval(run.progressTimer);
  progress.hidden = true;
  if (run.restartWanted) {
    run.restartWanted = false;
    powerOn();
    return;
  }
  // The machine is stopped: its sound with it, and the picture stays as it was.
  audio.suspend();
  showSoundPrompt();
  screen.wake();
  again.hidden = false;
  again.focus({ preventScroll: true });
}

// Off and on again: the machine starts afresh at its start-up screen.
function powerCycle() {
  if (!machine.mod || machine.error) return;
  if (!machine.running) {
    powerOn();
    return;
  }
  run.restartWanted = true;
  machine.mod._zbx_power_off();
  clock.poll(true);
}

// A key at the start screen starts the machine: any key of the emulated keyboard but Escape and
// the function keys (the browser's own, such as F5).
function startKey(event) {
  if (startScreen.hidden || event.code === 'Escape' || /^F\d+$/.test(event.code)) return false;
  powerOn();
  return true;
}

function localTimeOfDay() {
  const now = new Date();
  return now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds();
}

async function start() {
  installControls();
  installKeys(startKey);
  installInterface(run);
  if (touchScreen()) document.body.classList.add('touch');
  window.addEventListener('touchstart', () => {
    document.body.classList.add('touch');
    sayHowToStart();
  }, { once: true, passive: true });
  sayHowToStart();
  startScreen.addEventListener('click', powerOn);
  again.addEventListener('click', () => {
    again.blur();
    powerOn();
  });
  soundPrompt.addEventListener('click', () => {
    soundPrompt.blur();
    audio.resume();
  });
  audio.onStateChange = showSoundPrompt;
  powerButton.addEventListener('click', () => {
    powerButton.blur();
    powerCycle();
  });

  const parameters = Array.from(new URLSearchParams(window.location.search));
  if (parameters.length > MaxParameters) {
    showError('This link has more than ' + MaxParameters + ' parameters: open the page with ' +
      'fewer.');
    return;
  }
  const hooks = {
    wait: (virtualMs, wakeUp) => clock.wait(virtualMs, wakeUp),
    yieldTurn: (wakeUp) => clock.yieldTurn(wakeUp),
    samples: (samples, periodUs) => {
      if (recorder.recording) recorder.recording.take(samples, periodUs);
      audio.push(samples, periodUs);
    },
  };
  let tune;
  try {
    tune = await loadMachine(hooks);
  } catch (e) {
    showError(e instanceof VisitorError ? e.message : 'The page could not start (' + e + '): ' +
      'reload it.');
    return;
  }
  const mod = machine.mod;
  for (const [name, value] of parameters) {
    withTexts([name, value], (n, nBytes, v, vBytes) => mod._zbx_parameter(n, nBytes, v, vBytes));
  }
  const problem = mod.UTF8ToString(mod._zbx_configure(localTimeOfDay()));
  const ignored = textList(mod._zbx_ignored_count(), (i) => mod._zbx_ignored_name(i));
  if (ignored.length) {
    console.info('ZORBITEX\'92: parameters ignored, not the page\'s own: ' +
      ignored.map((name) => JSON.stringify(name)).join(', '));
  }
  if (problem) {
    showError('This link has a parameter the page cannot use: ' + problem + '. Correct it or ' +
      'remove it from the address, and reload.');
    return;
  }
  if (mod._zbx_embed() === 1) showEmbedded();
  const names = textList(mod._zbx_known_count(), (i) => mod._zbx_known_name(i));
  const values = textList(mod._zbx_known_count(), (i) => mod._zbx_known_value(i));
  controls.shareLink = linkWith(names.map((name, i) => [name, values[i]]));
  withBytes(new Uint8Array(tune), (address, size) => mod._zbx_set_tune(address, size));
  sayHowToStart();
  if (mod._zbx_autostart() === 1) {
    powerOn();
  } else {
    startScreen.hidden = false;
    startScreen.focus({ preventScroll: true });
  }
}

start();
