#!/usr/bin/python3
"""The page in a real browser: headless Chromium through chromium-driver (Selenium), against a
local server on 127.0.0.1 that stops with the test.

    tests/web/browser_test.py [--site build-web] [--native build/zorbitex]
        [--start-screen FILE.png] [-v] [Test.name ...]

The page must load with no console error; at pace=fast its captures must equal the native
headless host's --screenshot PNGs index for index and palette for palette; with autostart=1 and
sound on, the audio context must run and frames advance at about 70 a second, on the worklet and
on the fallback output; the start screen, keys, the on-screen keys of an emulated phone, power,
the end and "play again", fullscreen, embedding, sharing, parameters good, bad and foreign, and
a page deployed incompletely are checked as a visitor meets them. The figures it measures (first
frame, fast-run wall time, audio queue) are printed; --start-screen saves a screenshot of the
start screen. Exits 77 (skipped) when the page's build, the native host or the browser tools
are missing, or the page was built from other sources than these.
"""
import argparse
import os
import subprocess
import sys
import time
import unittest

try:
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from web_support import page_files
    import browser_case
    from browser_case import BrowserCase
except ImportError:
    print('browser_test: python3-selenium is missing (scripts/install-deps.sh web)',
          file=sys.stderr)
    sys.exit(77)

from native_outputs import native_screenshots, native_wav, read_indexed_png  # noqa: E402

ARGS = None
# The key timeline of a whole run with sound: Sound Blaster, detect the card, 14000 Hz; Escape
# at 60 s; the closing screen from about 60.5 s.
SOUND_RUN_KEYS = '2500:1,4000:0,5500:3,60000:esc'


