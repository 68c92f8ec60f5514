#!/usr/bin/python3
"""The page in a real browser: headless Chromium through chromium-driver (Selenium), against a
local server on 127.0.0.1 that stops with the test.

    tests/web/browser_test.py [--site build-web] [--native build/zorbitex] [-v] [Test.name ...]

The page must load with no console error; at pace=fast its captures must equal the native
headless host's --screenshot PNGs index for index and palette for palette; with autostart=1 and
sound on, the audio context must run and frames advance at about 70 a second; keys, the
on-screen keys, the power button, fullscreen and bad parameters are checked as a user meets
them. The figures it measures (first frame, fast-run wall time, audio queue) are printed.
Exits 77 (skipped) when the page's build, the native host or the browser tools are missing, or
the page was built from other sources than these.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

try:
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from web_support import Site, headless_chromium
except ImportError:
    print('browser_test: python3-selenium is missing (scripts/install-deps.sh web)',
          file=sys.stderr)
    sys.exit(77)

ARGS = None
# The key timeline of a whole run with sound: Sound Blaster, detect the card, 14000 Hz; Escape
# at 60 s; the closing screen from about 60.5 s.
SOUND_RUN_KEYS = '2500:1,4000:0,5500:3,60000:esc'


def read_indexed_png(path):
    """(width, height, palette as 768 numbers, pixels as bytes) of an 8-bit palette PNG."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(path + ': not a PNG')
    pos, idat, palette, width, height = 8, b'', None, 0, 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
            if depth != 8 or colour != 3:
                raise ValueError(path + ': not an 8-bit palette PNG')
        elif kind == b'PLTE':
            palette = list(body)
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
    raw = zlib.decompress(idat)
    pixels = bytearray()
    previous = bytearray(width)
    for y in range(height):
        row_start = y * (width + 1)
        kind = raw[row_start]
        row = bytearray(raw[row_start + 1:row_start + 1 + width])
        for x in range(width):
            left = row[x - 1] if x else 0
            up = previous[x]
            up_left = previous[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                row[x] = (row[x] + predictor) & 0xFF
        pixels += row
        previous = row
    return width, height, palette, bytes(pixels)


def native_screenshots(times, keys, extra=()):
    """The native headless host's captures at `times`: {ms: (w, h, palette, pixels)}."""
    folder = tempfile.mkdtemp(prefix='zbx-web-')
    command = [ARGS.native, '--headless', '--keys', keys] + list(extra)
    for ms in times:
        command += ['--screenshot', '%d:%s/%d.png' % (ms, folder, ms)]
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            timeout=60)
    if result.returncode != 0:
        raise RuntimeError('native run failed: ' + result.stderr.decode(errors='replace'))
    shots = {ms: read_indexed_png('%s/%d.png' % (folder, ms)) for ms in times}
    for ms in times:
        os.unlink('%s/%d.png' % (folder, ms))
    os.rmdir(folder)
    return shots


