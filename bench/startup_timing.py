#!/usr/bin/env python3
"""Start-up time and memory of the shell against the programs a user could run instead.

    bench/startup_timing.py [BUILD] [--rounds N] [--idle S] [--only NAME ...]

The programs: the shell's test build (BUILD/tests/e2e/quelmor-desktop-e2e, whose compiled-in
hosted URL is http://127.0.0.1:<E2E_SHELL_HOSTED_PORT>/), the least GTK program with one
WebKitGTK view (BUILD/bench/minimal_webview) with the engine's default compositing and with
accelerated compositing off, and `chromium --app` when it is installed. Every launch gets what an
end-to-end test gets from tests/e2e/harness.py: its own Xvfb display with openbox, session bus and
hosted-product server, up before the program starts. Every program chooses its own compositing
mode (the harness's WEBKIT_DISABLE_COMPOSITING_MODE is taken away).

Three tables:
  kept profiles   each program has one HOME for the whole run, as a user's stays from one day to
                  the next: one warm-up launch makes the profile, then N measured launches;
  fresh profiles  every launch gets a new, empty HOME (first-run work included), after one
                  warm-up launch that only reads the libraries into the page cache;
  origin down     the hosted server is not running: the shell's time to paint its start page,
                  against the minimal program painting a page of its own custom scheme.

"Hosted page loaded" is timed the same way for every program: the clock starts just before the
spawn, and the hosted page (bench/fixture/hosted/) posts to the server on its load event, whose
arrival the server notes on the script's clock. "Painted" is when a pixel of the page's
background colour (#fafafa) first shows on the X screen (BUILD/bench/paint_probe). Memory is the
proportional set size (PSS, /proc/PID/smaps_rollup) summed over every process of the program's
tree (UI, web, network and helper processes), read after the hosted page has been idle for
--idle seconds. Medians over N rounds; the programs take turns within a round, in an order that
rotates from round to round, so a change in the machine's speed weighs on all of them alike.
Ratios are of medians from this one run.
"""

import argparse
import collections
import datetime
import os
import pathlib
import re
import shutil
import statistics
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree

import harness  # noqa: E402  (the harness lives with the end-to-end tests)

HOSTED_FIXTURE = ROOT / "bench" / "fixture" / "hosted"
TIMEOUT_S = 60
# Large enough for the 1440 x 960 windows of the shell and of the minimal program, so neither is
# cut by the screen's edge.
SCREEN = (1600, 1100)
# A point inside the web view of every program's window (openbox centres the 1440 x 960 windows
# on this screen), away from the start page's centred content and from the shell's menu bar.
PAINT_POINT = (120, 320)
PAINT_COLOUR = "fafafa"
# Each program decides its compositing mode itself.
OWN_COMPOSITING = {"WEBKIT_DISABLE_COMPOSITING_MODE": None}


def hosted_port(build):
    """The port compiled into the shell's test build (the cache variable E2E_SHELL_HOSTED_PORT)."""
    cache = build / "CMakeCache.txt"
    found = re.search(r"^E2E_SHELL_HOSTED_PORT:\w+=(\d+)$", cache.read_text(), re.MULTILINE)
    if not found:
        sys.exit(f"startup_timing: {cache} names no E2E_SHELL_HOSTED_PORT")
    return int(found.group(1))


class TimedSession(harness.Session):
    """A harness session that notes, on time.monotonic(), when its program was spawned, and can
    start the paint probe right before it."""

    def __init__(self, argv, *, paint_probe=None, **kwargs):
        super().__init__(argv, **kwargs)
        self.paint_probe = paint_probe

    def launch(self, argv, **kwargs):
        if kwargs.get("name", "program") != "program":
            return super().launch(argv, **kwargs)
        if self.paint_probe is not None:
            x, y = PAINT_POINT
            self.probe = super().launch([str(self.paint_probe), str(x), str(y), PAINT_COLOUR,
                                         str(TIMEOUT_S)], name="paint-probe")
        # A kept profile holds the log of earlier launches: this launch's records follow.
        if self.log_path.exists():
            self._read_offset = self.log_path.stat().st_size
        self.spawned_wall = time.time()
        self.spawned = time.monotonic()
        return super().launch(argv, **kwargs)

    def hosted_loaded(self):
        """Seconds from the spawn to the hosted page's report of its load."""
        report = self.wait_for_report(lambda r: r.get("event") == "loaded", timeout=TIMEOUT_S)
        server = self.hosted_server
        return server.arrivals[server.reports.index(report)] - self.spawned

    def painted(self):
        """Seconds from the spawn to the first pixel of the page's background on the screen."""
        stdout = self.artifacts / "paint-probe.stdout"

        def line():
            if self.probe.poll() not in (None, 0):
                raise harness.HarnessError("the paint probe saw no page painted")
            found = re.search(r"^painted (\S+)$", stdout.read_text(), re.MULTILINE)
            return found.group(1) if found else None

        return float(harness.wait_until(line, TIMEOUT_S, "the page's first paint")) - self.spawned


