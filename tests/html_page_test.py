#!/usr/bin/env python3
"""Browser test of the HTML report (--format=html).

Renders the page of the sample system and of a system of 5000 areas in
headless Chromium, driven over the DevTools protocol on a pipe, and checks
that the browser reports no console error (a style the page's policy
refuses is one), that a screenshot is not blank and shows the chart
colours, that the DOM holds as many table rows and chart bars as the text
report lists areas, groups and dead areas, that tags with markup
characters and CP437 letters arrive as text, and that a narrow window
needs no sideways scrolling of the page.

    html_page_test.py <build dir> <source dir> [--screenshot PNG]
                      [--date 'YYYY-MM-DD HH:MM:SS'] [--measure]

--screenshot writes the screenshot of the sample page (the README's);
--date runs vornel under faketime at that UTC time; --measure prints the
time the browser took to load each page. Chromium is found on PATH or by
VORNEL_CHROMIUM; without it the test is skipped (exit 0 with a message, or
77 for CTest with --skip-code).
"""

import argparse
import base64
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77
BIG_AREAS = 5000
CHART_ROWS = 20
HISTORY_WEEKS = 26
DEAD_DAYS = 30


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


# --- the IMAIL systems --------------------------------------------------


def big_system_text(now):
    """A system of 5000 echomail areas in 20 groups, in mkimail's form.

    Last traffic lies well away from the 30-day edge, so the number of dead
    areas does not depend on the hour of the run. Some tags hold markup
    characters and CP437 letters (0x84 is a-umlaut, 0x9B the cent sign).
    """
    day = 86400
    lines = ["config", "version 5", "aka 0 2:246/100",
             "netmail /tmp/netmail", "packets /tmp/out", "", "groups"]
    for g in range(1, 21):
        lines.append("%d Group %d <echoes> & more" % (g, g))
    lines.append("")
    for i in range(BIG_AREAS):
        if i % 500 == 7:
            tag = "ODD<b>&\"'\x84\x9B.%04d" % i
        else:
            tag = "FIDONET.AREA.%05d" % i
        week = (i * 37) % 400 + 1
        last = now - (day * 90 if i % 10 == 3 else 3600)
        lines += [
            "area " + tag,
            "group %d" % (1 + i % 20),
            "type jam",
            "status active",
            "msgs 0 %d %d %d %d %d %d %d" % (i % 7, week, week + 1, week * 4,
                                             week * 3, week * 50, week * 40),
            "bytes 0 %d %d %d %d %d %d %d" % (
                (i % 7) * 900, week * 1800, week * 1900, week * 7000,
                week * 6000, week * 90000, week * 80000),
            "since 2026-01-01 00:00",
            "last " + time.strftime("%Y-%m-%d %H:%M", time.gmtime(last)),
            "links 2:246/1 2:246/2",
            "",
        ]
    return ("\n".join(lines) + "\n").encode("latin-1")


class Vornel:
    def __init__(self, build, work, date):
        build = os.path.abspath(build)
        self.binary = os.path.join(build, "vornel")
        self.mkimail = os.path.join(build, "tools", "mkimail")
        self.mkweeks = os.path.join(build, "tools", "mkweeks")
        self.work = work
        self.date = date

    def make_system(self, description, name):
        path = os.path.join(self.work, name)
        subprocess.run([self.mkimail, description, path], check=True,
                       stdout=subprocess.DEVNULL)
        return path

    def record_history(self, imail, weeks):
        """A history database of `weeks` weekly snapshots of the system."""
        db = os.path.join(self.work, os.path.basename(imail) + ".db")
        cmd = [self.mkweeks, imail, db, str(weeks)]
        if self.date:
            cmd = ["faketime", self.date] + cmd
        subprocess.run(cmd, check=True, env=dict(os.environ, TZ="UTC"))
        return db

    def run(self, imail, args, report, db=None):
        env = dict(os.environ, IMAIL=imail, TZ="UTC")
        # No history unless one is named (never the user's own).
        env["VORNEL_DB"] = db or os.path.join(self.work, "none.db")
        cmd = [self.binary] + args + ["-f" + report]
        if self.date:
            cmd = ["faketime", self.date] + cmd
        start = time.monotonic()
        proc = subprocess.run(cmd, env=env, cwd=self.work,
                              stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, start_new_session=True)
        elapsed = time.monotonic() - start
        check(proc.returncode == 0, "vornel %s failed (%d): %s" % (
            " ".join(args), proc.returncode, proc.stderr[-2000:]))
        return elapsed

    def text_report(self, imail, args):
        report = os.path.join(self.work, "oracle.lst")
        self.run(imail, args, report)
        with open(report, "rb") as f:
            return f.read().decode("cp437").split("\r\n")


