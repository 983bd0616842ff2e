#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Draws lines per second against processes for the LogOneFile benchmarks:
Log beside the plain appends, without and with a time stamp, from the JSON
output of the benchmark program, and prints the table of ratios.

    scripts/bench.sh --benchmark_filter=LogOneFile/ --benchmark_repetitions=7 \\
        --benchmark_display_aggregates_only=true \\
        --benchmark_out=build/log-processes.json --benchmark_out_format=json
    scripts/plot-log-processes.py build/log-processes.json -o docs/log-processes.png

With repetitions, each point is the median and its bar spans the range; a
ratio is our time over the plain appends' in the same repetition, given as
the median with its range. Needs python3-matplotlib for the plot (Debian:
scripts/setup.sh python3-matplotlib); --table-only prints the table without
it.
"""
import argparse
import json
import re
import statistics
import sys
from collections import defaultdict

NAME = re.compile(r"^LogOneFile/(\d+)_process(?:es)?(_time_stamp)?/([^/]+)")
OURS = "ours"
BASELINE = "open_append_close"
LABELS = {OURS: "Log", BASELINE: "open, append, close per line (no lock)"}


def load(path):
    """Returns ({(stamp, processes, implementation): [(repetition, seconds, lines/s)]}, context)."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    single = defaultdict(list)
    medians = {}
    for b in data.get("benchmarks", []):
        m = NAME.match(b.get("run_name", b["name"]))
        if not m or b.get("error_occurred"):
            continue
        key = (m.group(2) is not None, int(m.group(1)), m.group(3))
        seconds = b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        point = (b.get("repetition_index", 0), seconds, b.get("items_per_second", 0.0))
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[key] = point
        else:
            single[key].append(point)
    # Runs of single repetitions where there are any, else the medians.
    runs = {key: single.get(key) or [medians[key]] for key in set(single) | set(medians)}
    return runs, data.get("context", {})


def summary(values):
    return statistics.median(values), min(values), max(values)


def ratios(runs, stamp, processes):
    ours = {r: s for r, s, _ in runs.get((stamp, processes, OURS), [])}
    base = {r: s for r, s, _ in runs.get((stamp, processes, BASELINE), [])}
    return [ours[r] / base[r] for r in sorted(ours.keys() & base.keys()) if base[r] > 0]


def print_table(runs):
    counts = sorted({p for _, p, _ in runs})
    print("| processes | " + " | ".join(str(p) for p in counts) + " |")
    print("|---" * (len(counts) + 1) + "|")
    for stamp in (False, True):
        cells = []
        for p in counts:
            r = ratios(runs, stamp, p)
            if not r:
                cells.append("")
                continue
            med, lo, hi = summary(r)
            cells.append(f"{med:.2f}" if len(r) == 1 else f"{med:.2f} ({lo:.2f}–{hi:.2f})")
        name = "with time stamp" if stamp else "no time stamp"
        print(f"| `Log` / plain appends, {name} | " + " | ".join(cells) + " |")
    for stamp in (False, True):
        for impl in (OURS, BASELINE):
            cells = []
            for p in counts:
                rates = [rate for _, _, rate in runs.get((stamp, p, impl), [])]
                cells.append(f"{statistics.median(rates) / 1000:,.0f}k" if rates else "")
            name = f"{LABELS[impl]}, {'with' if stamp else 'no'} time stamp, lines/s"
            print(f"| {name} | " + " | ".join(cells) + " |")


def plot(runs, context, out):
    try:
        import matplotlib
    except ImportError:
        sys.exit("plot-log-processes: needs matplotlib (Debian: scripts/setup.sh python3-matplotlib)")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(1, 2, figsize=(9, 3.8), sharey=True)
    counts = sorted({p for _, p, _ in runs})
    for ax, stamp in zip(axes, (False, True)):
        for impl, style in ((OURS, "o-"), (BASELINE, "s--")):
            xs, ys, lo, hi = [], [], [], []
            for p in counts:
                rates = [rate for _, _, rate in runs.get((stamp, p, impl), [])]
                if not rates:
                    continue
                med, low, high = summary(rates)
                xs.append(p)
                ys.append(med)
                lo.append(med - low)
                hi.append(high - med)
            ax.errorbar(xs, ys, yerr=[lo, hi], fmt=style, capsize=3, label=LABELS[impl])
        ax.set_xscale("log", base=2)
        ax.set_xticks(counts, [str(p) for p in counts])
        ax.set_xlabel("processes writing one file")
        ax.set_title("with time stamp" if stamp else "without time stamp", fontsize=10)
        ax.grid(True, which="major", alpha=0.3)
        ax.set_ylim(bottom=0)
    axes[0].set_ylabel("lines per second, all processes")
    axes[0].yaxis.set_major_formatter(
        matplotlib.ticker.FuncFormatter(lambda v, _: f"{v / 1000:,.0f}k"))
    handles, labels = axes[0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=2, fontsize=9, frameon=False)
    when = context.get("date", "")[:10]
    cpus = context.get("num_cpus")
    fig.suptitle(f"2,000 lines of 100 bytes per process into one file"
                 f"{f', {cpus} CPUs' if cpus else ''}{f', {when}' if when else ''}", fontsize=10)
    fig.tight_layout(rect=(0, 0.07, 1, 1))
    fig.savefig(out, dpi=80)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("json", help="output of --benchmark_out=FILE --benchmark_out_format=json")
    parser.add_argument("-o", "--output", default="log-processes.png", help="PNG to write")
    parser.add_argument("--table-only", action="store_true", help="print the table, draw nothing")
    args = parser.parse_args()
    runs, context = load(args.json)
    if not runs:
        sys.exit(f"plot-log-processes: no LogOneFile results in {args.json}")
    print_table(runs)
    if not args.table_only:
        plot(runs, context, args.output)


if __name__ == "__main__":
    main()
