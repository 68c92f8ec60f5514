"""What the page's browser test and its measurements share: the build folder served on
127.0.0.1, and headless Chromium driven through chromium-driver."""
import functools
import gzip
import http.server
import os
import threading
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


class Site:
    """A folder served on 127.0.0.1, on a port of its own, until stop(). The files named in
    `missing` answer 404, as on a server they were not copied to. Nothing is kept in the
    browser's cache: every load is a new visitor's."""

    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                              **{'.wasm': 'application/wasm', '.js': 'text/javascript'})

        def do_GET(self):
            if self.path.split('?')[0].lstrip('/') in self.server.missing:
                self.send_error(404)
                return
            super().do_GET()

        def do_HEAD(self):
            if self.path.split('?')[0].lstrip('/') in self.server.missing:
                self.send_error(404)
                return
            super().do_HEAD()

        def end_headers(self):
            self.send_header('Cache-Control', 'no-store')
            super().end_headers()

        def log_message(self, *args):
            pass

    def __init__(self, folder):
        self.folder = folder
        handler = functools.partial(Site.Handler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        self.server.missing = set()
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def missing(self):
        return self.server.missing

    @missing.setter
    def missing(self, files):
        self.server.missing = set(files)

    def url(self, query=''):
        return 'http://127.0.0.1:%d/index.html%s' % (self.server.server_address[1],
                                                     '?' + query if query else '')

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


# A phone held upright, for Chromium's mobile emulation: its screen in CSS pixels, touch.
PHONE = {'deviceMetrics': {'width': 390, 'height': 844, 'pixelRatio': 3, 'touch': True},
         'userAgent': 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, '
                      'like Gecko) Chrome/156.0.0.0 Mobile Safari/537.36'}


def headless_chromium(chromium, chromedriver, gesture_needed=False, phone=False):
    """Headless Chromium. By default it lets the page start its sound without a gesture; with
    `gesture_needed` it keeps a browser's usual rule (sound only after the visitor's click or
    key). `phone`: the emulated phone above. --no-sandbox only as root (as CI runs), where
    Chromium's sandbox cannot start."""
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    arguments = ['--headless=new', '--disable-dev-shm-usage', '--mute-audio',
                 '--window-size=1024,800']
    arguments.append('--autoplay-policy=' + ('document-user-activation-required' if gesture_needed
                                             else 'no-user-gesture-required'))
    if os.geteuid() == 0:
        arguments.append('--no-sandbox')
    for argument in arguments:
        options.add_argument(argument)
    if phone:
        options.add_experimental_option('mobileEmulation', PHONE)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    driver = webdriver.Chrome(service=Service(chromedriver), options=options)
    driver.set_script_timeout(60)
    return driver


def page_files(driver, folder):
    """Every file the page in `driver` has loaded from `folder` (the page itself, what the
    browser lists as its resources, and the icon, which the browser fetches for itself and lists
    only at times), as (name, bytes, gzip -9 bytes)."""
    urls = driver.execute_script(
        'return performance.getEntriesByType("resource").map((e) => e.name)'
        '.concat([document.querySelector("link[rel=icon]").href])')
    names = ['index.html'] + sorted({urllib.parse.urlparse(u).path.lstrip('/') for u in urls})
    files = []
    for name in names:
        with open(os.path.join(folder, name), 'rb') as f:
            data = f.read()
        files.append((name, len(data), len(gzip.compress(data, 9))))
    return files
