#!/usr/bin/python3
"""Measures the page (scripts/build-web.sh's folder) against its targets:
- everything the page loads, gzip-compressed, at most 1.5 MB;
- the first frame on the canvas within 1 s of the page's load (headless Chromium, autostart=1);
- at pace=fast, a 62 s run in under 10 s of wall time;
and, with sound on, the audio queue's depth and underruns over RUN seconds of real time.

    bench/web_page.py [--site build-web] [--loads 5] [--seconds 20]

Figures to read, not pass/fail gates: a shared machine's timing varies.
"""
import argparse
import gzip
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))
from web_support import Site, headless_chromium  # noqa: E402

PAGE_FILES = ['index.html', 'zorbitex-page.js', 'audio-output.js', 'zorbitex.js', 'zorbitex.wasm',
              'zorbitex.ned']
SIZE_TARGET = 1.5 * 1024 * 1024


def wait_for(driver, condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        status = driver.execute_script('return window.zorbitex && window.zorbitex.status()')
        if status and condition(status):
            return status
        time.sleep(0.02)
    raise RuntimeError('timed out; status %s' % status)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument('--site', default=os.path.join(root, 'build-web'))
    parser.add_argument('--loads', type=int, default=5)
    parser.add_argument('--seconds', type=int, default=20)
    parser.add_argument('--chromium', default='/usr/bin/chromium')
    parser.add_argument('--chromedriver', default='/usr/bin/chromedriver')
    args = parser.parse_args()

    total_raw = total_gzip = 0
    for name in PAGE_FILES:
        with open(os.path.join(args.site, name), 'rb') as f:
            data = f.read()
        packed = len(gzip.compress(data, 9))
        total_raw += len(data)
        total_gzip += packed
        print('  %-18s %9d bytes, %8d gzip' % (name, len(data), packed))
    print('page: %d bytes, %d gzip (target <= %d): %s' % (
        total_raw, total_gzip, SIZE_TARGET, 'ok' if total_gzip <= SIZE_TARGET else 'MISSED'))

    site = Site(args.site)
    driver = headless_chromium(args.chromium, args.chromedriver)
    try:
        firsts = []
        for _ in range(args.loads):
            driver.get('about:blank')
            driver.get(site.url('autostart=1'))
            status = wait_for(driver, lambda s: s['first_frame_ms'] is not None, 10)
            firsts.append(status['first_frame_ms'])
        print('first frame on the canvas, ms after the page\'s navigation began: median %.0f, '
              'max %.0f of %d loads (target < 1000): %s' % (
                  statistics.median(firsts), max(firsts), len(firsts),
                  'ok' if statistics.median(firsts) < 1000 else 'MISSED'))

        walls = []
        for _ in range(3):
            driver.get('about:blank')
            driver.get(site.url('pace=fast&autostart=1&keys=2500:1,4000:0,5500:3,60000:esc'
                                '&screenshot=62000'))
            status = wait_for(driver, lambda s: s['run_wall_ms'] is not None, 60)
            walls.append(status['run_wall_ms'])
        print('pace=fast, %.1f s of virtual time: best %.0f ms of wall time of 3 (target < '
              '10000): %s' % (status['virtual_ms'] / 1000, min(walls),
                              'ok' if min(walls) < 10000 else 'MISSED'))

        driver.get('about:blank')
        driver.get(site.url('autostart=1&keys=2500:1,4000:0,5500:3'))
        wait_for(driver, lambda s: s['virtual_ms'] > 7000, 20)
        driver.execute_cdp_cmd('Performance.enable', {})
        busy = lambda: {m['name']: m['value'] for m in
                        driver.execute_cdp_cmd('Performance.getMetrics', {})['metrics']}
        start = driver.execute_script('return window.zorbitex.status()')
        before = busy()
        started = time.monotonic()
        time.sleep(args.seconds)
        after = busy()
        end = driver.execute_script('return window.zorbitex.status()')
        stats = driver.execute_script('return window.zorbitex.audioStats()')
        present = driver.execute_script('return window.zorbitex.presentStats()')
        rate = (end['frames'] - start['frames']) / (time.monotonic() - started)
        print('sound on, %d s of music: %.1f frames/s; %s output at %d Hz, card %.0f Hz; '
              '%d gaps; queue min %.1f, mean %.1f, max %.1f ms (target now %d ms); the browser adds %.0f ms '
              '(base latency), the output device %.0f ms' % (
                  args.seconds, rate, stats['kind'], stats['context_rate'], stats['card_rate'],
                  stats['underruns'], stats['queue_min_ms'], stats['queue_mean_ms'],
                  stats['queue_max_ms'], stats['queue_target_ms'], stats['base_latency_ms'],
                  stats['output_latency_ms']))
        elapsed = time.monotonic() - started
        print("the page's main thread busy %.1f%% of the time (tasks; scripts %.1f%%), picture "
              "and music showing" % (
                  100 * (after['TaskDuration'] - before['TaskDuration']) / elapsed,
                  100 * (after['ScriptDuration'] - before['ScriptDuration']) / elapsed))
        print('presenter: %d refreshes, %d frames: %d shown once, %d more than once, %d dropped; '
              'the picture %.1f ms from the sound heard (mean)' % (
                  present['refreshes'], present['frames'], present['shown_once'],
                  present['shown_more'], present['dropped'], present['av_offset_ms']))
    finally:
        driver.quit()
        site.stop()


if __name__ == '__main__':
    main()
