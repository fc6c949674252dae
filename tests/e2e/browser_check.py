#!/usr/bin/env python3
"""Opens the demo's gallery in headless Chromium and checks what a reader sees: every
section shows its heading, every preview image has loaded, and every link points
where the gallery text says.

Chromium is driven over its DevTools pipe (fds 3 and 4, NUL-separated JSON), so no
websocket library is needed. Exits 77 (skipped) when Chromium is not installed.
usage: browser_check.py DEMO_SCRIPT BUILD_DIR
"""
import fcntl
import html
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
SECTION = re.compile(
    r'<hr><section><a href="([^"]*)" target="blank"><h1>(-?\d+)\. (.*?)</a></h1>'
    r'<br><a href="([^"]*)" target="blank"><img src="([^"]*)" style="width:25%"></a></section>',
    re.S)

# Runs in the page once it has loaded: what the reader sees of each section.
READ_PAGE = """
new Promise(resolve => {
  const read = () => Array.from(document.querySelectorAll('section')).map(s => {
    const h = s.querySelector('h1');
    const img = s.querySelector('img');
    const box = h ? h.getBoundingClientRect() : null;
    return {
      heading: h ? h.innerText : null,
      headingShown: !!box && box.height > 0 && box.width > 0,
      headingLinks: h ? Array.from(h.querySelectorAll('a')).map(a => a.getAttribute('href')) : [],
      imageLink: img && img.closest('a') ? img.closest('a').getAttribute('href') : null,
      imageSrc: img ? img.getAttribute('src') : null,
      imageLoaded: !!img && img.complete && img.naturalWidth > 0,
    };
  });
  const done = () => resolve(JSON.stringify(read()));
  if (document.readyState === 'complete') done(); else window.addEventListener('load', done);
})
"""


class Browser:
    """Chromium with its DevTools protocol on a pipe."""

    def __init__(self, chromium, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        # Kept above 4 so the dup2 onto 3 and 4 cannot clobber them.
        to_browser_r = self._high(to_browser_r)
        from_browser_w = self._high(from_browser_w)
        devnull = os.open(os.devnull, os.O_RDWR)
        args = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                "--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + profile, "--remote-debugging-pipe",
                "about:blank"]
        self.pid = os.posix_spawn(chromium, args, os.environ, file_actions=[
            (os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1),
            (os.POSIX_SPAWN_DUP2, devnull, 2), (os.POSIX_SPAWN_DUP2, to_browser_r, 3),
            (os.POSIX_SPAWN_DUP2, from_browser_w, 4)])
        for fd in (to_browser_r, from_browser_w, devnull):
            os.close(fd)
        self.next_id = 0
        self.buffer = b""
        self.events = []

    @staticmethod
    def _high(fd):
        high = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(fd)
        return high

    def call(self, method, params=None, session=None, timeout=30):
        self.next_id += 1
        wanted = self.next_id
        message = {"id": wanted, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        reply = self._wait(lambda m: m.get("id") == wanted, method, timeout)
        if "error" in reply:
            raise RuntimeError(f"{method}: {reply['error']}")
        return reply["result"]

    def wait_event(self, method, session, timeout=30):
        return self._wait(lambda m: m.get("method") == method and m.get("sessionId") == session,
                          method, timeout)

    def _wait(self, match, what, timeout):
        deadline = time.monotonic() + timeout
        while True:
            for i, m in enumerate(self.events):
                if match(m):
                    return self.events.pop(i)
            while b"\0" in self.buffer:
                raw, self.buffer = self.buffer.split(b"\0", 1)
                m = json.loads(raw)
                if match(m):
                    return m
                if "method" in m:
                    self.events.append(m)
            if time.monotonic() > deadline:
                raise TimeoutError(what)
            ready, _, _ = select.select([self.from_browser], [], [], 1)
            if ready:
                chunk = os.read(self.from_browser, 65536)
                if not chunk:
                    raise RuntimeError("the browser went away")
                self.buffer += chunk

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except Exception:
            pass
        for _ in range(50):
            if os.waitpid(self.pid, os.WNOHANG)[0]:
                break
            time.sleep(0.1)
        else:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        os.close(self.to_browser)
        os.close(self.from_browser)


def expected_sections(text):
    out = []
    for url, number, title, image_link, src in SECTION.findall(text):
        out.append({"heading": f"{number}. {html.unescape(title)}".strip(),
                    "url": html.unescape(url), "imageLink": html.unescape(image_link),
                    "imageSrc": html.unescape(src)})
    return out


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    demo, build = sys.argv[1], sys.argv[2]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("SKIP: chromium is not installed (scripts/install-deps installs it)")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="qv-browser-") as tmp:
        out_dir = os.path.join(tmp, "demo")
        subprocess.run([demo, build, out_dir], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        gallery = os.path.join(out_dir, "gallery.html")
        with open(gallery, encoding="utf-8") as f:
            want = expected_sections(f.read())
        problems = []
        if len(want) != 13:
            problems.append(f"the gallery has {len(want)} sections, not 13")

        browser = Browser(chromium, os.path.join(tmp, "profile"))
        try:
            target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
            session = browser.call("Target.attachToTarget",
                                   {"targetId": target, "flatten": True})["sessionId"]
            browser.call("Page.enable", session=session)
            browser.call("Page.navigate", {"url": "file://" + gallery}, session=session)
            browser.wait_event("Page.loadEventFired", session)
            result = browser.call("Runtime.evaluate", {"expression": READ_PAGE, "awaitPromise": True,
                                                       "returnByValue": True}, session=session)
            seen = json.loads(result["result"]["value"])
        finally:
            browser.close()

        if len(seen) != len(want):
            problems.append(f"the browser shows {len(seen)} sections, the gallery has {len(want)}")
        for i, (w, s) in enumerate(zip(want, seen)):
            where = f"section {i}"
            if (s["heading"] or "").strip() != w["heading"]:
                problems.append(f"{where}: heading {s['heading']!r}, want {w['heading']!r}")
            if not s["headingShown"]:
                problems.append(f"{where}: heading not shown")
            if not s["headingLinks"] or any(h != w["url"] for h in s["headingLinks"]):
                problems.append(f"{where}: heading links {s['headingLinks']}, want {w['url']!r}")
            if s["imageLink"] != w["imageLink"]:
                problems.append(f"{where}: image links to {s['imageLink']!r}, want {w['imageLink']!r}")
            if s["imageSrc"] != w["imageSrc"]:
                problems.append(f"{where}: image source differs")
            # The front page's own section has no preview image by design.
            if w["imageSrc"] and not s["imageLoaded"]:
                problems.append(f"{where}: image did not load")
            if not w["imageSrc"] and i != 0:
                problems.append(f"{where}: a post without a preview image")
        for p in problems:
            print("FAIL:", p)
        if not problems:
            print(f"ok: {len(seen)} sections shown, {len(seen) - 1} preview images loaded")
        return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
