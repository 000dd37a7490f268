#!/usr/bin/env python3
"""The metrics (--format=prom, --metrics-dir) read by the real clients:
promtool's check (Debian: prometheus) and node-exporter's textfile
collector (Debian: prometheus-node-exporter), started on 127.0.0.1 with a
free port and scraped over HTTP. The sample system and a system of 5000
areas with tags that need escaping; values compared with the JSON report of
the same system.

    metrics_client_test.py <promtool|node-exporter> <vornel> <mkimail>
                           <source dir> [--skip-code N]
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

MODE = sys.argv[1]
VORNEL, MKIMAIL, SOURCE = (os.path.abspath(p) for p in sys.argv[2:5])
SKIP = int(sys.argv[6]) if len(sys.argv) > 6 and sys.argv[5] == "--skip-code" else 1
PERIODS = ["this_day", "last_day", "this_week", "last_week", "this_month",
           "last_month", "this_year", "last_year"]
os.environ["TZ"] = "UTC"
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)
    return cond


def skip(why):
    print("skipped:", why)
    sys.exit(SKIP)


def run(system, args, cwd, umask=None):
    """stdout bytes of a run without a terminal."""
    def pre():
        if umask is not None:
            os.umask(umask)
    p = subprocess.run([VORNEL] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=dict(os.environ, IMAIL=system),
                       start_new_session=True, preexec_fn=pre)
    if p.returncode != 0:
        raise SystemExit("vornel %s failed (%d): %s"
                         % (args, p.returncode, p.stderr.decode("cp437")))
    return p.stdout


def make_system(description, cwd, name):
    path = os.path.join(cwd, name + ".txt")
    with open(path, "wb") as f:
        f.write(description)
    out = os.path.join(cwd, name)
    subprocess.run([MKIMAIL, path, out], check=True)
    return out


def label_value(text):
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def parse_samples(text):
    """{(name, frozenset of label pairs): value} of an exposition, parsed
    by this test's own reader (escapes undone)."""
    samples = {}
    for line in text.split("\n"):
        if not line or line.startswith("#"):
            continue
        name, labels, i = line, {}, line.find("{")
        if i >= 0:
            name, rest = line[:i], line[i + 1:]
            while not rest.startswith("}"):
                eq = rest.index("=")
                key, rest = rest[:eq], rest[eq + 2:]
                value, j = "", 0
                while rest[j] != '"':
                    if rest[j] == "\\":
                        j += 1
                        value += {"n": "\n"}.get(rest[j], rest[j])
                    else:
                        value += rest[j]
                    j += 1
                labels[key] = value
                rest = rest[j + 1:].lstrip(",")
            value = rest[1:].strip()
        else:
            name, value = line.split(" ", 1)
        samples[(name.strip(), frozenset(labels.items()))] = float(value)
    return samples


def compare_with_json(samples, doc, what):
    """Every area's eight counters and links as the JSON report has them."""
    for a in doc["areas"]:
        base = {"area": a["tag"], "group": str(a["group"]), "type": a["type"]}
        for k, p in enumerate(PERIODS):
            key = frozenset(dict(base, period=p).items())
            if not check(samples.get(("vornel_area_messages", key)) == a["msgs"][k]
                         and samples.get(("vornel_area_bytes", key)) == a["bytes"][k],
                         "%s: %s %s" % (what, a["tag"], p)):
                return
        check(samples.get(("vornel_area_links", frozenset(base.items())))
              == a["links"], "%s: links of %s" % (what, a["tag"]))
    for k, p in enumerate(PERIODS):
        check(samples.get(("vornel_system_messages",
                           frozenset({"period": p}.items())))
              == doc["totals"]["msgs"][k], "%s: system messages %s" % (what, p))


def systems(tmp):
    """(name, IMAIL directory) of the sample and of a 5000-area system."""
    sample = os.path.join(tmp, "sample")
    subprocess.run([MKIMAIL, os.path.join(SOURCE, "sample", "system.txt"),
                    sample], check=True)
    big = [b"config\nversion 5\naka 0 2:246/100\ngroups\n"]
    big += [b"%d Group \"%d\" \\ \x84\n" % (g, g) for g in range(1, 256)]
    odd = [b'SAY"HI"', b"BACK\\SLASH", b"M\x9aNCHEN", b"A,B{x}=y"]
    for i in range(5000):
        tag = odd[i] if i < len(odd) else b"BIG.%04d" % i
        big.append(b"area %s\ngroup %d\nmsgs %d %d %d %d %d %d %d %d\n"
                   b"bytes %d %d %d %d %d %d %d %d\nsince 2026-01-01 00:00\n"
                   b"last 2026-12-01 10:00\nlinks 2:246/1 2:246/2\n"
                   % (tag, (i % 255) + 1, *[i * (k + 1) % 997 for k in range(8)],
                      *[i * (k + 3) * 77 % 1000003 for k in range(8)]))
    return [("sample", sample),
            ("5000 areas", make_system(b"".join(big), tmp, "big"))]


