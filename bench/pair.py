#!/usr/bin/env python3
"""Runs two Google Benchmark programs in turn and compares them benchmark by
benchmark.

    bench/pair.py [--rounds N] [--filter REGEX] A B [-- more benchmark options]

A and B are two builds of the same benchmark program (a change and the commit
before it, say). Each round runs both once, A first in even rounds and B first
in odd ones, so neither always follows the other on a busy machine. For every
benchmark (and every counter of it whose name ends in "_ms") it prints the
min, median and max of each side in milliseconds, A/B of the medians and the
spread of the per-round ratios, and the load average before and after; then
the same for processor time, which a busy machine disturbs less than wall time
(counters have no processor time).
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def run(binary, bench_filter, extra):
    args = [binary, "--benchmark_format=json"]
    if bench_filter:
        args.append(f"--benchmark_filter={bench_filter}")
    out = subprocess.run(args + extra, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    figures = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        name = b["name"]
        unit = TO_MS[b.get("time_unit", "ns")]
        figures.setdefault(("real", name), []).append(b["real_time"] * unit)
        figures.setdefault(("cpu", name), []).append(b["cpu_time"] * unit)
        for key, value in b.items():
            if key.endswith("_ms") and isinstance(value, (int, float)):
                figures.setdefault(("real", f"{name}:{key}"), []).append(float(value))
    # Repetitions within one run count as one figure: their median.
    return {name: statistics.median(values) for name, values in figures.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--filter", default="")
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("extra", nargs=argparse.REMAINDER)
    opts = parser.parse_args()
    extra = [x for x in opts.extra if x != "--"]

    print(f"machine: {os.cpu_count()} cores, load average {load()}")
    print(f"A: {opts.a}\nB: {opts.b}\n")
    sys.stdout.flush()
    a_runs, b_runs, loads = [], [], []
    for r in range(opts.rounds):
        if r % 2 == 0:
            a_runs.append(run(opts.a, opts.filter, extra))
            b_runs.append(run(opts.b, opts.filter, extra))
        else:
            b_runs.append(run(opts.b, opts.filter, extra))
            a_runs.append(run(opts.a, opts.filter, extra))
        loads.append(os.getloadavg()[0])
        print(f"round {r + 1}/{opts.rounds} done, load {load()}", file=sys.stderr)

    keys = [k for k in a_runs[0] if all(k in x for x in a_runs + b_runs)]
    print(f"{opts.rounds} paired rounds; 1-minute load during them: min {min(loads):.2f}, max {max(loads):.2f}")
    for kind, title in (("real", "wall time"), ("cpu", "processor time")):
        print(f"\n{title}, ms")
        table([k for k in keys if k[0] == kind], a_runs, b_runs)
    print(f"\nload average at the end: {load()}")


def table(keys, a_runs, b_runs):
    print(f"{'benchmark':<40} {'A min':>9} {'A median':>9} {'A max':>9}   {'B min':>9} {'B median':>9} {'B max':>9}"
          f"   {'A/B':>6}  {'per round min-max':>17}")
    for key in keys:
        n = key[1]
        a = [x[key] for x in a_runs]
        b = [x[key] for x in b_runs]
        ratios = [x / y for x, y in zip(a, b) if y > 0]
        med_b = statistics.median(b)
        ratio = statistics.median(a) / med_b if med_b > 0 else float("nan")
        spread = f"{min(ratios):.2f}-{max(ratios):.2f}" if ratios else "-"
        print(f"{n:<40} {min(a):9.2f} {statistics.median(a):9.2f} {max(a):9.2f}   {min(b):9.2f} {med_b:9.2f}"
              f" {max(b):9.2f}   {ratio:5.2f}x  {spread:>17}")


if __name__ == "__main__":
    main()
