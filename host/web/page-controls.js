// The controls around the picture: fullscreen (the picture alone, the controls back while the
// pointer moves or the screen is touched), the keys' help, the share link, mute and volume, and
// the one small button of an embedded page.
import { audio } from './page-audio.js';

// The controls hide after this long without the pointer moving, in fullscreen and embedded.
const IdleMs = 2500;

const machineBox = document.getElementById('machine');
const fullscreenButton = document.getElementById('fullscreen');
const corner = document.getElementById('corner');
const helpButton = document.getElementById('help-button');
const help = document.getElementById('help');
const shareButton = document.getElementById('share');
const shareBox = document.getElementById('share-box');
const shareField = document.getElementById('share-link');
const muteButton = document.getElementById('mute');
const volume = document.getElementById('volume');

export const controls = {
  shareLink: '',  // the link the share button copies
};

// A query value as the address shows it: ":" and "," are allowed in a query as they are.
function queryValue(text) {
  return encodeURIComponent(text).replace(/%3A/g, ':').replace(/%2C/g, ',');
}

// This page's address with the parameters given (name and value pairs), and nothing else.
export function linkWith(parameters) {
  const query = parameters.map(([name, value]) => name + '=' + queryValue(value)).join('&');
  return window.location.origin + window.location.pathname + (query ? '?' + query : '');
}

function fullscreenElement() {
  return document.fullscreenElement || document.webkitFullscreenElement || null;
}

// The button outside the button itself: its keys would otherwise press it again.
function pressed(button, action) {
  button.addEventListener('click', () => {
    button.blur();
    action();
  });
}

function toggleFullscreen() {
  if (fullscreenElement()) {
    (document.exitFullscreen || document.webkitExitFullscreen).call(document);
    return;
  }
  const request = machineBox.requestFullscreen || machineBox.webkitRequestFullscreen;
  // Escape belongs to the intro; where the browser can, it leaves fullscreen only when held
  // (a keyboard lock: the fullscreen option where the browser knows it, else the Keyboard Lock
  // API), so that a press reaches the machine.
  const result = request.call(machineBox, { navigationUI: 'hide', keyboardLock: 'browser' });
  if (result && result.then) {
    result.then(() => {
      if (navigator.keyboard && navigator.keyboard.lock) {
        navigator.keyboard.lock(['Escape']).catch(() => {});
      }
    }, () => {});
  }
}

let idleTimer = 0;
let hideWhenIdle = false;
let embedded = false;

function active() {
  machineBox.classList.remove('idle');
  clearTimeout(idleTimer);
  if (hideWhenIdle) idleTimer = setTimeout(() => machineBox.classList.add('idle'), IdleMs);
}

function fullscreenChanged() {
  const on = fullscreenElement() !== null;
  const label = on ? 'Exit fullscreen' : 'Fullscreen';
  fullscreenButton.textContent = label;
  corner.title = label;
  corner.setAttribute('aria-label', label);
  if (!on && navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
  hideWhenIdle = on || embedded;
  active();
}

function closePanels(except) {
  if (except !== help && !help.hidden) {
    help.hidden = true;
    helpButton.setAttribute('aria-expanded', 'false');
  }
  if (except !== shareBox) shareBox.hidden = true;
}

async function share() {
  const link = controls.shareLink;
  try {
    await navigator.clipboard.writeText(link);
    shareButton.textContent = 'Link copied';
    setTimeout(() => { shareButton.textContent = 'Share'; }, 2000);
  } catch (e) {
    // No clipboard for this page (not a secure context, or refused): the link to copy by hand.
    shareField.value = link;
    closePanels(shareBox);
    shareBox.hidden = false;
    shareField.focus();
    shareField.select();
  }
}

function showVolume() {
  muteButton.textContent = audio.muted ? 'Unmute' : 'Mute';
  muteButton.title = audio.muted ? 'Sound on' : 'Mute';
  muteButton.setAttribute('aria-pressed', audio.muted ? 'true' : 'false');
  volume.value = String(Math.round(audio.volume * 100));
}

// The embedded page's layout: the picture alone, filling its frame, and the one small button.
export function showEmbedded() {
  embedded = true;
  document.body.classList.add('embed');
  corner.hidden = fullscreenButton.hidden;
  fullscreenChanged();
}

export function installControls() {
  if (!machineBox.requestFullscreen && !machineBox.webkitRequestFullscreen) {
    fullscreenButton.hidden = true;
  }
  pressed(fullscreenButton, toggleFullscreen);
  pressed(corner, toggleFullscreen);
  document.addEventListener('fullscreenchange', fullscreenChanged);
  document.addEventListener('webkitfullscreenchange', fullscreenChanged);
  for (const event of ['pointermove', 'pointerdown', 'touchstart']) {
    machineBox.addEventListener(event, active, { passive: true });
  }
  fullscreenChanged();

  pressed(helpButton, () => {
    const open = help.hidden;
    closePanels(help);
    help.hidden = !open;
    helpButton.setAttribute('aria-expanded', open ? 'true' : 'false');
  });
  // A click elsewhere closes the panels.
  document.addEventListener('pointerdown', (event) => {
    if (!help.contains(event.target) && !shareBox.contains(event.target) &&
        event.target !== helpButton && event.target !== shareButton) {
      closePanels(null);
    }
  });

  pressed(shareButton, share);

  showVolume();
  pressed(muteButton, () => {
    audio.setMuted(!audio.muted);
    showVolume();
  });
  volume.addEventListener('input', () => {
    audio.setVolume(Number(volume.value) / 100);
    if (audio.muted && audio.volume > 0) audio.setMuted(false);
    showVolume();
  });
  // The slider keeps neither the focus nor the keys, which belong to the machine.
  volume.addEventListener('change', () => volume.blur());
}