def promtool_test(tmp):
    promtool = shutil.which("promtool")
    if promtool is None:
        skip("promtool (Debian package prometheus) is not installed")
    for name, system in systems(tmp):
        for args in (["-tw"], ["-gs", "-ty"], ["-da1"], ["-tw", "-sdm", "--top=20"]):
            text = run(system, args + ["--format=prom", "-f-"], tmp)
            p = subprocess.run([promtool, "check", "metrics"], input=text,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            check(p.returncode == 0 and p.stdout == b"",
                  "%s %s: promtool says (%d) %s"
                  % (name, args, p.returncode, p.stdout.decode()[:500]))
        text = run(system, ["-tw", "--format=prom", "-f-"], tmp).decode("utf-8")
        doc = json.loads(run(system, ["-tw", "-long", "--format=json", "-f-"], tmp))
        compare_with_json(parse_samples(text), doc, name)
    # The odd tags, as the format escapes them.
    check('vornel_area_links{area="SAY\\"HI\\"",group="1",type="F"} 2\n' in text,
          "quote escaped")
    check('vornel_area_links{area="BACK\\\\SLASH",group="2",type="F"} 2\n' in text,
          "backslash escaped")
    check('vornel_area_links{area="M\u00dcNCHEN",group="3",type="F"} 2\n' in text,
          "CP437 tag in UTF-8")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def scrape(exporter, textdir):
    """The text of one scrape of a node-exporter that reads `textdir`."""
    for _ in range(5):  # another program may take the port first
        port = free_port()
        proc = subprocess.Popen(
            [exporter, "--web.listen-address=127.0.0.1:%d" % port,
             "--collector.disable-defaults", "--collector.textfile",
             "--collector.textfile.directory=" + textdir],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            deadline = time.time() + 20
            while time.time() < deadline and proc.poll() is None:
                try:
                    with urllib.request.urlopen(
                            "http://127.0.0.1:%d/metrics" % port, timeout=5) as r:
                        return r.read().decode("utf-8")
                except OSError:
                    time.sleep(0.1)
        finally:
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    raise SystemExit("node-exporter never answered: %s"
                     % proc.stderr.read().decode(errors="replace")[-500:])


def node_exporter_test(tmp):
    exporter = shutil.which("prometheus-node-exporter") or shutil.which("node_exporter")
    if exporter is None:
        skip("prometheus-node-exporter is not installed")
    for name, system in systems(tmp):
        textdir = os.path.join(tmp, "textfile-" + name.replace(" ", "-"))
        os.mkdir(textdir)
        # A strict umask: the file must still be readable by node-exporter's
        # user.
        run(system, ["-tw", "--metrics-dir=" + textdir], tmp, umask=0o077)
        path = os.path.join(textdir, "vornel.prom")
        check(os.stat(path).st_mode & 0o777 == 0o644,
              "%s: mode %o" % (name, os.stat(path).st_mode & 0o777))
        check(sorted(os.listdir(textdir)) == ["vornel.prom"],
              "%s: nothing else in the directory" % name)
        text = scrape(exporter, textdir)
        samples = parse_samples(text)
        check(samples.get(("node_textfile_scrape_error", frozenset())) == 0.0,
              "%s: node_textfile_scrape_error 0" % name)
        check(samples.get(("vornel_build_info",
                           frozenset({"version": "1.70b"}.items()))) == 1.0,
              "%s: vornel_build_info" % name)
        doc = json.loads(run(system, ["-tw", "-long", "--format=json", "-f-"], tmp))
        compare_with_json(samples, doc, name + " scraped")
        check(("node_textfile_mtime_seconds",
               frozenset({"file": path}.items())) in samples or
              any(k[0] == "node_textfile_mtime_seconds" for k in samples),
              "%s: the file's mtime is reported" % name)


with tempfile.TemporaryDirectory() as tmp:
    if MODE == "promtool":
        promtool_test(tmp)
    elif MODE == "node-exporter":
        node_exporter_test(tmp)
    else:
        raise SystemExit("unknown mode " + MODE)

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("metrics %s test: ok" % MODE)