# The text report as the oracle of what the page must hold.
def text_area_count(lines):
    total = [l for l in lines if re.match(r"^\s+\d+ (empty )?Area", l)]
    check(len(total) == 1, "no total line in the text report")
    return int(total[0].split()[0])


def text_group_count(lines):
    return sum(1 for l in lines if re.match(r"^ {0,2}\d{1,3} \S", l))


def text_dead_count(lines):
    summary = [l for l in lines if "without traffic for more than" in l]
    if not summary:
        return 0  # no report: nothing dead
    return int(summary[0].split()[0])


# --- Chromium over the DevTools pipe -------------------------------------


def find_chromium():
    named = os.environ.get("VORNEL_CHROMIUM")
    if named:
        return named if os.access(named, os.X_OK) else None
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    """One headless Chromium, one page, commands over fds 3 and 4."""

    def __init__(self, chromium, profile):
        to_child_r, self._to_child = os.pipe()
        self._from_child, from_child_w = os.pipe()

        def fds():
            # Copies first: a pipe end may already be fd 3 or 4, and
            # dup2 onto itself would leave it closed on exec.
            commands, replies = os.dup(to_child_r), os.dup(from_child_w)
            os.dup2(commands, 3)
            os.dup2(replies, 4)

        args = [chromium, "--headless", "--disable-gpu", "--disable-quic",
                "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync",
                "--disable-dev-shm-usage", "--user-data-dir=" + profile,
                "--remote-debugging-pipe", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self._log = open(os.path.join(profile, "..", "chromium.log"), "wb")
        self._proc = subprocess.Popen(args, preexec_fn=fds, pass_fds=(),
                                      stdin=subprocess.DEVNULL,
                                      stdout=self._log, stderr=self._log,
                                      close_fds=False)
        os.close(to_child_r)
        os.close(from_child_w)
        self._buffer = b""
        self._next_id = 0
        self.events = []
        targets = self.call("Target.getTargets")["targetInfos"]
        page = [t for t in targets if t["type"] == "page"]
        check(page, "Chromium opened no page")
        self.session = self.call("Target.attachToTarget",
                                 targetId=page[0]["targetId"],
                                 flatten=True)["sessionId"]
        for domain in ("Page", "Runtime", "Log", "DOM"):
            self.call(domain + ".enable", session=True)

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:
            pass
        try:
            self._proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._proc.kill()
            self._proc.wait()
        os.close(self._to_child)
        os.close(self._from_child)
        self._log.close()

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            if time.monotonic() > deadline:
                raise Failure("Chromium did not answer in time")
            chunk = os.read(self._from_child, 1 << 20)
            if not chunk:
                raise Failure("Chromium closed the DevTools pipe")
            self._buffer += chunk
        raw, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(raw)

    def call(self, method, session=False, timeout=60, **params):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        os.write(self._to_child, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise Failure("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def wait_event(self, method, timeout=60):
        deadline = time.monotonic() + timeout
        for i, e in enumerate(self.events):
            if e.get("method") == method:
                return self.events.pop(i)
        while True:
            e = self._read_message(deadline)
            if e.get("method") == method:
                return e
            self.events.append(e)

    def page(self, method, **params):
        return self.call(method, session=True, **params)

    def console_errors(self):
        errors = []
        for e in self.events:
            m, p = e.get("method"), e.get("params", {})
            if m == "Runtime.exceptionThrown":
                errors.append(p["exceptionDetails"].get("text", "exception"))
            elif m == "Runtime.consoleAPICalled" and p["type"] in (
                    "error", "assert"):
                errors.append(str(p.get("args")))
            elif m == "Log.entryAdded" and p["entry"]["level"] == "error":
                errors.append(p["entry"].get("text", ""))
        return errors

    def load(self, path, width, height):
        self.events.clear()
        self.page("Emulation.setDeviceMetricsOverride", width=width,
                  height=height, deviceScaleFactor=1, mobile=False)
        self.page("Emulation.setScrollbarsHidden", hidden=True)
        self.page("Page.navigate", url="file://" + os.path.abspath(path))
        self.wait_event("Page.loadEventFired")

    def count(self, selector):
        root = self.page("DOM.getDocument", depth=0)["root"]["nodeId"]
        return len(self.page("DOM.querySelectorAll", nodeId=root,
                             selector=selector)["nodeIds"])

    def evaluate(self, expression):
        r = self.page("Runtime.evaluate", expression=expression,
                      returnByValue=True, awaitPromise=True)
        check("exceptionDetails" not in r, "evaluate: %s" % expression)
        return r["result"].get("value")

    def screenshot(self, clip_height=None):
        params = {"format": "png"}
        if clip_height:
            params["clip"] = {"x": 0, "y": 0, "width": self.evaluate(
                "innerWidth"), "height": clip_height, "scale": 1}
        return base64.b64decode(self.page("Page.captureScreenshot",
                                          **params)["data"])


# --- PNG pixels -----------------------------------------------------------


def png_pixels(data):
    """The RGB(A) rows of an 8-bit, non-interlaced PNG."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is no PNG")
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(
                ">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    check(depth == 8 and colour in (2, 6) and interlace == 0,
          "unexpected PNG form")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[x] = (line[x] + pred) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


def colour_share(png, rgb, tolerance=24):
    """Share of the pixels near `rgb`, and share of the non-white ones."""
    width, height, bpp, rows = png_pixels(png)
    near = ink = 0
    for row in rows:
        for x in range(0, width * bpp, bpp):
            r, g, b = row[x], row[x + 1], row[x + 2]
            if r < 245 or g < 245 or b < 245:
                ink += 1
            if all(abs(v - w) <= tolerance for v, w in zip((r, g, b), rgb)):
                near += 1
    total = width * height
    return near / total, ink / total


MSGS_BLUE = (0x00, 0x72, 0xB2)
KB_ORANGE = (0xE6, 0x9F, 0x00)


# --- the checks -----------------------------------------------------------


def check_page(browser, page, oracle, expect, name, measure, shot=None,
               print_check=False):
    browser.load(page, 1000, 900)
    errors = browser.console_errors()
    check(not errors, "%s: console errors: %s" % (name, errors))
    if measure:
        load_ms, painted_ms = load_times(browser, page)
        print("%s: load event after %.0f ms, painted after %.0f ms" %
              (name, load_ms, painted_ms))

    areas = browser.count("#area-table tbody tr")
    check(areas == oracle["areas"], "%s: %d area rows, the text report "
          "lists %d" % (name, areas, oracle["areas"]))
    if "areas" in expect:
        check(areas == expect["areas"], "%s: %d area rows, not %d" % (
            name, areas, expect["areas"]))
    groups = browser.count("#group-table tbody tr")
    check(groups == oracle["groups"], "%s: %d group rows, the text group "
          "summary lists %d" % (name, groups, oracle["groups"]))
    dead = browser.count("#dead-table tbody tr")
    check(dead == oracle["dead"], "%s: %d dead area rows, -da%d lists %d" % (
        name, dead, DEAD_DAYS, oracle["dead"]))
    busiest = browser.count("#busiest svg rect.bar")
    check(busiest == 2 * min(CHART_ROWS, expect["busy_areas"]),
          "%s: %d bars in the busiest-areas chart" % (name, busiest))
    group_bars = browser.count("#groups svg rect.bar")
    check(group_bars == 2 * min(CHART_ROWS, expect["busy_groups"]),
          "%s: %d bars in the group chart" % (name, group_bars))
    sparks = browser.count("#area-table td svg path")
    check(sparks == areas, "%s: %d sparklines for %d areas" % (name, sparks,
                                                             areas))
    weeks = browser.count("#week-table tbody tr")
    check(weeks == HISTORY_WEEKS, "%s: %d weeks of history" % (name, weeks))
    lines = browser.count("#history svg polyline.line")
    check(lines == 2, "%s: %d lines in the weekly charts" % (name, lines))
    check(browser.count("script, img, iframe, object, embed, "
                        "link") == 0,
          "%s: the page names outside resources" % name)

    png = browser.screenshot(clip_height=900)
    blue, ink = colour_share(png, MSGS_BLUE)
    orange, _ = colour_share(png, KB_ORANGE)
    check(ink > 0.02, "%s: the screenshot is blank (%.4f ink)" % (name, ink))
    check(blue > 0.0005 and orange > 0.0005,
          "%s: the chart colours are missing from the screenshot (blue %.4f,"
          " orange %.4f): was the style sheet refused?" % (name, blue, orange))

    # A narrow window: the page itself does not scroll sideways (wide tables
    # scroll in their own box).
    browser.load(page, 360, 740)
    wide = browser.evaluate("document.documentElement.scrollWidth")
    check(wide <= 360, "%s: %d px wide in a 360 px window" % (name, wide))
    check(not browser.console_errors(), "%s: console errors when narrow" %
          name)

    if print_check:
        # Printed: the browser makes a PDF of every part of the page.
        browser.load(page, 1000, 900)
        pdf = base64.b64decode(browser.page(
            "Page.printToPDF", printBackground=True)["data"])
        check(pdf.startswith(b"%PDF") and len(pdf) > 10000,
              "%s: printing gave %d bytes" % (name, len(pdf)))
        check(not browser.console_errors(), "%s: console errors in print" %
              name)

    if shot:
        browser.load(page, 760, 1000)
        with open(shot, "wb") as f:
            f.write(browser.screenshot(clip_height=1000))


def oracle_counts(vornel, imail):
    return {
        "areas": text_area_count(vornel.text_report(imail, ["-tw", "-sdm"])),
        "groups": text_group_count(vornel.text_report(imail, ["-gs", "-tw"])),
        "dead": text_dead_count(vornel.text_report(imail,
                                                   ["-da%d" % DEAD_DAYS])),
    }


def load_times(browser, page):
    """Milliseconds to the end of the load event and to the first frame
    after it (the second animation frame begins once that one is painted)."""
    browser.load(page, 1000, 900)
    return browser.evaluate(
        "new Promise(done => requestAnimationFrame(() =>"
        " requestAnimationFrame(() => done([performance"
        ".getEntriesByType('navigation')[0].loadEventEnd,"
        " performance.now()]))))")


def measure_pages(chromium, pages):
    with tempfile.TemporaryDirectory(prefix="vornel-html-") as work:
        profile = os.path.join(work, "profile")
        os.mkdir(profile)
        browser = Browser(chromium, profile)
        try:
            for page in pages:
                load_ms, painted_ms = load_times(browser, page)
                print("%s: load event after %.0f ms, painted after %.0f ms" %
                      (os.path.basename(page), load_ms, painted_ms))
        finally:
            browser.close()
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("source")
    ap.add_argument("--screenshot")
    ap.add_argument("--date")
    ap.add_argument("--measure", action="store_true")
    ap.add_argument("--skip-code", type=int, default=0)
    ap.add_argument("--load", action="append", default=[],
                    help="only load this page and print its times")
    opts = ap.parse_args()

    chromium = find_chromium()
    if not chromium:
        print("html page test: Chromium not found (PATH or VORNEL_CHROMIUM),"
              " skipped")
        return opts.skip_code
    if opts.load:
        return measure_pages(chromium, opts.load)
    if opts.date and not shutil.which("faketime"):
        print("html page test: --date needs faketime")
        return 2

    with tempfile.TemporaryDirectory(prefix="vornel-html-") as work:
        vornel = Vornel(opts.build, work, opts.date)
        sample = vornel.make_system(
            os.path.join(opts.source, "sample", "system.txt"), "sample")
        big_txt = os.path.join(work, "big.txt")
        now = time.time()
        with open(big_txt, "wb") as f:
            f.write(big_system_text(int(now)))
        big = vornel.make_system(big_txt, "big")

        # Both pages with 26 weeks of history: a sparkline in every row.
        pages = {}
        for name, imail in (("sample", sample), ("big", big)):
            db = vornel.record_history(imail, HISTORY_WEEKS)
            pages[name] = os.path.join(work, name + ".html")
            vornel.run(imail, ["--format=html", "-tw", "-sdm"], pages[name],
                       db=db)

        # What the big system holds by construction: every area has traffic
        # this week, one in ten has been silent for 90 days.
        expect_big = {"areas": BIG_AREAS, "busy_areas": BIG_AREAS,
                      "busy_groups": 20}
        oracle_big = oracle_counts(vornel, big)
        check(oracle_big["dead"] == BIG_AREAS // 10,
              "the text report lists %d dead areas of the big system" %
              oracle_big["dead"])
        oracle_sample = oracle_counts(vornel, sample)
        expect_sample = {"busy_areas": oracle_sample["areas"],
                         "busy_groups": oracle_sample["groups"]}

        profile = os.path.join(work, "profile")
        os.mkdir(profile)
        browser = Browser(chromium, profile)
        try:
            check_page(browser, pages["sample"], oracle_sample, expect_sample,
                       "sample", opts.measure, opts.screenshot,
                       print_check=True)
            check_page(browser, pages["big"], oracle_big, expect_big, "big",
                       opts.measure)
            # Tags with markup characters and CP437 letters arrive as text.
            browser.load(pages["big"], 1000, 900)
            odd = browser.evaluate(
                "[...document.querySelectorAll('#area-table td')]"
                ".filter(td => td.textContent.startsWith('ODD')).length")
            check(odd == BIG_AREAS // 500, "%s cells of odd tags" % odd)
            exact = browser.evaluate(
                "[...document.querySelectorAll('#area-table td')]"
                ".some(td => td.textContent === 'ODD<b>&\"\\'\u00e4\u00a2.0007')")
            check(exact, "the tag ODD<b>&\"'\u00e4\u00a2.0007 is not shown as"
                  " text")
            check(browser.count("#area-table b") == 0,
                  "a tag became markup")
            # The dead area page.
            dead_page = os.path.join(work, "dead.html")
            vornel.run(big, ["--format=html", "-da%d" % DEAD_DAYS], dead_page)
            browser.load(dead_page, 1000, 900)
            check(not browser.console_errors(), "dead page: console errors")
            rows = browser.count("#dead-table tbody tr")
            check(rows == oracle_big["dead"], "dead page: %d rows" % rows)
            bars = browser.count("#dead svg rect.bar")
            check(bars == CHART_ROWS, "dead page: %d bars" % bars)
        finally:
            browser.close()
    print("html page test: ok")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print("html page test: FAILED: %s" % e, file=sys.stderr)
        sys.exit(1)
