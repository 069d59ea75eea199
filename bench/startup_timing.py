#!/usr/bin/env python3
"""Start-up time of the shell against two baselines, each as a whole process.

    bench/startup_timing.py [BUILD] [--rounds N] [--warmup N]

The programs: the shell's test build (BUILD/tests/e2e/quelmor-desktop-e2e, whose compiled-in
hosted URL is http://127.0.0.1:28417/), a plain GTK window with a web view
(BUILD/bench/minimal_webview) and `chromium --app`, when it is installed. Every run gets what an
end-to-end test gets from tests/e2e/harness.py: its own Xvfb display with openbox, session bus,
HOME and hosted-product server, up before the program starts. The programs take turns within a
round, in an order that rotates from round to round, so a change in the machine's speed during
the run weighs on all of them alike.

The clock starts just before the program is spawned. Every program is timed the same way: the
hosted page (bench/fixture/hosted/) posts to the server on its load event, and the server notes
the arrival on the script's clock. Besides that, each program's own account is read: the
minimal program prints when its load finished, the shell logs its start page's and the hosted
page's page_load_finished. Printed are the medians, the ratios of the shell to each baseline and,
for the shell, where in its start-up the time goes.
"""

import argparse
import datetime
import os
import pathlib
import shutil
import signal
import statistics
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree

import harness  # noqa: E402  (the harness lives with the end-to-end tests)

HOSTED_FIXTURE = ROOT / "bench" / "fixture" / "hosted"
# Fixed by the test build's compiled-in configuration (tests/e2e/CMakeLists.txt).
HOSTED_PORT = 28417
TIMEOUT_S = 60


class TimedSession(harness.Session):
    """A harness session that notes, on time.monotonic(), when its program was spawned."""

    def launch(self, argv, **kwargs):
        self.spawned_wall = time.time()
        self.spawned = time.monotonic()
        return super().launch(argv, **kwargs)

    def hosted_loaded(self):
        """Seconds from the spawn to the hosted page's report of its load."""
        report = self.wait_for_report(lambda r: r.get("event") == "loaded", timeout=TIMEOUT_S)
        server = self.hosted_server
        return server.arrivals[server.reports.index(report)] - self.spawned

    def kill_program(self):
        """SIGKILL to the program's process group: its web and network processes go with it,
        and nothing it would do on a clean exit is left to run into the next measurement."""
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


def log_seconds(session, record):
    """A shell log record's time as seconds since the spawn (the log has wall-clock times)."""
    stamp = record["time"].rstrip("Z")
    whole, _, fraction = stamp.partition(".")
    moment = datetime.datetime.fromisoformat(whole).replace(tzinfo=datetime.timezone.utc)
    return moment.timestamp() + float("0." + (fraction or "0")) - session.spawned_wall


def measure_shell(program):
    with TimedSession([str(program)], name="shell", hosted_port=HOSTED_PORT,
                      hosted=str(HOSTED_FIXTURE)) as s:
        hosted_report = s.hosted_loaded()
        event = {}
        for msg, surface in (("page_load_started", "start"), ("page_load_finished", "start"),
                             ("page_load_started", "hosted"), ("page_load_finished", "hosted")):
            record = s.wait_for_log_event(msg, {"window": "main", "surface": surface},
                                          timeout=TIMEOUT_S)
            event[f"{msg}:{surface}"] = log_seconds(s, record)
        event["app_started"] = log_seconds(s, s.records("app_started")[0])
        s.kill_program()
    return {
        "report": hosted_report,
        "start_finished": event["page_load_finished:start"],
        "hosted_finished": event["page_load_finished:hosted"],
        "phases": {
            "spawn -> app_started": event["app_started"],
            "app_started -> start page load started":
                event["page_load_started:start"] - event["app_started"],
            "start page load started -> finished":
                event["page_load_finished:start"] - event["page_load_started:start"],
            "start page finished -> hosted load started":
                event["page_load_started:hosted"] - event["page_load_finished:start"],
            "hosted load started -> finished":
                event["page_load_finished:hosted"] - event["page_load_started:hosted"],
        },
    }


def measure_minimal(program):
    with TimedSession([str(program), "{HOSTED}"], name="minimal", hosted_port=HOSTED_PORT,
                      hosted=str(HOSTED_FIXTURE)) as s:
        report = s.hosted_loaded()
        stdout = s.artifacts / "program.stdout"

        def finished_line():
            lines = [line for line in stdout.read_text().splitlines()
                     if line.startswith("load_finished ")]
            return lines[0] if lines else None

        line = harness.wait_until(finished_line, TIMEOUT_S, "the minimal program's finished load")
        s.kill_program()
    return {"report": report, "finished": float(line.split()[1]) - s.spawned}


