#!/usr/bin/python3
"""Measures the page (scripts/build-web.sh's folder) against its targets:
- everything the page loads (as the browser lists it), gzip-compressed, at most 300 KB;
- the first frame on the canvas within 1 s of the click on the start screen (headless Chromium,
  nothing cached);
- at pace=fast, a 62 s run in under 10 s of wall time;
and, with sound on, the audio queue's depth and gaps over SECONDS of real time, on the
AudioWorklet and on the fallback ScriptProcessor (audio=script); the main thread's work while
the picture shows and after the end.

    bench/web_page.py [--site build-web] [--loads 5] [--seconds 20]

Figures to read, not pass/fail gates: a shared machine's timing varies.
"""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))
from selenium.webdriver.common.by import By  # noqa: E402
from web_support import Site, headless_chromium, page_files  # noqa: E402

SIZE_TARGET = 300 * 1024


def wait_for(driver, condition, seconds):
    deadline = time.monotonic() + seconds
    status = None
    while time.monotonic() < deadline:
        status = driver.execute_script('return window.zorbitex && window.zorbitex.status()')
        if status and condition(status):
            return status
        time.sleep(0.02)
    raise RuntimeError('timed out; status %s' % status)


def click_start(driver, site):
    """Opens the page afresh and clicks its start screen once it shows."""
    driver.get('about:blank')
    driver.get(site.url())
    deadline = time.monotonic() + 10
    while not driver.execute_script('return !document.getElementById("start").hidden'):
        if time.monotonic() > deadline:
            raise RuntimeError('no start screen')
        time.sleep(0.02)
    driver.find_element(By.ID, 'start').click()


def busy_share(driver, seconds):
    """The share of the wall time the page's main thread spends on tasks and on scripts."""
    driver.execute_cdp_cmd('Performance.enable', {})
    metrics = lambda: {m['name']: m['value'] for m in
                       driver.execute_cdp_cmd('Performance.getMetrics', {})['metrics']}
    before, started = metrics(), time.monotonic()
    time.sleep(seconds)
    after, elapsed = metrics(), time.monotonic() - started
    return tuple(100 * (after[k] - before[k]) / elapsed for k in ('TaskDuration', 'ScriptDuration'))


def page_size(driver, site):
    """Every file the page loaded up to its first frames, as (name, bytes, gzip bytes)."""
    click_start(driver, site)
    wait_for(driver, lambda s: s['drawn'] > 10, 10)
    time.sleep(0.5)
    return page_files(driver, site.folder)


def sound(driver, site, query, seconds):
    driver.get('about:blank')
    driver.get(site.url('autostart=1&keys=2500:1,4000:0,5500:3' + query))
    wait_for(driver, lambda s: s['virtual_ms'] > 7000, 20)
    start = driver.execute_script('return window.zorbitex.status()')
    before = driver.execute_script('return window.zorbitex.audioStats()')
    started = time.monotonic()
    task, script = busy_share(driver, seconds)
    end = driver.execute_script('return window.zorbitex.status()')
    stats = driver.execute_script('return window.zorbitex.audioStats()')
    present = driver.execute_script('return window.zorbitex.presentStats()')
    rate = (end['frames'] - start['frames']) / (time.monotonic() - started)
    print('sound on, %d s of music: %.1f frames/s; %s output at %d Hz, card %.0f Hz; '
          '%d gaps (%d late buffers); queue min %.1f, mean %.1f, max %.1f ms (target now %d ms, '
          'of which a %.1f ms buffer); the browser adds %.0f ms (base latency), the output '
          'device %.0f ms' % (
              seconds, rate, stats['kind'], stats['context_rate'], stats['card_rate'],
              stats['underruns'] - before['underruns'], stats['late_blocks'],
              stats['queue_min_ms'], stats['queue_mean_ms'], stats['queue_max_ms'],
              stats['queue_target_ms'], stats['block_ms'], stats['base_latency_ms'],
              stats['output_latency_ms']))
    print("  the page's main thread busy %.1f%% of the time (tasks; scripts %.1f%%); presenter: "
          "%d refreshes, %d frames: %d shown once, %d more than once, %d dropped; the picture "
          "%.1f ms from the sound heard (mean)" % (
              task, script, present['refreshes'], present['frames'], present['shown_once'],
              present['shown_more'], present['dropped'], present['av_offset_ms']))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument('--site', default=os.path.join(root, 'build-web'))
    parser.add_argument('--loads', type=int, default=5)
    parser.add_argument('--seconds', type=int, default=20)
    parser.add_argument('--chromium', default='/usr/bin/chromium')
    parser.add_argument('--chromedriver', default='/usr/bin/chromedriver')
    args = parser.parse_args()

    site = Site(args.site)
    driver = headless_chromium(args.chromium, args.chromedriver)
    try:
        files = page_size(driver, site)
        for name, raw, packed in files:
            print('  %-20s %9d bytes, %8d gzip' % (name, raw, packed))
        total = sum(packed for _, _, packed in files)
        print('page: %d files, %d bytes, %d gzip (target <= %d): %s' % (
            len(files), sum(raw for _, raw, _ in files), total, SIZE_TARGET,
            'ok' if total <= SIZE_TARGET else 'MISSED'))

        clicks, loads = [], []
        for _ in range(args.loads):
            click_start(driver, site)
            status = wait_for(driver, lambda s: s['run_first_frame_ms'] is not None, 10)
            clicks.append(status['run_first_frame_ms'])
            driver.get('about:blank')
            driver.get(site.url('autostart=1'))
            status = wait_for(driver, lambda s: s['first_frame_ms'] is not None, 10)
            loads.append(status['first_frame_ms'])
        print('first frame on the canvas, ms after the click on the start screen: median %.0f, '
              'max %.0f of %d loads (target < 1000): %s; with autostart=1, after the '
              'navigation began: median %.0f, max %.0f' % (
                  statistics.median(clicks), max(clicks), len(clicks),
                  'ok' if max(clicks) < 1000 else 'MISSED', statistics.median(loads),
                  max(loads)))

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

        sound(driver, site, '', args.seconds)
        sound(driver, site, '&audio=script', args.seconds)

        driver.get('about:blank')
        driver.get(site.url('autostart=1&sb=none&keys=2500:2,4000:esc'))
        wait_for(driver, lambda s: s['ended'], 20)
        time.sleep(0.5)
        print("after the end: the page's main thread busy %.2f%% of the time (scripts %.2f%%)" %
              busy_share(driver, 5))
    finally:
        driver.quit()
        site.stop()


if __name__ == '__main__':
    main()
