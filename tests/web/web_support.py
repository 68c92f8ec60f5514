"""What the page's browser test and its measurements share: the build folder served on
127.0.0.1, and headless Chromium driven through chromium-driver."""
import functools
import http.server
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


class Site:
    """A folder served on 127.0.0.1, on a port of its own, until stop()."""

    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                              **{'.wasm': 'application/wasm', '.js': 'text/javascript'})

        def log_message(self, *args):
            pass

    def __init__(self, folder):
        handler = functools.partial(Site.Handler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, query=''):
        return 'http://127.0.0.1:%d/index.html%s' % (self.server.server_address[1],
                                                     '?' + query if query else '')

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def headless_chromium(chromium, chromedriver):
    """Headless Chromium that lets the page start its sound without a gesture. --no-sandbox:
    CI runs as root, where Chromium's sandbox cannot start."""
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ['--headless=new', '--no-sandbox', '--disable-dev-shm-usage',
                     '--autoplay-policy=no-user-gesture-required', '--mute-audio',
                     '--window-size=1024,800']:
        options.add_argument(argument)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    driver = webdriver.Chrome(service=Service(chromedriver), options=options)
    driver.set_script_timeout(60)
    return driver