def log_seconds(session, record):
    """A shell log record's time as seconds since the spawn (the log has wall-clock times)."""
    stamp = record["time"].rstrip("Z")
    whole, _, fraction = stamp.partition(".")
    moment = datetime.datetime.fromisoformat(whole).replace(tzinfo=datetime.timezone.utc)
    return moment.timestamp() + float("0." + (fraction or "0")) - session.spawned_wall


# --- memory --------------------------------------------------------------------------------


def process_table():
    """pid -> (parent pid, session id, command name) of every process there is."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = pathlib.Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        table[int(entry)] = (int(fields[1]), int(fields[3]), name)
    return table


def tree_pss(root):
    """KiB of PSS by command name over the program's processes: its descendants, and whatever
    runs in its session (the harness starts each program as a session leader), which also finds
    helpers that were re-parented when their starter exited."""
    table = process_table()
    children = collections.defaultdict(list)
    for pid, (parent, _, _) in table.items():
        children[parent].append(pid)
    tree, todo = set(), [root]
    while todo:
        pid = todo.pop()
        if pid in tree:
            continue
        tree.add(pid)
        todo.extend(children[pid])
    tree |= {pid for pid, (_, session, _) in table.items() if session == root}
    by_name = collections.Counter()
    for pid in tree:
        try:
            rollup = pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text()
        except OSError:
            continue  # ended meanwhile, or a kernel thread
        found = re.search(r"^Pss:\s+(\d+) kB$", rollup, re.MULTILINE)
        if found:
            by_name[table[pid][2]] += int(found.group(1))
    return by_name


def idle_pss(session, idle_s):
    """The tree's PSS once the page has been idle for idle_s seconds (a deliberate wait: the
    engines settle their caches and helpers after the load event)."""
    time.sleep(idle_s)
    return tree_pss(session.process.pid)


# --- the programs --------------------------------------------------------------------------


class Program:
    def __init__(self, name, argv, kind):
        self.name, self.argv, self.kind = name, argv, kind


def chromium_argv(program):
    argv = [str(program), "--app={HOSTED}", "--user-data-dir={HOME}/chromium-profile",
            "--no-first-run", "--no-default-browser-check", "--disable-sync",
            "--disable-background-networking", "--disable-component-update",
            "--password-store=basic", "--window-size=1440,960", "--window-position=0,0"]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    return argv


def measure_hosted(program, port, home, idle_s):
    """One launch with the hosted origin up: seconds to the hosted page's load report, the PSS
    of the tree at idle and, for the shell, its start-up phases from its own log."""
    with TimedSession(program.argv, name=program.name, hosted_port=port,
                      hosted=str(HOSTED_FIXTURE), home=home, env=OWN_COMPOSITING,
                      screen=SCREEN) as s:
        result = {"report": s.hosted_loaded()}
        if program.kind == "shell":
            result["phases"] = shell_phases(s)
        result["pss"] = idle_pss(s, idle_s)
    return result


def shell_phases(s):
    event = {}
    for msg, surface in (("page_load_started", "start"), ("page_load_finished", "start"),
                         ("page_load_started", "hosted"), ("page_load_finished", "hosted")):
        record = s.wait_for_log_event(msg, {"window": "main", "surface": surface},
                                      timeout=TIMEOUT_S)
        event[f"{msg}:{surface}"] = log_seconds(s, record)
    event["app_started"] = log_seconds(s, s.records("app_started")[0])
    return {
        "spawn -> app_started": event["app_started"],
        "app_started -> start page load started":
            event["page_load_started:start"] - event["app_started"],
        "start page load started -> finished":
            event["page_load_finished:start"] - event["page_load_started:start"],
        "start page finished -> hosted load started":
            event["page_load_started:hosted"] - event["page_load_finished:start"],
        "hosted load started -> finished":
            event["page_load_finished:hosted"] - event["page_load_started:hosted"],
    }


def measure_origin_down(program, port, home, probe):
    """One launch with the hosted origin down: seconds to the first paint of the page."""
    with TimedSession(program.argv, name=program.name, hosted_port=port, hosted_up=False,
                      home=home, env=OWN_COMPOSITING, screen=SCREEN, paint_probe=probe) as s:
        return {"painted": s.painted()}


# --- the run -------------------------------------------------------------------------------


def median(values):
    return statistics.median(values) if values else float("nan")


def ms(seconds):
    return f"{seconds * 1000:7.0f} ms"


def mib(kib):
    return f"{kib / 1024:6.0f} MiB"


def run_rounds(programs, rounds, measure, homes, label):
    """Runs one warm-up launch and `rounds` measured launches of every program, taking turns;
    returns name -> list of measurements. A failed launch is reported and left out."""
    results = {p.name: [] for p in programs}
    failures = 0
    for round_index in range(-1, rounds):
        shift = max(round_index, 0) % len(programs)
        for program in programs[shift:] + programs[:shift]:
            home = homes(program) if homes else None
            try:
                result = measure(program, home)
            except harness.HarnessError as error:
                failures += 1
                print(f"  {label} {program.name}: failed: {error}", file=sys.stderr, flush=True)
                continue
            if round_index >= 0:
                results[program.name].append(result)
    return results, failures


def print_hosted_table(title, programs, results):
    print(f"\n{title}")
    print(f"  {'program':30s} {'launch -> hosted page loaded':>29s} {'PSS of the tree, idle':>22s}")
    for program in programs:
        runs = results[program.name]
        print(f"  {program.name:30s} {ms(median([r['report'] for r in runs])):>29s} "
              f"{mib(median([sum(r['pss'].values()) for r in runs])):>22s}  (n={len(runs)})")


def hosted_ratio(results, key, a, b):
    if not results.get(a) or not results.get(b):
        return None
    value = (lambda r: sum(r["pss"].values())) if key == "pss" else (lambda r: r[key])
    return median([value(r) for r in results[a]]) / median([value(r) for r in results[b]])


def print_ratios(lines):
    for what, ratio, limit in lines:
        if ratio is None:
            print(f"  {what:58s}   (baseline missing)")
            continue
        verdict = "" if limit is None else (" holds" if ratio <= limit else " MISSED")
        goal = "" if limit is None else f"  (goal <= {limit:.1f}x){verdict}"
        print(f"  {what:58s} {ratio:5.2f}x{goal}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build", help="the build directory")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--idle", type=float, default=2.0,
                        help="seconds the hosted page stays idle before the memory is read")
    parser.add_argument("--tables", default="kept,fresh,down",
                        help="which tables to run, comma-separated")
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    tables = set(args.tables.split(","))

    shell = build / "tests" / "e2e" / "quelmor-desktop-e2e"
    minimal = build / "bench" / "minimal_webview"
    probe = build / "bench" / "paint_probe"
    for path in (shell, minimal, probe):
        if not os.access(path, os.X_OK):
            sys.exit(f"startup_timing: {path} is missing; build the targets first")
    port = hosted_port(build)

    programs = [
        Program("shell", [str(shell)], "shell"),
        Program("minimal", [str(minimal), "{HOSTED}"], "minimal"),
        Program("minimal, compositing off", [str(minimal), "--no-compositing", "{HOSTED}"],
                "minimal"),
    ]
    chromium = shutil.which("chromium")
    if chromium:
        programs.append(Program("chromium --app", chromium_argv(chromium), "chromium"))
    else:
        print("startup_timing: chromium is not installed (Debian package `chromium`); "
              "its rows and ratios are left out")

    failures = 0
    with tempfile.TemporaryDirectory(prefix="startup-profiles-") as profiles:
        profiles = pathlib.Path(profiles)
        kept_home = {p.name: profiles / re.sub(r"\W+", "-", p.name) for p in programs}
        measured = {}
        for table in ("kept", "fresh"):
            if table not in tables:
                continue
            print(f"{table} profiles: 1 warm-up and {args.rounds} measured launches each ...",
                  flush=True)
            homes = (lambda p: kept_home[p.name]) if table == "kept" else None
            measured[table], failed = run_rounds(
                programs, args.rounds, lambda p, home: measure_hosted(p, port, home, args.idle),
                homes, table)
            failures += failed

        down = {}
        if "down" in tables:
            down_programs = [
                Program("shell, start page", [str(shell)], "shell"),
                Program("minimal, scheme page", [str(minimal), "--scheme-page"], "minimal"),
                Program("minimal, scheme page, compositing off",
                        [str(minimal), "--no-compositing", "--scheme-page"], "minimal"),
            ]
            down_home = {p.name: profiles / ("down-" + re.sub(r"\W+", "-", p.name))
                         for p in down_programs}
            print(f"origin down: 1 warm-up and {args.rounds} measured launches each ...",
                  flush=True)
            down, failed = run_rounds(
                down_programs, args.rounds,
                lambda p, home: measure_origin_down(p, port, home, probe),
                lambda p: down_home[p.name], "down")
            failures += failed

    print(f"\nmedians of {args.rounds} launches; PSS read after {args.idle:.1f} s idle")
    for table, title in (("kept", "kept profiles (warm-up launch, then measured launches)"),
                         ("fresh", "fresh profiles (a new HOME for every launch)")):
        if table not in measured:
            continue
        results = measured[table]
        print_hosted_table(title, programs, results)
        print_ratios([
            ("launch -> loaded, shell / minimal", hosted_ratio(results, "report", "shell",
                                                               "minimal"), 1.1),
            ("launch -> loaded, shell / minimal compositing off",
             hosted_ratio(results, "report", "shell", "minimal, compositing off"), None),
            ("launch -> loaded, shell / chromium --app",
             hosted_ratio(results, "report", "shell", "chromium --app"), 0.9),
            ("PSS, shell / minimal", hosted_ratio(results, "pss", "shell", "minimal"), None),
            ("PSS, shell / minimal compositing off",
             hosted_ratio(results, "pss", "shell", "minimal, compositing off"), None),
            ("PSS, shell / chromium --app",
             hosted_ratio(results, "pss", "shell", "chromium --app"), 0.7),
        ])

    if down:
        print("\norigin down (launch -> page painted)")
        for name, runs in down.items():
            print(f"  {name:38s} {ms(median([r['painted'] for r in runs]))}  (n={len(runs)})")

        def painted(name):
            return median([r["painted"] for r in down[name]]) if down.get(name) else None

        shell_painted = painted("shell, start page")
        lines = []
        for baseline, limit in (("minimal, scheme page", 1.1),
                                ("minimal, scheme page, compositing off", None)):
            other = painted(baseline)
            ratio = shell_painted / other if shell_painted and other else None
            lines.append((f"start page painted, shell / {baseline}", ratio, limit))
        print_ratios(lines)

    kept = measured.get("kept", {})
    if kept.get("shell"):
        print("\nthe shell's start-up from its log, kept profile (medians):")
        for phase in kept["shell"][0]["phases"]:
            print(f"  {phase:46s} {ms(median([r['phases'][phase] for r in kept['shell']]))}")
    if kept:
        print("\nwhere the memory goes, kept profile (median PSS by process name):")
        for program in programs:
            runs = kept.get(program.name) or []
            names = sorted({n for r in runs for n in r["pss"]},
                           key=lambda n: -median([r["pss"].get(n, 0) for r in runs]))
            parts = [f"{n} {mib(median([r['pss'].get(n, 0) for r in runs])).strip()}"
                     for n in names[:4]]
            print(f"  {program.name:30s} " + ", ".join(parts))
    if failures:
        sys.exit(f"startup_timing: {failures} launch(es) failed")


if __name__ == "__main__":
    main()