class PageTest(BrowserCase):
    """A desktop browser that lets the page start its sound at once."""

    def assert_captures_equal_native(self, query, times, keys, native_extra=()):
        self.open('pace=fast&autostart=1&keys=%s&screenshot=%s%s' % (
            keys, ','.join(str(ms) for ms in times), query))
        status = self.wait_for(lambda s: s['ended'] and not s['running'], 60,
                               'the fast run did not end')
        wall = status['run_wall_ms'] / 1000
        captures = self.driver.execute_script('return window.zorbitex.captures()')
        expected = native_screenshots(ARGS.native, times, keys, native_extra)
        self.assertEqual(sorted(captures), sorted(str(ms) for ms in times))
        for ms in times:
            width, height, palette, pixels = expected[ms]
            got = captures[str(ms)]
            self.assertEqual((got['width'], got['height']), (width, height), 'at %d ms' % ms)
            self.assertEqual(got['palette'], palette, 'palette at %d ms' % ms)
            self.assertTrue(bytes(got['pixels']) == pixels, 'pixels at %d ms' % ms)
        return status, wall

    def main_thread_busy(self, seconds):
        """The share of `seconds` of wall time the page's main thread spent on tasks."""
        self.driver.execute_cdp_cmd('Performance.enable', {})
        metric = lambda: {m['name']: m['value'] for m in self.driver.execute_cdp_cmd(
            'Performance.getMetrics', {})['metrics']}['TaskDuration']
        before, start = metric(), time.monotonic()
        time.sleep(seconds)
        return (metric() - before) / (time.monotonic() - start)

    def test_start_screen_says_what_it_is_over_the_machines_own_frame(self):
        self.open()
        self.assertTrue(self.shown('start'))
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, '#start .title').text,
                         "ZORBITEX'92")
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, '#start .go').text,
                         'Click or press a key to start – with sound')
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, '#start .keys').text,
                         'Keys: 1–7 and 0 answer the setup dialogue, Esc ends')
        # The still is the machine's frame at the poster's moment, as the native host takes it.
        self.assertTrue(self.shown('poster'))
        self.assertEqual(self.driver.execute_script(
            'const p = document.getElementById("poster"); return [p.complete, p.naturalWidth]'),
            [True, 320])
        _, _, palette, pixels = read_indexed_png(os.path.join(ARGS.site, 'poster.png'))
        _, _, native_palette, native_pixels = native_screenshots(ARGS.native, [12000], '2500:2,12500:esc')[12000]
        self.assertEqual(palette, native_palette)
        self.assertTrue(pixels == native_pixels, 'the poster is not the machine\'s frame')
        poster = self.rect('#poster')
        self.assertAlmostEqual(poster['width'] / poster['height'], 4 / 3, delta=0.01)
        # What a link preview and the browser's tab show.
        head = self.driver.execute_script('''
            const meta = (key) => { const m = document.querySelector(
                'meta[name="' + key + '"], meta[property="' + key + '"]');
                return m ? m.content : null; };
            return {lang: document.documentElement.lang, icon:
                document.querySelector('link[rel="icon"]').getAttribute('href'),
                description: meta('description'), theme: meta('theme-color'),
                image: meta('og:image'), title: meta('og:title'), card: meta('twitter:card'),
                twitter_image: meta('twitter:image')};''')
        self.assertEqual(head['lang'], 'en')
        self.assertEqual((head['image'], head['twitter_image'], head['icon']),
                         ('social.png', 'social.png', 'favicon.png'))
        self.assertEqual(head['card'], 'summary_large_image')
        self.assertGreater(len(head['description']), 50)
        self.assertTrue(head['theme'] and head['title'])
        self.assertEqual(read_indexed_png(os.path.join(ARGS.site, 'social.png'))[:2], (1200, 630))
        self.assertEqual(read_indexed_png(os.path.join(ARGS.site, 'favicon.png'))[:2], (64, 64))
        if ARGS.start_screen:
            self.driver.save_screenshot(ARGS.start_screen)
        time.sleep(0.3)
        status = self.status()
        self.assertFalse(status['running'])
        self.assertEqual((status['frames'], status['audio']), (0, 'none'))
        # The click powers the machine on and starts the sound; the first frame within 1 s.
        self.driver.find_element(By.ID, 'start').click()
        status = self.wait_for(lambda s: s['frames'] > 10 and s['drawn'] > 0, 10,
                               'no frames after the click')
        self.assertLess(status['run_first_frame_ms'], 1000)
        self.assertFalse(self.shown('start'))
        self.assertFalse(self.shown('poster'))
        self.wait_for(lambda s: s['audio'] == 'running', 5, 'the audio context did not run')
        # Everything it loaded, the poster and the sound's worklet included, within 300 KB.
        files = dict((name, packed) for name, _, packed in page_files(self.driver, ARGS.site))
        for name in ['poster.png', 'favicon.png', 'zorbitex.wasm', 'audio-output.js']:
            self.assertIn(name, files)
        self.assertLessEqual(sum(files.values()), 300 * 1024, files)
        print('\n  first frame %.0f ms after the click; the page %d bytes gzip' % (
            status['run_first_frame_ms'], sum(files.values())), file=sys.stderr)

    def test_a_key_at_the_start_screen_starts_but_escape_and_function_keys_do_not(self):
        self.open()
        for key in [Keys.ESCAPE, Keys.F2]:
            self.press(key)
        time.sleep(0.3)
        self.assertFalse(self.status()['running'])
        self.assertTrue(self.shown('start'))
        self.press('a')
        self.wait_for(lambda s: s['running'] and s['drawn'] > 0, 5, 'the key did not start it')
        self.assertFalse(self.shown('start'))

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

    def test_a_fast_run_ends_at_the_time_limit_whatever_it_asks_for_and_shows_its_progress(self):
        # A screenshot 11.6 days in: the run ends at the headless limit, 600 s.
        self.open('pace=fast&autostart=1&keys=2500:2&screenshot=1000000000')
        seen = False
        deadline = time.monotonic() + 60
        while not self.status()['ended'] and time.monotonic() < deadline:
            seen = seen or (self.shown('progress') and
                            self.text('progress').endswith('of 600 s of the machine\'s time'))
            time.sleep(0.05)
        status = self.wait_for(lambda s: s['ended'] and not s['running'], 1, 'no end')
        self.assertTrue(seen, 'no progress shown')
        self.assertFalse(self.shown('progress'))
        self.assertEqual(status['time_limit_ms'], 600000)
        self.assertEqual(status['exit_status'], 4)  # powered off at the limit
        self.assertAlmostEqual(status['virtual_ms'], 600000, delta=20)
        self.assertEqual(self.driver.execute_script('return window.zorbitex.captures()'), {})
        wall = status['run_wall_ms'] / 1000
        # max-time says otherwise.
        self.open('pace=fast&autostart=1&keys=2500:2&screenshot=1000000000&max-time=20000')
        status = self.wait_for(lambda s: s['ended'] and not s['running'], 30, 'no end')
        self.assertAlmostEqual(status['virtual_ms'], 20000, delta=20)
        print('\n  pace=fast to the limit: 600 s of the picture in %.1f s of wall time' % wall,
              file=sys.stderr)

    def test_real_time_with_sound_runs_the_audio_context_at_about_70_frames_a_second(self):
        self.open('autostart=1&keys=' + SOUND_RUN_KEYS)
        first = self.wait_for(lambda s: s['virtual_ms'] > 7000, 15, 'the music never started')
        self.assertEqual(first['audio'], 'running')
        self.assertFalse(self.shown('sound-prompt'))
        start_frames, start = first['frames'], time.monotonic()
        time.sleep(3)
        status = self.status()
        rate = (status['frames'] - start_frames) / (time.monotonic() - start)
        self.assertGreater(rate, 55)
        self.assertLess(rate, 85)
        stats = self.driver.execute_script('return window.zorbitex.audioStats()')
        self.assertEqual((stats['state'], stats['kind']), ('running', 'audio-worklet'))
        self.assertAlmostEqual(stats['card_rate'], 1e6 / 71, delta=1)  # 14000 Hz asked
        print('\n  real time: %.1f frames/s; first frame at %.0f ms; audio %s' % (
            rate, status['first_frame_ms'], stats), file=sys.stderr)

    def test_the_fallback_audio_output_plays_20_s_without_a_gap(self):
        # The ScriptProcessor, as on a page served without a secure context.
        self.open('autostart=1&audio=script&keys=2500:1,4000:0,5500:6')
        first = self.wait_for(lambda s: s['virtual_ms'] > 7000, 15, 'the music never started')
        before = self.driver.execute_script('return window.zorbitex.audioStats()')
        self.assertEqual(before['kind'], 'script-processor')
        self.assertGreater(before['queue_target_ms'], before['block_ms'])
        start = time.monotonic()
        time.sleep(20)
        status = self.status()
        stats = self.driver.execute_script('return window.zorbitex.audioStats()')
        rate = (status['frames'] - first['frames']) / (time.monotonic() - start)
        self.assertEqual(stats['underruns'] - before['underruns'], 0, stats)
        self.assertGreater(rate, 60)
        self.assertLess(rate, 80)
        self.assertAlmostEqual(stats['card_rate'], 1e6 / 43, delta=1)  # 23000 Hz asked
        print('\n  ScriptProcessor, 20 s: %.1f frames/s; audio %s' % (rate, stats),
              file=sys.stderr)

    def test_the_sound_the_page_gets_is_the_native_hosts_wav_sample_for_sample(self):
        keys = '2500:1,4000:0,5500:3'
        count = 3 * 14085  # three seconds of the music at 14000 Hz asked for
        self.open('autostart=1&keys=' + keys)
        self.driver.execute_script('window.zorbitex.recordSound(arguments[0])', count)
        self.wait_for(lambda s: s['virtual_ms'] > 10000, 20, 'the music never played')
        sound = self.driver.execute_script('return window.zorbitex.recordedSound()')
        wav = native_wav(ARGS.native, keys, 10000)
        self.assertEqual(sound['periods'], [71])  # 1,000,000 / (256 - time constant 185)
        self.assertEqual(len(sound['samples']), count)
        self.assertTrue(bytes(sound['samples']) == wav[:count], 'the stream differs')
        self.assertGreater(len(set(sound['samples'])), 16)  # music, not silence

    def test_after_the_end_the_machine_and_its_sound_stop_until_play_again(self):
        self.open('autostart=1&keys=2500:1,4000:0,5500:3,8000:esc')
        self.wait_for(lambda s: s['audio'] == 'running' and s['virtual_ms'] > 7000, 15,
                      'the music never started')
        status = self.wait_for(lambda s: s['ended'] and not s['running'], 10, 'no end')
        self.assertEqual(status['exit_status'], 0)
        self.assertEqual(status['screen'], [720, 400])  # the closing screen on show
        self.wait_for(lambda s: s['audio'] == 'suspended', 2, 'the sound still runs')
        self.assertTrue(self.shown('again'))
        self.assertEqual(self.text('again'), 'Play again')
        time.sleep(0.3)  # the closing screen's last refresh
        status = self.status()
        busy = self.main_thread_busy(2)
        later = self.status()
        self.assertEqual((later['virtual_ms'], later['frames'], later['drawn']),
                         (status['virtual_ms'], status['frames'], status['drawn']))
        self.assertLess(busy, 0.02, 'the page keeps working after the end')
        self.driver.find_element(By.ID, 'again').click()
        self.wait_for(lambda s: s['running'] and s['virtual_ms'] < 2000 and s['drawn'] >
                      later['drawn'], 5, 'play again did not power on')
        self.assertFalse(self.shown('again'))
        self.wait_for(lambda s: s['audio'] == 'running', 5, 'the sound did not come back')
        print('\n  after the end: main thread busy %.2f%%' % (100 * busy), file=sys.stderr)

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

    def test_fullscreen_shows_the_picture_alone_with_the_controls_back_on_a_pointer_move(self):
        self.open('pace=fast&autostart=1&keys=2500:2&screenshot=5000')
        self.wait_for(lambda s: s['screen'] == [320, 200] and s['drawn'] > 0, 10, 'no picture')
        time.sleep(0.2)
        box = self.driver.execute_script('''
            const c = document.getElementById('screen'), r = c.getBoundingClientRect();
            return [c.width, c.height, r.width, r.height];''')
        self.assertEqual(box[0] % 320, 0)
        self.assertEqual(box[1] % 200, 0)
        self.assertAlmostEqual(box[2] / box[3], 4 / 3, delta=0.01)
        button = self.driver.find_element(By.ID, 'fullscreen')
        self.assertEqual(button.text, 'Fullscreen')
        button.click()
        # The label follows the browser's fullscreenchange event, which comes after the click.
        self.wait_for(lambda s: button.text == 'Exit fullscreen', 5, 'no "Exit fullscreen"')
        self.assertEqual(self.driver.execute_script(
            'return document.fullscreenElement && document.fullscreenElement.id'), 'machine')
        # The picture fills the screen at 4:3; the controls go when the pointer rests.
        screen = self.rect('#screen-box')
        size = self.driver.execute_script('return [innerWidth, innerHeight]')
        self.assertAlmostEqual(screen['width'], min(size[0], size[1] * 4 / 3), delta=1)
        time.sleep(3)
        self.assertEqual(self.driver.execute_script(
            'return getComputedStyle(document.getElementById("bar")).opacity'), '0')
        ActionChains(self.driver).move_by_offset(5, 5).perform()
        time.sleep(0.5)
        self.assertEqual(self.driver.execute_script(
            'return getComputedStyle(document.getElementById("bar")).opacity'), '1')
        button.click()
        self.wait_for(lambda s: button.text == 'Fullscreen', 5, 'no "Fullscreen" after leaving')
        self.assertIsNone(self.driver.execute_script('return document.fullscreenElement'))

    def test_bad_values_of_known_parameters_are_refused_and_shown_as_text(self):
        cases = [
            ('keys=<img src=x onerror="window.hit=1">', 'keys'),
            ('pace=fast&pace=real', 'pace'),
            ('screenshot=1,,2', 'screenshot'),
            ('sb=220,4', 'sb'),
            ('embed=yes', 'embed'),
            # A NUL does not cut a value short: the rest of it is not dropped unseen.
            ('pace=fast&autostart=1&keys=2500:2%00junk,3000:esc', 'keys'),
            ('pace=fast&autostart=1&screenshot=5000%00,-1,xyz', 'screenshot'),
            ('autostart=1&keys=2500:2%0A', 'keys'),
        ]
        for query, name in cases:
            self.open(query)
            status = self.status()
            self.assertIn(' %s: ' % name, status['error'] or '', query)
            self.assertFalse(status['running'], query)
            self.assertEqual(status['frames'], 0, query)
            self.assertFalse(self.shown('start'), query)
            message = self.driver.find_element(By.ID, 'message')
            self.assertTrue(message.is_displayed(), query)
            self.assertEqual(message.find_elements(By.XPATH, './*'), [], query)
            self.assertIsNone(self.driver.execute_script('return window.hit'), query)
            # Power says so: it can do nothing.
            self.assertFalse(self.driver.find_element(By.ID, 'power').is_enabled(), query)

    def test_parameters_the_page_does_not_know_are_ignored_and_listed_once(self):
        self.open('fbclid=IwAR0abc&pace=fast&autostart=1&utm_source=mail&keys=2500:2,5000:esc'
                  '&dir=/etc')
        status = self.wait_for(lambda s: s['ended'] and not s['running'], 30, 'no run to the end')
        self.assertEqual(status['exit_status'], 0)
        lines = [e['message'] for e in self.console() if 'parameters ignored' in e['message']]
        self.assertEqual(len(lines), 1, lines)
        for name in ['fbclid', 'utm_source', 'dir']:
            self.assertIn(name, lines[0])
        self.assertNotIn('pace', lines[0])

    def test_the_share_link_holds_only_the_known_parameters(self):
        self.open('utm_source=mail&keys=2500:2,6000:esc:300&fbclid=x&sb=none&time-of-day='
                  '23:59:58')
        base = self.site.url()
        expected = base + '?keys=2500:2,6000:esc:300&sb=none&time-of-day=23:59:58'
        self.assertEqual(self.driver.execute_script('return window.zorbitex.shareLink()'),
                         expected)
        self.driver.execute_cdp_cmd('Browser.grantPermissions', {
            'permissions': ['clipboardReadWrite', 'clipboardSanitizedWrite']})
        self.driver.find_element(By.ID, 'share').click()
        self.assertEqual(self.driver.execute_async_script(
            'navigator.clipboard.readText().then(arguments[0], (e) => arguments[0]("" + e))'),
            expected)
        self.assertEqual(self.text('share'), 'Link copied')
        # Where the clipboard is refused, the link shows, selected, to copy by hand.
        self.driver.execute_cdp_cmd('Browser.setPermission', {
            'permission': {'name': 'clipboard-write'}, 'setting': 'denied'})
        self.driver.find_element(By.ID, 'share').click()
        self.assertTrue(self.shown('share-box'))
        self.assertEqual(self.driver.execute_script(
            'const f = document.getElementById("share-link");'
            'return [f.value, f.selectionStart, f.selectionEnd]'),
            [expected, 0, len(expected)])
        # The link gives the same settings again.
        self.driver.get(expected)
        self.wait_for(lambda s: self.shown('start'), 10, 'the shared link did not open')
        self.open()
        self.assertEqual(self.driver.execute_script('return window.zorbitex.shareLink()'), base)

    def test_embedded_the_picture_fills_the_frame_at_4_to_3_with_one_small_button(self):
        self.driver.set_window_size(700, 700)
        try:
            self.open('embed=1')
            self.assertFalse(self.shown('bar'))
            self.assertTrue(self.shown('start'))
            size = self.driver.execute_script('return [innerWidth, innerHeight]')
            screen = self.rect('#screen-box')
            self.assertAlmostEqual(screen['width'], min(size[0], size[1] * 4 / 3), delta=1)
            self.assertAlmostEqual(screen['width'] / screen['height'], 4 / 3, delta=0.01)
            self.assertAlmostEqual(screen['top'], (size[1] - screen['height']) / 2, delta=1)
            self.assertTrue(self.shown('corner'))
            corner = self.rect('#corner')
            self.assertGreaterEqual(min(corner['width'], corner['height']), 44)
            self.assertLess(corner['width'] * corner['height'],
                            screen['width'] * screen['height'] / 50)
            self.driver.find_element(By.ID, 'start').click()
            self.wait_for(lambda s: s['running'] and s['drawn'] > 0, 5, 'no start')
            self.driver.find_element(By.ID, 'corner').click()
            self.assertEqual(self.driver.execute_script(
                'return document.fullscreenElement && document.fullscreenElement.id'), 'machine')
            self.driver.execute_script('document.exitFullscreen()')
        finally:
            self.driver.set_window_size(1024, 800)

    def test_keys_help_mute_and_volume(self):
        self.open('autostart=1&keys=2500:1,4000:0,5500:3')
        help_button = self.driver.find_element(By.ID, 'help-button')
        help_button.click()
        self.assertTrue(self.shown('help'))
        text = self.text('help')
        for answer in ['1 Sound Blaster, 2 none', '0 detects the card', '23000 Hz',
                       'ends the intro']:
            self.assertIn(answer, text)
        help_button.click()
        self.assertFalse(self.shown('help'))
        # The volume is the page's, after the card's stream, and kept for the next visit.
        self.driver.find_element(By.ID, 'mute').click()
        stats = self.driver.execute_script('return window.zorbitex.audioStats()')
        self.assertTrue(stats['muted'])
        self.assertEqual(self.text('mute'), 'Unmute')
        self.driver.execute_script('''const v = document.getElementById('volume');
            v.value = '40'; v.dispatchEvent(new Event('input'));''')
        stats = self.driver.execute_script('return window.zorbitex.audioStats()')
        self.assertEqual((stats['muted'], stats['volume']), (False, 0.4))
        self.open()
        self.assertEqual(self.driver.find_element(By.ID, 'volume').get_attribute('value'), '40')
        self.driver.execute_script('localStorage.clear()')

    def test_deployment_mistakes_are_said_in_a_plain_sentence_without_an_uncaught_error(self):
        cases = [
            ({'zorbitex.ned'}, 'zorbitex.ned is missing next to the page'),
            ({'zorbitex.wasm'}, 'zorbitex.wasm is missing next to the page'),
            ({'zorbitex.js'}, 'zorbitex.js is missing next to the page'),
            ({'page-audio.js'}, 'The page\'s scripts did not load'),
        ]
        for missing, sentence in cases:
            self.site.missing = missing
            self.driver.get(self.site.url())
            deadline = time.monotonic() + 10
            while not self.shown('message') and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertTrue(self.text('message').startswith(sentence), self.text('message'))
            self.assertFalse(self.shown('start'))
            time.sleep(0.3)
            # The browser reports the missing file itself; nothing else goes wrong.
            errors = [e['message'] for e in self.console() if e['level'] == 'SEVERE' and not (
                e['source'] == 'network' and '404' in e['message'])]
            self.assertEqual(errors, [], missing)
        self.site.missing = set()
        self.driver.get('file://' + os.path.abspath(os.path.join(ARGS.site, 'index.html')))
        time.sleep(0.5)
        self.assertIn('serve its folder over HTTP', self.text('message'))
        self.assertTrue(self.shown('poster'))


