// The keys: the browser's keyboard by key position (KeyboardEvent.code), wherever the focus is,
// and the on-screen keys of a touch screen, down while touched. The emulated keyboard makes its
// own repeats; shortcuts with Ctrl, Alt or Meta, and Tab, stay the browser's.
import { machine, withTexts } from './page-machine.js';

const touchKeys = document.getElementById('touch-keys');

// Passes a key to the machine; returns whether the emulated keyboard has it.
export function sendKey(code, down) {
  if (!machine.mod) return false;
  return withTexts([code], (text, bytes) => machine.mod._zbx_key(text, bytes, down ? 1 : 0)) === 1;
}

function shortcut(event) {
  return event.ctrlKey || event.altKey || event.metaKey || event.code === 'Tab';
}

// `startKey(event)`: a key of the emulated keyboard, not a shortcut, pressed while no run is on;
// it returns whether it used the key (to power on).
export function installKeys(startKey) {
  function onKey(event, down) {
    if (!machine.mod || machine.error) return;
    if (event.repeat) {
      if (machine.mod._zbx_running()) event.preventDefault();
      return;
    }
    const known = sendKey(event.code, down);
    if (known && down && !machine.running && !shortcut(event) && startKey(event)) {
      event.preventDefault();
      return;
    }
    if (known && machine.running && !shortcut(event)) event.preventDefault();
  }
  window.addEventListener('keydown', (event) => onKey(event, true));
  window.addEventListener('keyup', (event) => onKey(event, false));
  // Keys held when the page loses the keyboard would never come up.
  const releaseAll = () => {
    if (machine.mod) machine.mod._zbx_release_keys();
  };
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) releaseAll();
  });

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
      try {
        button.setPointerCapture(event.pointerId);
      } catch (e) {
        // no capture: the release still comes to the button
      }
      sendKey(code, true);
    });
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('lostpointercapture', up);
    button.addEventListener('contextmenu', (event) => event.preventDefault());
  }
}

// Whether this is a touch screen: the page then shows the on-screen keys and says "Tap".
export function touchScreen() {
  return window.matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;
}
