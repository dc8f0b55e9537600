#!/usr/bin/env python3
"""The table of scripts/bench-compare.sh: medians of its raw figures, the ratios
and the targets, as markdown on stdout.

Reads, in the work folder: runs.tsv (size, run, round, wall s, user s,
system s, peak RSS KiB, output bytes; one line per counted command),
rig-export.json (rigloft_bench_RigExport's JSON output) and loadavg.txt (one
"1min 5min 15min" line per sample). Ratios are ratios of medians.
"""
import argparse
import collections
import json
import os
import re
import statistics
import sys

# The targets.
PEER_SHARE = 1 / 3  # rigloft's wall time at most a third of assimp's
GROWTH = 1.1  # time and memory of the largest size over the smallest: at most 1.1x the triangles' ratio (11x for 10x)
STREAM = {"binary": 1.5, "ascii": 1.3}  # plug-in export over the bare stream

RUNS = {
    "assimp-fbx": "assimp `-ffbx` (glTF)",
    "gltf-binary": "rigloft glTF, binary",
    "scene-binary": "rigloft scene file, binary",
    "scene-baked": "rigloft scene file, binary `--bake`",
    "assimp-fbxa": "assimp `-ffbxa` (glTF)",
    "gltf-ascii": "rigloft glTF, ASCII",
    "scene-ascii": "rigloft scene file, ASCII",
}
PEER_OF = {
    "gltf-binary": "assimp-fbx",
    "scene-binary": "assimp-fbx",
    "scene-baked": "assimp-fbx",
    "gltf-ascii": "assimp-fbxa",
    "scene-ascii": "assimp-fbxa",
}
FLAG = {"assimp-fbx": "-ffbx", "assimp-fbxa": "-ffbxa"}
RIGLOFT_RUNS = ["gltf-binary", "gltf-ascii", "scene-binary", "scene-ascii", "scene-baked"]
MODES = {0: "binary", 2: "ascii"}  # RigExport's mode numbers


def triangles(n):
    return f"{n // 1000000}M" if n % 1000000 == 0 else f"{n // 1000}k" if n % 1000 == 0 else str(n)


def spread(values, digits=2):
    if len(values) < 2:
        return ""
    return f"{min(values):.{digits}f}-{max(values):.{digits}f}"


def verdict(ok):
    return "**met**" if ok else "**missed**"


class Figures:
    """Medians of one run at one size, and the values they come from."""

    def __init__(self, wall, cpu, peak_mib, output_mb, own_peak=False):
        self.walls = wall
        self.wall = statistics.median(wall)
        self.cpu = statistics.median(cpu)
        self.peak = statistics.median(peak_mib)
        self.output = statistics.median(output_mb)
        self.own_peak = own_peak


def load_commands(path):
    rows = collections.defaultdict(lambda: ([], [], [], []))
    with open(path, encoding="utf-8") as f:
        for line in f:
            size, run, _, wall, user, system, rss, size_bytes = line.split("\t")
            wall_list, cpu_list, peak_list, out_list = rows[(int(size), run)]
            wall_list.append(float(wall))
            cpu_list.append(float(user) + float(system))
            peak_list.append(int(rss) / 1024)
            out_list.append(int(size_bytes) / 1e6)
    return {key: Figures(*value) for key, value in rows.items()}


