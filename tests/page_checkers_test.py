#!/usr/bin/env python3
"""The HTML report as the web's own checkers read it.

Builds seven kinds of page with vornel (the sample system, a random system,
the largest legal system of 5000 areas, -da30, -gs -ty, a page with seven
weeks of history, and the --history page of those weeks), then

- validates each with the Nu HTML Checker (vnu.jar, on Java): no error;
- runs axe-core (WCAG 2.0 and 2.1, levels A and AA) on each in headless
  Chromium at 1280 and at 360 pixels: no violation;
- scrolls the area table of the 5000-area page at 360 pixels to its end
  and checks that its last column is shown in every part of the table;
- and shows that these checks fail where they should: on pages with known
  faults (a link that the checker refuses, scrolling boxes that the
  keyboard cannot reach, table parts that clip their table).

    page_checkers_test.py <build dir> <source dir> [--skip-code N]
                          [--node-modules DIR] [--keep DIR]

The two checkers come from npm, pinned in tests/web/package-lock.json
(`npm ci --ignore-scripts --prefix tests/web`). Without Java, Chromium or
those packages the test is skipped with a message (exit 0, or N for CTest).
--keep copies the pages into DIR.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import html_page_test as page_test  # noqa: E402  (Chromium over DevTools)

Failure = page_test.Failure
check = page_test.check

WIDTHS = ((1280, 900), (360, 740))
AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"]
HISTORY_WEEKS = 7
RANDOM_SEEDS = range(1, 40)


def tool_paths(opts):
    modules = opts.node_modules or os.path.join(opts.source, "tests", "web",
                                                "node_modules")
    vnu = os.path.join(modules, "vnu-jar", "build", "dist", "vnu.jar")
    axe = os.path.join(modules, "axe-core", "axe.min.js")
    return vnu, axe


def missing_tools(opts):
    vnu, axe = tool_paths(opts)
    missing = []
    if not shutil.which("java"):
        missing.append("Java (Debian: default-jre-headless)")
    if not page_test.find_chromium():
        missing.append("Chromium (PATH or VORNEL_CHROMIUM)")
    for path, name in ((vnu, "vnu-jar"), (axe, "axe-core")):
        if not os.path.isfile(path):
            missing.append("%s (npm ci --ignore-scripts --prefix tests/web)" %
                           name)
    return missing


# --- the pages ------------------------------------------------------------


class Pages:
    def __init__(self, build, work):
        build = os.path.abspath(build)
        self.vornel = page_test.Vornel(build, work, None)
        self.mkrandsystem = os.path.join(build, "tests", "mkrandsystem")
        self.mkbigsystem = os.path.join(build, "tests", "mkbigsystem")
        if not os.path.exists(self.mkrandsystem):
            self.mkrandsystem = os.path.join(build, "bench", "mkrandsystem")
            self.mkbigsystem = os.path.join(build, "bench", "mkbigsystem")
        self.work = work

    def page(self, imail, args, name, db=None):
        path = os.path.join(self.work, name + ".html")
        self.vornel.run(imail, ["--format=html"] + args, path, db=db)
        return path

    def random_system(self):
        """The first random system whose run makes a page (some seeds give
        more areas than the table holds, which ends the run)."""
        for seed in RANDOM_SEEDS:
            path = os.path.join(self.work, "random%d" % seed)
            os.mkdir(path)
            subprocess.run([self.mkrandsystem, str(seed), path], check=True,
                           stdout=subprocess.DEVNULL)
            try:
                return seed, path, self.page(path, ["-tw", "-sdm"],
                                             "random")
            except Failure:
                continue
        raise Failure("no random system gave a page")

    def build_all(self, source):
        sample = self.vornel.make_system(
            os.path.join(source, "sample", "system.txt"), "sample")
        big = os.path.join(self.work, "big")
        os.mkdir(big)
        subprocess.run([self.mkbigsystem, big], check=True,
                       stdout=subprocess.DEVNULL)
        dead = os.path.join(self.work, "dead")
        os.mkdir(dead)
        subprocess.run([self.mkbigsystem, "--dead", dead], check=True,
                       stdout=subprocess.DEVNULL)
        seed, _, random_page = self.random_system()
        weeks_db = self.vornel.record_history(sample, HISTORY_WEEKS)
        pages = {
            "sample": self.page(sample, ["-tw", "-sdm"], "sample"),
            "random (seed %d)" % seed: random_page,
            "5000 areas": self.page(big, ["-sdm"], "big"),
            "-da30": self.page(dead, ["-da30"], "dead"),
            "-gs -ty": self.page(sample, ["-gs", "-ty"], "groups"),
            "7 weeks of history": self.page(sample, ["-tw", "-sdm"], "weeks",
                                            db=weeks_db),
            "--history page": self.page(sample, ["--history=*"], "history",
                                        db=weeks_db),
        }
        return pages, pages["5000 areas"]


# --- the Nu HTML Checker ----------------------------------------------------


def nu_errors(vnu, pages):
    """{page: [message, ...]} of the checker's errors (warnings are not
    counted: the checker gives them for what the standard allows)."""
    proc = subprocess.run(
        ["java", "-Xss2m", "-jar", vnu, "--errors-only", "--format", "json",
         "--exit-zero-always"] + list(pages),
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    check(proc.returncode == 0, "the Nu HTML Checker failed to run (%d): %s" %
          (proc.returncode, proc.stderr[-2000:].decode(errors="replace")))
    text = (proc.stderr or proc.stdout).decode()
    report = json.loads(text)
    errors = {}
    for m in report.get("messages", []):
        if m.get("type") == "info":
            continue
        where = m.get("url", "").replace("file:", "")
        errors.setdefault(os.path.abspath(where) if where else "?", []).append(
            "line %s: %s" % (m.get("lastLine", "?"), m.get("message", "")))
    return errors


# --- axe-core in Chromium ---------------------------------------------------


AXE_RUN = (
    "axe.run(document, {runOnly: {type: 'tag', values: %s},"
    " resultTypes: ['violations']}).then(r => r.violations.map(v =>"
    " v.id + ' (' + v.impact + ', ' + v.nodes.length + ' nodes): ' +"
    " v.nodes.slice(0, 3).map(n => n.target.join(' ')).join(', ')))"
    % json.dumps(AXE_TAGS))


def axe_violations(browser, axe_source, page, width, height):
    browser.load(page, width, height)
    # The page's policy allows no script; DevTools' own evaluation is not
    # bound by it, so the page is checked as it is published.
    r = browser.page("Runtime.evaluate", expression=axe_source,
                     returnByValue=True)
    check("exceptionDetails" not in r, "axe-core did not load: %s" %
          r.get("exceptionDetails"))
    r = browser.page("Runtime.evaluate", expression=AXE_RUN,
                     returnByValue=True, awaitPromise=True, timeout=600)
    check("exceptionDetails" not in r, "axe.run failed: %s" %
          r.get("exceptionDetails"))
    return r["result"]["value"]


# --- every column of the big table -------------------------------------------


SCROLL_CHECK = """(() => {
  const box = document.getElementById('area-table');
  const parts = [...box.querySelectorAll('.part')];
  const out = {scrollWidth: box.scrollWidth, clientWidth: box.clientWidth,
               tableWidth: box.querySelector('table').offsetWidth,
               parts: parts.length, hidden: []};
  parts.forEach((part, i) => {
    const row = part.querySelector('tbody tr:last-child');
    row.scrollIntoView({block: 'center'});
    box.scrollLeft = box.scrollWidth;
    const cell = row.lastElementChild;
    const r = cell.getBoundingClientRect();
    const b = box.getBoundingClientRect();
    const x = Math.min(r.right, b.right) - 2, y = (r.top + r.bottom) / 2;
    const hit = document.elementFromPoint(x, y);
    if (!(r.right <= b.right + 1 && r.left >= b.left - 1 &&
          hit && cell.contains(hit)))
      out.hidden.push(i);
  });
  out.scrollLeft = box.scrollLeft;
  return out;
})()"""


def table_scroll_faults(browser, page):
    """What keeps the last column of the area table from view at 360 px:
    [] when every part scrolls to it."""
    browser.load(page, 360, 740)
    s = browser.evaluate(SCROLL_CHECK)
    faults = []
    if s["scrollWidth"] < s["tableWidth"]:
        faults.append("the box scrolls %d px of a table of %d px" %
                      (s["scrollWidth"], s["tableWidth"]))
    if s["scrollLeft"] <= 0 or s["scrollWidth"] <= s["clientWidth"]:
        faults.append("the box does not scroll (scrollLeft %d, scrollWidth "
                      "%d, box %d px)" % (s["scrollLeft"], s["scrollWidth"],
                                          s["clientWidth"]))
    if s["hidden"]:
        faults.append("the last column is out of view in part(s) %s of %d" %
                      (s["hidden"][:10], s["parts"]))
    if s["parts"] < 2:
        faults.append("%d table parts: the page is not in parts" % s["parts"])
    return faults


# --- pages with known faults ---------------------------------------------------


def faulty_pages(pages, big, work):
    """Copies of good pages, each with one fault the checks must find."""
    def write(name, text):
        path = os.path.join(work, name + ".html")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    with open(pages["sample"], encoding="utf-8") as f:
        sample = f.read()
    with open(big, encoding="utf-8") as f:
        big_text = f.read()
    check('tabindex="0" role="region"' in sample and "</title>" in sample,
          "the sample page has changed its form: mend the faulty pages")
    check('<div class="part whole in-areas"><table class="areas">' in big_text,
          "the big page has no table parts")
    return {
        # The Nu checker refuses a blocking link that is no style sheet.
        "nu": write("fault-link", sample.replace(
            "</title>", "</title>\n<link rel=\"expect\" href=\"#page-end\""
            " blocking=\"render\">", 1)),
        # axe at 360 px: a scrolling box that the keyboard cannot reach.
        "axe": write("fault-focus", sample.replace(
            'tabindex="0" role="region"', 'role="region"')),
        # The table's least width on the table, not on its part: each part
        # that is laid out on its own clips the table to its own width.
        "scroll": write("fault-clip", re.sub(
            r'<div class="part( whole)? in-areas"><table class="areas">',
            r'<div class="part\1"><table class="areas in-areas">', big_text)),
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("source")
    ap.add_argument("--skip-code", type=int, default=0)
    ap.add_argument("--node-modules")
    ap.add_argument("--keep")
    opts = ap.parse_args()

    missing = missing_tools(opts)
    if missing:
        print("page checkers test: skipped, missing: " + "; ".join(missing))
        return opts.skip_code
    vnu, axe = tool_paths(opts)
    with open(axe, encoding="utf-8") as f:
        axe_source = f.read()

    failures = []
    with tempfile.TemporaryDirectory(prefix="vornel-checkers-") as work:
        pages, big = Pages(opts.build, work).build_all(opts.source)
        faulty = faulty_pages(pages, big, work)
        if opts.keep:
            os.makedirs(opts.keep, exist_ok=True)
            for path in list(pages.values()) + list(faulty.values()):
                shutil.copy(path, opts.keep)

        start = time.monotonic()
        errors = nu_errors(vnu, list(pages.values()) + [faulty["nu"]])
        for name, path in pages.items():
            for e in errors.get(os.path.abspath(path), []):
                failures.append("Nu checker, %s: %s" % (name, e))
        found = errors.get(os.path.abspath(faulty["nu"]), [])
        if not any("blocking" in e for e in found):
            failures.append("the Nu checker passed a page with a blocking "
                            "link: %s" % found)
        print("Nu HTML Checker: %d pages in %.1f s" %
              (len(pages) + 1, time.monotonic() - start))

        profile = os.path.join(work, "profile")
        os.mkdir(profile)
        browser = page_test.Browser(page_test.find_chromium(), profile)
        try:
            for name, path in pages.items():
                for width, height in WIDTHS:
                    start = time.monotonic()
                    found = axe_violations(browser, axe_source, path, width,
                                           height)
                    print("axe-core, %s at %d px: %d violations, %.1f s" %
                          (name, width, len(found),
                           time.monotonic() - start))
                    failures += ["axe-core, %s at %d px: %s" % (name, width, v)
                                 for v in found]
            found = axe_violations(browser, axe_source, faulty["axe"], 360,
                                   740)
            if not any(v.startswith("scrollable-region-focusable")
                       for v in found):
                failures.append("axe-core passed scrolling boxes that the "
                                "keyboard cannot reach: %s" % found)

            faults = table_scroll_faults(browser, big)
            failures += ["5000 areas at 360 px: " + f for f in faults]
            if not table_scroll_faults(browser, faulty["scroll"]):
                failures.append("the scroll check passed table parts that "
                                "clip their table")
        finally:
            browser.close()

    if failures:
        for f in failures:
            print("page checkers test: FAILED: " + f, file=sys.stderr)
        return 1
    print("page checkers test: ok")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print("page checkers test: FAILED: %s" % e, file=sys.stderr)
        sys.exit(1)