class GestureTest(BrowserCase):
    """A browser that starts sound only after a gesture of the visitor's, as browsers do."""
    browser = {'gesture_needed': True}

    def test_autostart_with_sound_asks_for_a_gesture_until_the_sound_runs(self):
        self.open('autostart=1&keys=2500:1,4000:0,5500:3')
        status = self.wait_for(lambda s: self.shown('sound-prompt'), 3, 'no prompt for sound')
        self.assertEqual(status['audio'], 'suspended')
        self.assertEqual(self.text('sound-prompt'), 'Click or press a key for sound')
        # The picture runs meanwhile, paced by the wall clock.
        self.wait_for(lambda s: s['virtual_ms'] > 1500 and s['drawn'] > 0, 5, 'no picture')
        self.assertTrue(self.shown('sound-prompt'))
        self.driver.find_element(By.ID, 'sound-prompt').click()
        self.wait_for(lambda s: s['audio'] == 'running', 3, 'the click did not start the sound')
        self.assertFalse(self.shown('sound-prompt'))
        # Without a card there is no sound to wait for.
        self.open('autostart=1&sb=none')
        self.wait_for(lambda s: s['drawn'] > 0, 5, 'no picture')
        time.sleep(0.5)
        self.assertFalse(self.shown('sound-prompt'))