def native_wav(keys, max_time_ms):
    """The data of the native headless host's --wav: the card's samples, 8-bit unsigned."""
    folder = tempfile.mkdtemp(prefix='zbx-web-')
    path = os.path.join(folder, 'card.wav')
    subprocess.run([ARGS.native, '--headless', '--keys', keys, '--max-time', str(max_time_ms),
                    '--wav', path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)
    with open(path, 'rb') as f:
        data = f.read()
    os.unlink(path)
    os.rmdir(folder)
    pos = 12
    while pos + 8 <= len(data):
        kind, length = struct.unpack('<4sI', data[pos:pos + 8])
        if kind == b'data':
            return data[pos + 8:pos + 8 + length]
        pos += 8 + length + (length & 1)
    raise ValueError('no data chunk in the native WAV')


class PageTest(unittest.TestCase):
    driver = None
    site = None

    @classmethod
    def setUpClass(cls):
        cls.site = Site(ARGS.site)
        cls.driver = headless_chromium(ARGS.chromium, ARGS.chromedriver)

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.quit()
        if cls.site:
            cls.site.stop()

    def setUp(self):
        self.driver.get('about:blank')
        self.driver.get_log('browser')  # what earlier pages said

    def tearDown(self):
        errors = [entry['message'] for entry in self.driver.get_log('browser')
                  if entry['level'] == 'SEVERE']
        self.assertEqual(errors, [], 'console errors')

    def open(self, query=''):
        self.driver.get(self.site.url(query))
        self.wait_for(lambda s: s['error'] is not None or s['running'] or s['ended']
                      or self.overlay_shown(), 10, 'the page never got ready', ready=True)

    def status(self):
        return self.driver.execute_script('return window.zorbitex.status()')

    def overlay_shown(self):
        return self.driver.find_element(By.ID, 'overlay').is_displayed()

    def wait_for(self, condition, seconds, what, ready=False):
        deadline = time.monotonic() + seconds
        while True:
            status = self.status()
            if (not ready) and status['error']:
                self.fail('page error: %s' % status['error'])
            if condition(status):
                return status
            if time.monotonic() > deadline:
                self.fail('%s (status %s)' % (what, status))
            time.sleep(0.05)

    def press(self, key):
        ActionChains(self.driver).key_down(key).pause(0.08).key_up(key).perform()

    def assert_captures_equal_native(self, query, times, keys, native_extra=()):
        self.open('pace=fast&autostart=1&keys=%s&screenshot=%s%s' % (
            keys, ','.join(str(ms) for ms in times), query))
        status = self.wait_for(lambda s: s['ended'] and not s['running'], 60,
                               'the fast run did not end')
        wall = status['run_wall_ms'] / 1000
        captures = self.driver.execute_script('return window.zorbitex.captures()')
        expected = native_screenshots(times, keys, native_extra)
        self.assertEqual(sorted(captures), sorted(str(ms) for ms in times))
        for ms in times:
            width, height, palette, pixels = expected[ms]
            got = captures[str(ms)]
            self.assertEqual((got['width'], got['height']), (width, height), 'at %d ms' % ms)
            self.assertEqual(got['palette'], palette, 'palette at %d ms' % ms)
            self.assertTrue(bytes(got['pixels']) == pixels, 'pixels at %d ms' % ms)
        return status, wall

    def test_page_loads_without_console_errors_and_waits_behind_the_overlay(self):
        self.open()
        self.assertTrue(self.overlay_shown())
        time.sleep(0.5)
        status = self.status()
        self.assertFalse(status['running'])
        self.assertEqual(status['frames'], 0)
        self.assertEqual(status['audio'], 'none')
        # The click powers the machine on and starts the sound.
        self.driver.find_element(By.ID, 'overlay').click()
        self.wait_for(lambda s: s['frames'] > 10 and s['drawn'] > 0, 10, 'no frames after the click')
        self.assertFalse(self.overlay_shown())
        self.wait_for(lambda s: s['audio'] == 'running', 5, 'the audio context did not run')

    def test_fast_captures_equal_the_native_hosts_screenshots(self):
        # Start-up screen, dialogue, picture fading in, scroller and fountain with the music,
        # the fade-out, the closing screen at the prompt.
        times = [0, 1000, 3000, 4500, 6000, 7000, 9000, 20000, 45000, 60100, 60300, 61500, 62000]
        status, wall = self.assert_captures_equal_native('', times, SOUND_RUN_KEYS)
        self.assertEqual(status['exit_status'], 0)
        self.assertGreaterEqual(status['virtual_ms'], 62000)
        print('\n  pace=fast: %.1f s of virtual time in %.2f s of wall time' % (
            status['virtual_ms'] / 1000, wall), file=sys.stderr)

    def test_fast_captures_follow_the_time_of_day_and_the_card(self):
        times = [5000, 8000, 12000]
        keys = '2500:2,12500:esc'
        self.assert_captures_equal_native('&time-of-day=23:59:58&sb=none', times, keys,
                                          ['--time-of-day', '23:59:58', '--sb', 'none'])

    def test_real_time_with_sound_runs_the_audio_context_at_about_70_frames_a_second(self):
        self.open('autostart=1&keys=' + SOUND_RUN_KEYS)
        first = self.wait_for(lambda s: s['virtual_ms'] > 7000, 15, 'the music never started')
        self.assertEqual(first['audio'], 'running')
        start_frames, start = first['frames'], time.monotonic()
        time.sleep(3)
        status = self.status()
        rate = (status['frames'] - start_frames) / (time.monotonic() - start)
        self.assertGreater(rate, 55)
        self.assertLess(rate, 85)
        stats = self.driver.execute_script('return window.zorbitex.audioStats()')
        self.assertEqual(stats['state'], 'running')
        self.assertAlmostEqual(stats['card_rate'], 1e6 / 71, delta=1)  # 14000 Hz asked
        print('\n  real time: %.1f frames/s; first frame at %.0f ms; audio %s' % (
            rate, status['first_frame_ms'], stats), file=sys.stderr)

    def test_the_sound_the_page_gets_is_the_native_hosts_wav_sample_for_sample(self):
        keys = '2500:1,4000:0,5500:3'
        count = 3 * 14085  # three seconds of the music at 14000 Hz asked for
        self.open('autostart=1&keys=' + keys)
        self.driver.execute_script('window.zorbitex.recordSound(arguments[0])', count)
        self.wait_for(lambda s: s['virtual_ms'] > 10000, 20, 'the music never played')
        sound = self.driver.execute_script('return window.zorbitex.recordedSound()')
        wav = native_wav(keys, 10000)
        self.assertEqual(sound['periods'], [71])  # 1,000,000 / (256 - time constant 185)
        self.assertEqual(len(sound['samples']), count)
        self.assertTrue(bytes(sound['samples']) == wav[:count], 'the stream differs')
        self.assertGreater(len(set(sound['samples'])), 16)  # music, not silence

    def test_top_row_digits_answer_the_dialogue_the_keypad_does_not_and_escape_ends(self):
        self.open('autostart=1&sb=none')
        self.wait_for(lambda s: s['virtual_ms'] > 2600, 10, 'no dialogue')
        self.press(Keys.NUMPAD2)
        time.sleep(0.5)
        self.assertEqual(self.status()['screen'], [720, 400], 'the keypad answered')
        self.press('2')
        self.wait_for(lambda s: s['screen'] == [320, 200], 5, 'the digit did not answer')
        time.sleep(0.5)
        self.press(Keys.ESCAPE)
        status = self.wait_for(lambda s: s['ended'], 5, 'Escape did not end the intro')
        self.assertEqual(status['exit_status'], 0)

    def test_touch_keys_show_on_a_touch_screen_and_a_quick_tap_counts(self):
        self.driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled',
                                    {'enabled': True, 'maxTouchPoints': 5})
        try:
            self.open('autostart=1&sb=none')
            row = self.driver.find_element(By.ID, 'touch-keys')
            self.assertTrue(row.is_displayed())
            labels = [b.text for b in row.find_elements(By.TAG_NAME, 'button')]
            self.assertEqual(labels, ['1', '2', '3', '4', '5', '6', '7', '0', 'Esc'])
            self.wait_for(lambda s: s['virtual_ms'] > 2600, 10, 'no dialogue')
            tap = '''const b = document.querySelector('[data-code="' + arguments[0] + '"]');
                     const o = {pointerId: 7, bubbles: true, pointerType: 'touch'};
                     b.dispatchEvent(new PointerEvent('pointerdown', o));
                     b.dispatchEvent(new PointerEvent('pointerup', o));'''
            # Down and up in one task: shorter than a frame, yet the program sees it.
            self.driver.execute_script(tap, 'Digit2')
            self.wait_for(lambda s: s['screen'] == [320, 200], 5, 'the tap did not answer')
            time.sleep(0.5)
            self.driver.execute_script(tap, 'Escape')
            self.wait_for(lambda s: s['ended'], 5, 'the Esc key did not end the intro')
        finally:
            self.driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': False})

    def test_power_button_restarts_the_machine_from_its_start_up_screen(self):
        times = [1000, 4000, 7000]
        keys = '2500:2,6000:esc'
        self.assert_captures_equal_native('', times, keys)
        first = self.driver.execute_script('return window.zorbitex.captures()')
        self.driver.find_element(By.ID, 'power').click()
        self.wait_for(lambda s: s['running'] or s['frames'] < 100, 5, 'no restart')
        self.wait_for(lambda s: s['ended'] and not s['running'], 30, 'the second run did not end')
        second = self.driver.execute_script('return window.zorbitex.captures()')
        for ms in times:
            self.assertTrue(first[str(ms)] == second[str(ms)], 'after power-on, at %d ms' % ms)

    def test_power_button_restarts_a_machine_playing_music_in_real_time(self):
        self.open('autostart=1&keys=' + SOUND_RUN_KEYS)
        self.wait_for(lambda s: s['virtual_ms'] > 7000, 15, 'the music never started')
        self.press('a')  # a key while the machine is suspended must not lose the run's end
        self.driver.find_element(By.ID, 'power').click()
        first = self.wait_for(lambda s: s['running'] and s['virtual_ms'] < 1000, 5, 'no restart')
        # The new run is paced by the wall clock until its own sound begins, not run flat out.
        start = time.monotonic()
        time.sleep(1.5)
        status = self.status()
        rate = (status['frames'] - first['frames']) / (time.monotonic() - start)
        self.assertGreater(rate, 55)
        self.assertLess(rate, 85)
        self.assertLess(status['virtual_ms'], 4000)

    def test_fullscreen_button_and_a_crisp_4_to_3_screen(self):
        self.open('pace=fast&autostart=1&keys=2500:2&screenshot=5000')
        self.wait_for(lambda s: s['screen'] == [320, 200] and s['drawn'] > 0, 10, 'no picture')
        time.sleep(0.2)
        box = self.driver.execute_script('''
            const c = document.getElementById('screen'), r = c.getBoundingClientRect();
            return [c.width, c.height, r.width, r.height];''')
        self.assertEqual(box[0] % 320, 0)
        self.assertEqual(box[1] % 200, 0)
        self.assertAlmostEqual(box[2] / box[3], 4 / 3, delta=0.01)
        self.driver.find_element(By.ID, 'fullscreen').click()
        self.assertTrue(self.driver.execute_script(
            'return document.fullscreenElement && document.fullscreenElement.id') == 'machine')
        self.driver.find_element(By.ID, 'fullscreen').click()
        time.sleep(0.3)
        self.assertIsNone(self.driver.execute_script('return document.fullscreenElement'))

    def test_bad_parameters_are_refused_and_shown_as_text(self):
        for query in ['keys=<img src=x onerror="window.hit=1">', 'pace=fast&pace=real',
                      'screenshot=1,,2', 'dir=/etc', 'sb=220,4']:
            self.open(query)
            status = self.status()
            self.assertIsNotNone(status['error'], query)
            self.assertFalse(status['running'], query)
            self.assertFalse(self.overlay_shown(), query)
            message = self.driver.find_element(By.ID, 'message')
            self.assertTrue(message.is_displayed(), query)
            self.assertEqual(message.find_elements(By.XPATH, './*'), [], query)
            self.assertIsNone(self.driver.execute_script('return window.hit'), query)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument('--site', default=os.path.join(root, 'build-web'))
    parser.add_argument('--native', default=os.path.join(root, 'build', 'zorbitex'))
    parser.add_argument('--chromium', default='/usr/bin/chromium')
    parser.add_argument('--chromedriver', default='/usr/bin/chromedriver')
    ARGS, rest = parser.parse_known_args()
    for path in [os.path.join(ARGS.site, 'index.html'), ARGS.native, ARGS.chromium,
                 ARGS.chromedriver]:
        if not os.path.exists(path):
            print('browser_test: %s is missing (build or install it first)' % path,
                  file=sys.stderr)
            sys.exit(77)
    current = subprocess.run([os.path.join(root, 'tests', 'web', 'page_is_current.sh'), ARGS.site])
    if current.returncode != 0:
        sys.exit(current.returncode)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == '__main__':
    main()
