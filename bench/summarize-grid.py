#!/usr/bin/env python3
"""Prints the tables of docs/benchmarks.md from the lines that bench_grid printed.

    summarize-grid.py LOG --small LABEL --large LABEL --goal MS [--memory-goal RATIO]

LOG holds the output of several bench_grid processes. Each process gives, per action, the
median of its repetitions; a figure here is the median of those over the processes. The goal
holds when every action's figure on the large table is under --goal milliseconds and the
process's peak resident set on the large table is within --memory-goal (default 1.2) times the
small table's. Exits with 0 either way; the verdicts are in the output.
"""

import argparse
import re
import statistics
from collections import defaultdict

ACTIONS = [
    "open",
    "PgDn",
    "Ctrl+End",
    "Ctrl+Home",
    "thumb released at the middle",
    "thumb released after the middle",
    "edit posted",
    "edit: Down alone",
    "row inserted",
    "row deleted",
]

GRID = re.compile(
    r"^grid (\S+) (\S+) (.+): median ([0-9.]+) ms, min [0-9.]+ ms, max ([0-9.]+) ms, "
    r"(\d+) samples, median paints (\d+)$"
)
MEMORY = re.compile(r"^memory (\S+) (\S+): peak (\d+) KiB,.* growth (-?\d+) KiB$")


def rows_of(label):
    number = re.search(r"(\d+)$", label)
    return f"{int(number.group(1)):,}" if number else label


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("--small", required=True)
    parser.add_argument("--large", required=True)
    parser.add_argument("--goal", type=float, required=True)
    parser.add_argument("--memory-goal", type=float, default=1.2)
    args = parser.parse_args()

    medians = defaultdict(list)  # (platform, label, action) -> medians of processes
    maxima = defaultdict(list)
    samples = defaultdict(int)
    peaks = defaultdict(list)  # (platform, label) -> peak KiB of processes
    growths = defaultdict(list)
    with open(args.log, encoding="utf-8") as log:
        for line in log:
            line = line.rstrip("\n")
            if match := GRID.match(line):
                label, platform, action = match.group(1, 2, 3)
                medians[platform, label, action].append(float(match.group(4)))
                maxima[platform, label, action].append(float(match.group(5)))
                samples[platform, label, action] += int(match.group(6))
            elif match := MEMORY.match(line):
                label, platform = match.group(1, 2)
                peaks[platform, label].append(int(match.group(3)))
                growths[platform, label].append(int(match.group(4)))

    platforms = sorted({key[0] for key in medians})
    small, large = args.small, args.large
    everything_holds = True
    for platform in platforms:
        print(f"\nGrid actions on {platform}: median of the processes' medians (samples in all)")
        print(f"| action | {rows_of(small)} rows | {rows_of(large)} rows "
              f"| slowest at {rows_of(large)} | goal < {args.goal:g} ms |")
        print("|---|---:|---:|---:|---|")
        for action in ACTIONS:
            cells = []
            for label in (small, large):
                values = medians.get((platform, label, action))
                cells.append(f"{statistics.median(values):.1f} ms ({samples[platform, label, action]})"
                             if values else "—")
            values = medians.get((platform, large, action))
            if not values:
                continue
            slowest = max(maxima[platform, large, action])
            holds = statistics.median(values) < args.goal
            everything_holds &= holds
            print(f"| {action} | {cells[0]} | {cells[1]} | {slowest:.1f} ms "
                  f"| {'holds' if holds else 'FAILS'} |")
        small_peak = statistics.median(peaks[platform, small]) if peaks[platform, small] else 0
        large_peak = statistics.median(peaks[platform, large]) if peaks[platform, large] else 0
        ratio = large_peak / small_peak if small_peak else float("inf")
        holds = ratio <= args.memory_goal
        everything_holds &= holds
        print(f"\nMemory on {platform}: peak resident set of the whole process (median)")
        print(f"| {rows_of(small)} rows | {rows_of(large)} rows | ratio "
              f"| growth during the moves, {rows_of(small)} / {rows_of(large)} "
              f"| goal within {args.memory_goal:g}x |")
        print("|---:|---:|---:|---:|---|")
        print(f"| {small_peak:,.0f} KiB | {large_peak:,.0f} KiB | {ratio:.2f}x "
              f"| {statistics.median(growths[platform, small]):,.0f} / "
              f"{statistics.median(growths[platform, large]):,.0f} KiB "
              f"| {'holds' if holds else 'FAILS'} |")
    print(f"\ngoal (every action under {args.goal:g} ms at {rows_of(large)} rows, peak memory "
          f"within {args.memory_goal:g}x): {'holds' if everything_holds else 'FAILS'}")


if __name__ == "__main__":
    main()
