#!/usr/bin/env python3
"""How headless Chromium renders HTML report pages: medians of N loads.

    bench/page_render.py [--runs N] [--width W] PAGE...

Loads the pages in turns, N times each, in one headless Chromium (the
browser test's, tests/html_page_test.py), and prints for each page the
medians of: the end of the load event, the first contentful paint (-1
when the browser recorded none) and the first frame after the load event
("painted"). Give the same page with and without a feature to see what
the feature costs or saves.
"""

import argparse
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests"))
import html_page_test as page_test  # noqa: E402

TIMES = ("(() => new Promise(done => requestAnimationFrame(() =>"
         " requestAnimationFrame(() => {"
         " const nav = performance.getEntriesByType('navigation')[0];"
         " const fcp = performance.getEntriesByName('first-contentful-paint');"
         " done([nav.loadEventEnd, fcp.length ? fcp[0].startTime : -1,"
         " performance.now()]); }))))()")


def measure(browser, page, width):
    browser.load(page, width, 900)
    load_ms, fcp_ms, painted_ms = browser.evaluate(TIMES)
    return {"load": load_ms, "fcp": fcp_ms, "painted": painted_ms}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("--width", type=int, default=1000)
    ap.add_argument("pages", nargs="+")
    opts = ap.parse_args()
    chromium = page_test.find_chromium()
    if not chromium:
        print("page_render: Chromium not found", file=sys.stderr)
        return 2
    results = {p: [] for p in opts.pages}
    with tempfile.TemporaryDirectory(prefix="vornel-render-") as work:
        profile = os.path.join(work, "profile")
        os.mkdir(profile)
        browser = page_test.Browser(chromium, profile)
        try:
            for p in opts.pages:  # one load each to warm the caches
                measure(browser, p, opts.width)
            for _ in range(opts.runs):
                for p in opts.pages:
                    results[p].append(measure(browser, p, opts.width))
        finally:
            browser.close()
    print("medians of %d loads at %d px:" % (opts.runs, opts.width))
    for p, runs in results.items():
        med = {k: statistics.median(r[k] for r in runs) for k in runs[0]}
        print("%s: load %.0f ms, first contentful paint %.0f ms, painted %.0f"
              " ms" % (os.path.basename(p), med["load"], med["fcp"],
                       med["painted"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
