#!/usr/bin/python3
# A headless Chromium for the end-to-end tests, driven through
# chromium-driver with Selenium: one JSON command a line on standard input,
# one answer a line on standard output, "ok HEX" or "fail HEX", HEX the
# UTF-8 of the answer's text. Every wait is bounded by the command's own
# timeout. The page is watched from before its own scripts run: each
# notification it raises and each tone it starts is recorded in
# window.__seen, which the tests read.
#
#   browser.py USER_DATA_DIR [CHROMIUM_ARGUMENT...]
import json
import os
import sys
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

WATCH = r"""
(() => {
  const seen = { notes: [], tones: [] };
  window.__seen = seen;
  const Real = window.Notification;
  if (Real) {
    const Watched = function (title, options) {
      seen.notes.push({ title: String(title), body: String((options && options.body) || "") });
      return new Real(title, options);
    };
    Watched.prototype = Real.prototype;
    Object.defineProperty(Watched, "permission", { get: () => Real.permission });
    Watched.requestPermission = (...a) => Real.requestPermission(...a);
    window.Notification = Watched;
  }
  const start = window.OscillatorNode && OscillatorNode.prototype.start;
  if (start) {
    OscillatorNode.prototype.start = function (...a) {
      seen.tones.push(Math.round(this.frequency.value));
      return start.apply(this, a);
    };
  }
})();
"""


def make_driver(user_data, extra):
    o = webdriver.ChromeOptions()
    o.binary_location = "/usr/bin/chromium"
    for a in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--disable-dev-shm-usage", "--window-size=1000,900", "--autoplay-policy=no-user-gesture-required",
              "--user-data-dir=" + user_data):
        o.add_argument(a)
    if os.geteuid() == 0:
        o.add_argument("--no-sandbox")
    for a in extra:
        o.add_argument(a)
    o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    o.add_experimental_option("prefs", {"profile.default_content_setting_values.notifications": 1})
    d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
    d.set_page_load_timeout(20)
    d.set_script_timeout(20)
    d.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
    return d


def run(d, c):
    op = c["op"]
    timeout = float(c.get("timeout", 10))
    if op == "open":
        d.get(c["url"])
        return d.current_url
    if op == "url":
        return d.current_url
    if op == "fill":
        e = d.find_element(By.CSS_SELECTOR, c["css"])
        e.clear()
        e.send_keys(c["text"])
        return ""
    if op == "click":
        WebDriverWait(d, timeout).until(lambda d: d.find_element(By.CSS_SELECTOR, c["css"]).is_enabled())
        d.find_element(By.CSS_SELECTOR, c["css"]).click()
        return ""
    if op == "type":  # keys to the element that has the focus
        d.switch_to.active_element.send_keys(c["text"])
        return ""
    if op == "eval":
        v = d.execute_script(c["js"])
        return v if isinstance(v, str) else json.dumps(v)
    if op == "wait":  # until the script's result is truthy; the last result
        end = time.monotonic() + timeout
        while True:
            v = d.execute_script(c["js"])
            if v or time.monotonic() >= end:
                if not v:
                    raise TimeoutError("not within %gs: %s (last: %r)" % (timeout, c["js"], v))
                return v if isinstance(v, str) else json.dumps(v)
            time.sleep(0.05)
    if op == "cookies":  # as the browser keeps them, flags and all
        return json.dumps(d.get_cookies(), sort_keys=True)
    if op == "size":  # the window's size, as a phone's screen
        d.set_window_size(int(c["width"]), int(c["height"]))
        return ""
    if op == "shot":  # a screenshot, for a person looking into a failure
        d.save_screenshot(c["file"])
        return c["file"]
    if op == "logs":
        return "\n".join(e.get("message", "") for e in d.get_log("browser"))
    raise ValueError("no such command: " + op)


def main():
    user_data = sys.argv[1]
    d = make_driver(user_data, sys.argv[2:])
    print("ok " + "ready".encode().hex(), flush=True)
    try:
        for line in sys.stdin:
            line = line.strip()
            if not line:
                continue
            c = json.loads(line)
            if c["op"] == "quit":
                break
            try:
                answer = "ok " + str(run(d, c)).encode().hex()
            except (WebDriverException, TimeoutError, ValueError, KeyError) as e:
                answer = "fail " + ("%s: %s" % (type(e).__name__, e)).encode().hex()
            print(answer, flush=True)
    finally:
        d.quit()


if __name__ == "__main__":
    main()
