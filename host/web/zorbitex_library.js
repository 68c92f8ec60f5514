// What the machine calls in the page (imports of the WebAssembly module). The two waits suspend
// the machine with Asyncify; the page wakes it (see zorbitex-page.js, PageClock).
mergeInto(LibraryManager.library, {
  zbx_page_wait: function (virtualMs) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.zorbitexPage.wait(virtualMs, wakeUp);
    });
  },
  zbx_page_yield: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.zorbitexPage.yieldTurn(wakeUp);
    });
  },
  zbx_page_samples: function (samples, count, periodUs) {
    Module.zorbitexPage.samples(HEAPU8.subarray(samples, samples + count), periodUs);
  },
});
