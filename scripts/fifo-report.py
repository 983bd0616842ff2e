#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The FIFO benchmarks' table and plot from the JSON output of one or more
runs of the benchmark program:

    scripts/bench.sh --benchmark_filter=Fifo/ --benchmark_repetitions=11 \\
        --benchmark_enable_random_interleaving=true \\
        --benchmark_display_aggregates_only=true \\
        --benchmark_out=build/fifo-1.json --benchmark_out_format=json
    scripts/fifo-report.py build/fifo-1.json build/fifo-2.json build/fifo-3.json \\
        -o docs/fifo-threads.png

For each case the table gives our median time in the first run with the
coefficient of variation of our repetitions in each run, then for each peer
the middle one of the runs' ratios (our median over the peer's median of the
same run) with the lowest and the highest in brackets. The plot shows items
per second against threads per side (N producers and N consumers) for each
queue, 64 B and 4 KiB blocks, from the first run: the median, with a bar
over the range of the repetitions. Needs python3-matplotlib for the plot
(Debian: scripts/setup.sh python3-matplotlib); --table-only skips it.
"""
import argparse
import json
import re
import statistics
import sys
from collections import defaultdict

NAME = re.compile(r"^Fifo/(\d+)x(\d+)_(64B|4KiB)/([^/]+)")
OURS = "ours"
PEERS = [
    ("tbb_concurrent_bounded_queue", "TBB `concurrent_bounded_queue`"),
    ("std_mutex_deque", "`std::mutex` + `std::deque`"),
    ("glib_GAsyncQueue", "GLib `GAsyncQueue`"),
    ("moodycamel_ConcurrentQueue_lockfree", "moodycamel `ConcurrentQueue` (lock-free)"),
]
LABELS = dict(PEERS)
LABELS[OURS] = "q5util FifoAddItem / FifoGetItem"
ORDER = [(1, 1), (2, 2), (4, 4), (8, 8), (16, 16), (1, 8), (8, 1)]


def load(path):
    """{(producers, consumers, block): {impl: [(seconds, items/s)]}} and the context."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    runs = defaultdict(lambda: defaultdict(list))
    for b in data.get("benchmarks", []):
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        m = NAME.match(b.get("run_name", b["name"]))
        if not m:
            continue
        key = (int(m.group(1)), int(m.group(2)), m.group(3))
        runs[key][m.group(4)].append((b["real_time"], b.get("items_per_second", 0.0)))
    return runs, data.get("context", {})


def case_name(key):
    p, c, block = key
    return f"{p}×{c} {block.replace('KiB', ' KiB').replace('64B', '64 B')}"


def table(all_runs):
    peers = [p for p, _ in PEERS]
    lines = ["| Case | ours, ms (cv per run) | " + " | ".join(LABELS[p] for p in peers) + " |",
             "|---" * (2 + len(peers)) + "|"]
    keys = [(p, c, b) for b in ("64B", "4KiB") for p, c in ORDER]
    for key in keys:
        if not all(key in r and OURS in r[key] for r in all_runs):
            continue
        ours_first = statistics.median(t for t, _ in all_runs[0][key][OURS])
        cvs = []
        for r in all_runs:
            times = [t for t, _ in r[key][OURS]]
            cv = statistics.stdev(times) / statistics.mean(times) if len(times) > 1 else 0.0
            cvs.append(f"{cv * 100:.0f}%")
        cells = [case_name(key), f"{ours_first:.1f} ({'/'.join(cvs)})"]
        for peer in peers:
            ratios = []
            for r in all_runs:
                if peer not in r[key]:
                    continue
                ratios.append(statistics.median(t for t, _ in r[key][OURS]) /
                              statistics.median(t for t, _ in r[key][peer]))
            if not ratios:
                cells.append("–")
                continue
            ratios.sort()
            middle = ratios[(len(ratios) - 1) // 2]
            cells.append(f"{middle:.2f} ({ratios[0]:.2f}–{ratios[-1]:.2f})" if len(ratios) > 1
                         else f"{middle:.2f}")
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def plot(runs, context, out):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.8), sharey=False)
    for ax, block in zip(axes, ("64B", "4KiB")):
        for impl in [OURS] + [p for p, _ in PEERS]:
            xs, ys, lo, hi = [], [], [], []
            for n in (1, 2, 4, 8, 16):
                samples = runs.get((n, n, block), {}).get(impl)
                if not samples:
                    continue
                rates = [r for _, r in samples]
                xs.append(n)
                mid = statistics.median(rates)
                ys.append(mid / 1e6)
                lo.append((mid - min(rates)) / 1e6)
                hi.append((max(rates) - mid) / 1e6)
            if xs:
                ax.errorbar(xs, ys, yerr=[lo, hi], marker="o", capsize=3,
                            label=LABELS[impl].replace("`", ""),
                            linewidth=2.5 if impl == OURS else 1.2)
        ax.set_xscale("log", base=2)
        ax.set_xticks([1, 2, 4, 8, 16])
        ax.set_xticklabels(["1", "2", "4", "8", "16"])
        ax.set_xlabel("threads per side (producers = consumers)")
        ax.set_ylabel("million blocks per second")
        ax.set_title(f"{block.replace('64B', '64 B').replace('KiB', ' KiB')} blocks")
        ax.set_ylim(bottom=0)
        ax.grid(True, alpha=0.3)
    axes[0].legend(fontsize=8)
    cpus = context.get("num_cpus", "?")
    machine = processor()
    load = context.get("load_avg", [])
    load_text = ", ".join(f"{x:.2f}" for x in load) if load else "?"
    fig.suptitle(f"FIFO transfer: {machine}, {cpus} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
                 f"load average {load_text} at the start, {context.get('date', '')}", fontsize=10)
    fig.tight_layout()
    fig.savefig(out, dpi=110)


def processor():
    """The processor's name, as this machine tells it (the plot is drawn
    where the runs were made)."""
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "processor not known"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("runs", nargs="+", help="JSON output of each run")
    parser.add_argument("-o", "--output", default="docs/fifo-threads.png")
    parser.add_argument("--table-only", action="store_true")
    args = parser.parse_args()
    loaded = [load(p) for p in args.runs]
    all_runs = [r for r, _ in loaded]
    if not all_runs[0]:
        sys.exit("no Fifo/ benchmarks in " + args.runs[0])
    print(table(all_runs))
    if not args.table_only:
        plot(all_runs[0], loaded[0][1], args.output)
        print(f"\nplot: {args.output}")


if __name__ == "__main__":
    main()