def chromium_argv(program):
    argv = [str(program), "--app={HOSTED}", "--user-data-dir={HOME}/chromium-profile",
            "--no-first-run", "--no-default-browser-check", "--disable-sync",
            "--disable-background-networking", "--disable-component-update",
            "--password-store=basic", "--window-size=1440,960"]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    return argv


def measure_chromium(program):
    with TimedSession(chromium_argv(program), name="chromium", hosted_port=HOSTED_PORT,
                      hosted=str(HOSTED_FIXTURE)) as s:
        report = s.hosted_loaded()
        s.kill_program()
    return {"report": report}


def median(values):
    return statistics.median(values) if values else float("nan")


def ms(seconds):
    return f"{seconds * 1000:8.1f} ms"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build", help="the build directory")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=1,
                        help="rounds run first and not counted (the first start of each program "
                        "reads its libraries from disk)")
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()

    programs = {
        "shell": (measure_shell, build / "tests" / "e2e" / "quelmor-desktop-e2e"),
        "minimal": (measure_minimal, build / "bench" / "minimal_webview"),
    }
    for name, (_, path) in programs.items():
        if not os.access(path, os.X_OK):
            sys.exit(f"startup_timing: {path} is missing; build the targets first")
    chromium = shutil.which("chromium")
    if chromium:
        programs["chromium"] = (measure_chromium, pathlib.Path(chromium))
    else:
        print("startup_timing: chromium is not installed; its baseline is skipped")

    results = {name: {} for name in programs}  # round -> measurement
    failures = 0
    names = list(programs)
    for round_index in range(-args.warmup, args.rounds):
        label = "warm-up" if round_index < 0 else f"round {round_index + 1:2d}"
        shift = round_index % len(names)
        for name in names[shift:] + names[:shift]:
            measure, path = programs[name]
            try:
                result = measure(path)
            except harness.HarnessError as error:
                failures += 1
                print(f"{label} {name}: failed: {error}", file=sys.stderr)
                continue
            if round_index >= 0:
                results[name][round_index] = result
            print(f"{label} {name:8s} hosted page reported {ms(result['report'])}", flush=True)

    figures = [  # program, what, key of its measurements
        ("shell", "start page finished (log)", "start_finished"),
        ("shell", "hosted page finished (log)", "hosted_finished"),
        ("shell", "hosted page reported", "report"),
        ("minimal", "hosted page finished (own)", "finished"),
        ("minimal", "hosted page reported", "report"),
        ("chromium", "hosted page reported", "report"),
    ]
    print(f"\nmedians over {args.rounds} rounds (from just before the spawn):")
    for name, what, key in figures:
        if name in results:
            values = [r[key] for r in results[name].values()]
            print(f"  {name:8s} {what:28s} {ms(median(values))}  (n={len(values)})")

    # The baselines have no start page: their first page is the hosted one, so the start page's
    # ratio compares the time until each program shows a page at all.
    ratios = [  # what, key of the shell's, baseline, key of the baseline's
        ("start page (log) / minimal's page (own)", "start_finished", "minimal", "finished"),
        ("hosted page (log) / minimal's page (own)", "hosted_finished", "minimal", "finished"),
        ("hosted page reported, shell / minimal", "report", "minimal", "report"),
        ("start page (log) / chromium's page reported", "start_finished", "chromium", "report"),
        ("hosted page reported, shell / chromium", "report", "chromium", "report"),
    ]
    shell = results["shell"]
    print(f"\n{'ratios, shell / baseline:':46s} {'of medians':>10s} {'per round':>10s}")
    for what, key, baseline, baseline_key in ratios:
        if baseline not in results:
            continue
        other = results[baseline]
        of_medians = (median([r[key] for r in shell.values()])
                      / median([r[baseline_key] for r in other.values()]))
        # The median of each round's own ratio: within a round the programs run seconds apart,
        # so this one is the less affected by the machine's load changing during the run.
        per_round = median([shell[i][key] / other[i][baseline_key] for i in shell if i in other])
        print(f"  {what:44s} {of_medians:10.2f} {per_round:10.2f}")

    print("\nthe shell's start-up from its log (medians):")
    for phase in next(iter(shell.values()))["phases"] if shell else []:
        print(f"  {phase:44s} {ms(median([r['phases'][phase] for r in shell.values()]))}")
    if failures:
        sys.exit(f"startup_timing: {failures} measurement(s) failed")


if __name__ == "__main__":
    main()