class PhoneTest(BrowserCase):
    """An emulated phone held upright: touch, a small screen."""
    browser = {'phone': True}

    def test_a_phone_gets_tap_texts_touch_keys_of_44_pixels_and_legible_text(self):
        self.open()
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, '#start .go').text,
                         'Tap to start – with sound')
        width = self.driver.execute_script('return innerWidth')
        self.assertLessEqual(self.driver.execute_script(
            'return document.documentElement.scrollWidth'), width)
        row = self.driver.find_element(By.ID, 'touch-keys')
        self.assertTrue(row.is_displayed())
        labels = [b.text for b in row.find_elements(By.TAG_NAME, 'button')]
        self.assertEqual(labels, ['1', '2', '3', '4', '5', '6', '7', '0', 'Esc'])
        buttons = self.driver.execute_script('''return Array.from(document.querySelectorAll(
            '#bar button')).filter((b) => b.offsetParent).map((b) => {
            const r = b.getBoundingClientRect();
            return [b.textContent, r.width, r.height, r.left, r.right]; });''')
        for label, w, h, left, right in buttons:
            self.assertGreaterEqual(min(w, h), 44, label)
            self.assertGreaterEqual(left, 0, label)
            self.assertLessEqual(right, width, label)
        sizes = self.driver.execute_script('''return Array.from(document.querySelectorAll(
            '#start span, #bar button')).map((e) => parseFloat(getComputedStyle(e).fontSize));''')
        self.assertGreaterEqual(min(sizes), 14)

    def test_touch_keys_answer_the_dialogue_and_a_quick_tap_counts(self):
        self.open('autostart=1&sb=none')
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


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument('--site', default=os.path.join(root, 'build-web'))
    parser.add_argument('--native', default=os.path.join(root, 'build', 'zorbitex'))
    parser.add_argument('--chromium', default='/usr/bin/chromium')
    parser.add_argument('--chromedriver', default='/usr/bin/chromedriver')
    parser.add_argument('--start-screen', help='save a screenshot of the start screen here')
    ARGS, rest = parser.parse_known_args()
    browser_case.OPTIONS = ARGS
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
