#!/usr/bin/env python3
"""The update client's download and signature check against curl and minisign, whole processes.

    bench/update_client.py [BUILD] [--rounds N] [--megabytes N]

A random archive of 100 MiB is served on loopback by BUILD/bench/update_tool serve. Each round
downloads it once with `curl -o /dev/null` and once with `update_tool fetch` (the client's
download: libcurl into memory, the way an update arrives), and checks its signature once with
`minisign -V` and once with `update_tool verify` (the client's check: BLAKE2b-512 over the pieces
as the download hands them over, then two Ed25519 checks). The two of a pair take turns in an order that alternates from
round to round. Printed are the medians of the wall times and of the peak resident sizes, and the
ratios of the client to its baseline.

The same archive is also served without a Content-Length (the client cannot size its buffer
ahead, and curl's baseline is the same), and an endless body without one runs the client into its
512 MiB limit (no baseline: the download fails with the size error, which is checked). Their peak
resident sizes are printed against the sized download's and against the limit, from the same run.

The client keeps the archive in memory (the update flow installs from there); curl -o /dev/null
keeps none. On machines where new memory is slow to come by (virtual machines whose host backs a
guest's pages on first touch), that difference alone can outweigh the transfer, so each round also
runs `update_tool touch`, which fills a fresh buffer of the archive's size the way the download
does, and the download is printed a second time less that floor.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20


def timed(argv, report, fails_with=None):
    """Wall time (s) and peak resident size (bytes) of one run of argv. The size comes from GNU
    time, whose child starts small: a child forked from this script would count the script's own
    pages in its peak. With fails_with, the run must fail with that text on standard error."""
    start = time.monotonic()
    result = subprocess.run(["/usr/bin/time", "-o", str(report), "-f", "%M", *argv],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.monotonic() - start
    errors = result.stderr.decode()
    if fails_with is None and result.returncode != 0:
        raise SystemExit(f"{argv[0]} failed: {errors}")
    if fails_with is not None and (result.returncode == 0 or fails_with not in errors):
        raise SystemExit(f"{argv[0]} did not fail with {fails_with!r}: {errors}")
    return elapsed, int(report.read_text().split()[-1]) * 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--megabytes", type=int, default=100)
    args = parser.parse_args()
    tool = pathlib.Path(args.build) / "bench" / "update_tool"

    with tempfile.TemporaryDirectory(prefix="update-bench-") as work:
        work = pathlib.Path(work)
        archive = work / "archive.tar.gz"
        with open(archive, "wb") as out:
            for _ in range(args.megabytes):
                out.write(os.urandom(MIB))
        subprocess.run(["minisign", "-G", "-W", "-p", work / "key.pub", "-s", work / "key.sec"],
                       check=True, capture_output=True)
        subprocess.run(["minisign", "-S", "-s", work / "key.sec", "-m", archive, "-t",
                        "version:0.1.5\ttarget:linux-x86_64"], check=True, capture_output=True,
                       stdin=subprocess.DEVNULL)
        signature = str(archive) + ".minisig"
        server = subprocess.Popen([tool, "serve", archive], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        url = server.stdout.readline().strip()
        unsized = url.removesuffix("/archive") + "/unsized"
        endless = url.removesuffix("/archive") + "/endless"
        try:
            # A baseline of None: the client's run alone, which must fail with that text.
            pairs = {
                "download": (["curl", "-s", "-o", "/dev/null", url], [tool, "fetch", url]),
                "unsized download": (["curl", "-s", "-o", "/dev/null", unsized],
                                     [tool, "fetch", unsized]),
                "endless download": (None, [tool, "fetch", endless]),
                "verify": (["minisign", "-V", "-q", "-p", work / "key.pub", "-m", archive,
                            "-x", signature], [tool, "verify", archive, signature, work / "key.pub"]),
                "memory": (["true"], [tool, "touch", str(args.megabytes * MIB)]),
            }
            results = {name: ([], []) for name in pairs}
            for round_number in range(args.rounds + 1):  # the first round warms caches, unkept
                for name, (baseline, ours) in pairs.items():
                    order = [(0, baseline), (1, ours)]
                    if round_number % 2:
                        order.reverse()
                    for index, argv in order:
                        if argv is None:
                            continue
                        fails_with = "larger than the limit" if baseline is None else None
                        measured = timed([str(a) for a in argv], work / "time-report", fails_with)
                        if round_number:
                            results[name][index].append(measured)
        finally:
            server.stdin.close()
            server.wait()

    size = args.megabytes * MIB
    print(f"{args.megabytes} MiB archive, {args.rounds} rounds, medians")
    floor = statistics.median(t for t, _ in results["memory"][1])
    print(f"filling {args.megabytes} MiB of fresh memory alone: {floor:.3f} s")
    rss = {name: statistics.median(r for _, r in ours) for name, (_, ours) in results.items()}
    for name, (baseline, ours) in results.items():
        if name == "memory":
            continue
        if name == "endless download":
            limit = 512 * MIB
            print(f"{name} (no Content-Length, until the 512 MiB limit stops it): ours "
                  f"{statistics.median(t for t, _ in ours):.3f} s")
            print(f"  peak RSS: ours {rss[name] / MIB:.1f} MiB, ratio to the limit "
                  f"{rss[name] / limit:.2f}; the limit plus {(rss[name] - limit) / MIB:.1f} MiB "
                  f"(the sized download: the archive plus {(rss['download'] - size) / MIB:.1f} MiB)")
            continue
        if name == "unsized download":
            print(f"{name} (no Content-Length): peak RSS ours {rss[name] / MIB:.1f} MiB, "
                  f"ratio to the sized download {rss[name] / rss['download']:.2f}")
        base_time = statistics.median(t for t, _ in baseline)
        our_time = statistics.median(t for t, _ in ours)
        base_rss = statistics.median(r for _, r in baseline)
        our_rss = statistics.median(r for _, r in ours)
        label = "minisign -V" if name == "verify" else "curl -o /dev/null"
        print(f"{name}: ours {our_time:.3f} s ({size / our_time / MIB:.0f} MiB/s), "
              f"{label} {base_time:.3f} s ({size / base_time / MIB:.0f} MiB/s); "
              f"time ratio {our_time / base_time:.2f}")
        if name.endswith("download"):
            print(f"  less the memory floor: ours {our_time - floor:.3f} s; "
                  f"time ratio {(our_time - floor) / base_time:.2f}")
        kept = (f"; ours minus the archive {(our_rss - size) / MIB:.1f} MiB"
                if name.endswith("download") else "")
        print(f"  peak RSS: ours {our_rss / MIB:.1f} MiB, {label} {base_rss / MIB:.1f} MiB{kept}")


if __name__ == "__main__":
    sys.exit(main())