def load_rig_export(path):
    """{(size, 'export'|'stream', 'binary'|'ascii'): Figures} from the benchmark's JSON."""
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    rows = collections.defaultdict(lambda: ([], [], [], []))
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    for b in report["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        m = re.match(r"(RigExport|StreamAlone)/mode:(\d+)/triangles:(\d+)/", b["name"])
        if not m or int(m.group(2)) not in MODES:
            continue
        unit = scale[b.get("time_unit", "ns")]
        key = (int(m.group(3)), "export" if m.group(1) == "RigExport" else "stream", MODES[int(m.group(2))])
        wall_list, cpu_list, peak_list, out_list = rows[key]
        wall_list.append(b["real_time"] * unit)
        cpu_list.append(b["cpu_time"] * unit)
        peak_list.append(b.get("peak_MB", 0) * 1e6 / 2**20)
        out_list.append(b.get("file_MB", 0))
    return {key: Figures(*value, own_peak=True) for key, value in rows.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for option in ("--work", "--sizes", "--compare", "--reps", "--commit", "--build", "--assimp", "--cores"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    compare = [int(s) for s in args.compare.split(",")]
    commands = load_commands(os.path.join(args.work, "runs.tsv"))
    plugin = load_rig_export(os.path.join(args.work, "rig-export.json"))
    with open(os.path.join(args.work, "loadavg.txt"), encoding="utf-8") as f:
        loads = [float(line.split()[0]) for line in f if line.strip()]

    out = []
    say = out.append
    say(f"Reference rig (host/bench, 64 bones, 2 animations of 300 frames) at "
        f"{', '.join(triangles(n) for n in sizes)} triangles; build {args.commit} ({args.build}); "
        f"assimp {args.assimp}; {args.cores} cores; medians of {args.reps} interleaved "
        f"repetition{'' if args.reps == '1' else 's'} after a warm-up; load average (1 min) {min(loads):.2f}-{max(loads):.2f} "
        f"over the run ({len(loads)} samples), {loads[0]:.2f} at the start.")
    say("")
    say("| triangles | run | wall s | wall range | CPU s | peak RSS MiB | output MB | ratio (wall) |")
    say("|---|---|---|---|---|---|---|---|")
    for n in sizes:
        for run, label in RUNS.items():
            f = commands.get((n, run))
            if not f:
                continue
            ratio = ""
            peer = commands.get((n, PEER_OF.get(run, "")))
            if peer:
                ratio = f"{f.wall / peer.wall:.2f}x {RUNS[PEER_OF[run]].split(' (')[0]}"
            say(f"| {triangles(n)} | {label} | {f.wall:.2f} | {spread(f.walls)} | {f.cpu:.2f} | {f.peak:.0f} "
                f"| {f.output:.1f} | {ratio} |")
        for mode in ("binary", "ascii"):
            export, stream = plugin.get((n, "export", mode)), plugin.get((n, "stream", mode))
            name = "binary" if mode == "binary" else "ASCII"
            for f, label in ((export, f"plug-in export alone, {name} keyed"), (stream, f"bare field stream, {name}")):
                if not f:
                    continue
                ratio = f"{export.wall / stream.wall:.2f}x the stream" if f is export and stream else ""
                say(f"| {triangles(n)} | {label} | {f.wall:.3f} | {spread(f.walls, 3)} | {f.cpu:.3f} "
                    f"| {f.peak:.1f} (own) | {f.output:.1f} | {ratio} |")
    say("")
    say("CPU = user + system of the whole process. Peak RSS: the process's maximum resident set "
        "(`/usr/bin/time %M`); \"(own)\" is the benchmark's peak above what its process held before "
        "the export or write, not a whole process. Output MB = 10^6 bytes.")
    say("")

    say("| target | triangles | measured | result |")
    say("|---|---|---|---|")
    for n in compare:
        for run, peer, what in (("gltf-binary", "assimp-fbx", "binary"), ("gltf-ascii", "assimp-fbxa", "ASCII")):
            f, p = commands.get((n, run)), commands.get((n, peer))
            if f and p:
                share = f.wall / p.wall
                say(f"| {what}: rigloft wall <= 1/3 of assimp `{FLAG[peer]}` | {triangles(n)} "
                    f"| {share:.2f}x ({f.wall:.2f} s / {p.wall:.2f} s) | {verdict(share <= PEER_SHARE)} |")
        for run, peer, what in (("gltf-binary", "assimp-fbx", "binary"), ("gltf-ascii", "assimp-fbxa", "ASCII")):
            f, p = commands.get((n, run)), commands.get((n, peer))
            if f and p:
                say(f"| {what}: rigloft peak RSS <= assimp's | {triangles(n)} "
                    f"| {f.peak:.1f} / {p.peak:.1f} MiB = {f.peak / p.peak:.3f}x | {verdict(f.peak <= p.peak)} |")
        for mode, limit in STREAM.items():
            e, s = plugin.get((n, "export", mode)), plugin.get((n, "stream", mode))
            if e and s:
                ratio = e.wall / s.wall
                say(f"| {'binary' if mode == 'binary' else 'ASCII'}: plug-in export <= {limit}x the bare stream "
                    f"| {triangles(n)} | {ratio:.2f}x wall ({e.cpu / s.cpu:.2f}x CPU) | {verdict(ratio <= limit)} |")
    low, high = sizes[0], sizes[-1]
    if high > low:
        limit = GROWTH * high / low
        for run in RIGLOFT_RUNS:
            a, b = commands.get((low, run)), commands.get((high, run))
            if a and b:
                time, cpu, memory = b.wall / a.wall, b.cpu / a.cpu, b.peak / a.peak
                say(f"| growth {triangles(low)} -> {triangles(high)} <= {limit:.3g}x, {RUNS[run]} "
                    f"| {triangles(low)}, {triangles(high)} | time {time:.1f}x (CPU {cpu:.1f}x), memory {memory:.1f}x "
                    f"| {verdict(time <= limit and memory <= limit)} |")
    print("\n".join(out))


if __name__ == "__main__":
    sys.exit(main())
