"""The browser tests' common case: one headless Chromium and one server of the page's folder for
the cases of a class, and what the cases do with the page (open it, read its status, wait, press
keys). OPTIONS is the command line's (set by the test program before the cases run)."""
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from web_support import Site, headless_chromium

OPTIONS = None


class BrowserCase(unittest.TestCase):
    """The cases of a class share one browser and one server of the page's folder."""
    driver = None
    site = None
    browser = {}  # headless_chromium's options for this class

    @classmethod
    def setUpClass(cls):
        cls.site = Site(OPTIONS.site)
        cls.driver = headless_chromium(OPTIONS.chromium, OPTIONS.chromedriver,
                                       **cls.browser)

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.quit()
        if cls.site:
            cls.site.stop()

    def setUp(self):
        self.site.missing = set()
        self.driver.get('about:blank')
        self.driver.get_log('browser')  # what earlier pages said

    def tearDown(self):
        errors = [entry['message'] for entry in self.console() if entry['level'] == 'SEVERE']
        self.assertEqual(errors, [], 'console errors')

    def console(self):
        return self.driver.get_log('browser')

    def open(self, query=''):
        self.driver.get(self.site.url(query))
        self.wait_for(lambda s: s['error'] is not None or s['running'] or s['ended']
                      or self.shown('start'), 10, 'the page never got ready', ready=True)

    def status(self):
        """The page's status, or None while its scripts are still loading."""
        return self.driver.execute_script('return window.zorbitex ? window.zorbitex.status() : null')

    def shown(self, element_id):
        return self.driver.find_element(By.ID, element_id).is_displayed()

    def text(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    def wait_for(self, condition, seconds, what, ready=False):
        deadline = time.monotonic() + seconds
        while True:
            status = self.status()
            if status is not None:
                if (not ready) and status['error']:
                    self.fail('page error: %s' % status['error'])
                if condition(status):
                    return status
            if time.monotonic() > deadline:
                self.fail('%s (status %s)' % (what, status))
            time.sleep(0.05)

    def press(self, key):
        ActionChains(self.driver).key_down(key).pause(0.08).key_up(key).perform()

    def rect(self, selector):
        return self.driver.execute_script(
            'const r = document.querySelector(arguments[0]).getBoundingClientRect();'
            'return {left: r.left, top: r.top, width: r.width, height: r.height};', selector)
