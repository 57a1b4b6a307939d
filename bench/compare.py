#!/usr/bin/env python3
"""Times the clearances listing pipeline against `jq .` and a bare RapidJSON SAX parse.

In one run: writes sandbox answers of 1,000, 10,000, 31,250 (50 MB) and 100,000
clearances to files, then for each file runs, interleaved and several times each,
  - bench_pipeline --file F   (our whole pipeline through the real window, offscreen)
  - jq . F > /dev/null        (pretty-printing only)
  - bench_bare_parse F        (read + SAX parse, raw numbers, null handler)
  - bench_bare_parse F --huge-pages   (the same, read into a buffer on huge pages)
and keeps the median. Prints the ratios and writes docs/perf/results.md, results.json,
time-vs-size.svg and README-section.md.

  bench/compare.py [--build build-perf] [--runs 3] [--sizes 1000,10000,31250,100000]

Only the Python standard library is used.
"""

import argparse
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_child(argv, stdout=subprocess.PIPE, env=None):
    """Runs a program; returns (wall seconds, peak RSS in MiB, stdout text, CPU seconds)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.PIPE, env=env)
    out = proc.stdout.read() if stdout == subprocess.PIPE else b""
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(argv), proc.returncode, err.decode(errors="replace")))
    return wall, usage.ru_maxrss / 1024.0, out.decode(errors="replace"), usage.ru_utime + usage.ru_stime


def last_json(text):
    for line in reversed(text.splitlines()):
        if line.startswith("{"):
            return json.loads(line)
    raise ValueError("no JSON line in output:\n" + text)


def median(values):
    return statistics.median(values)


def fmt_ms(ms):
    return "%.0f" % ms if ms >= 100 else ("%.1f" % ms if ms >= 1 else "%.2f" % ms)


def svg_chart(rows, path):
    """Log-log chart of time against answer size: ours, jq, bare parse."""
    width, height = 780, 440
    left, right, top, bottom = 70, 230, 30, 60
    pw, ph = width - left - right, height - top - bottom
    series = [
        ("Korvantide (whole pipeline)", "#1f5fbf", [(r["mb"], r["ours_cpu"]) for r in rows]),
        ("jq . (pretty-print only)", "#c0392b", [(r["mb"], r["jq_cpu"]) for r in rows]),
        ("read + bare SAX parse", "#7f8c8d", [(r["mb"], r["bare_cpu"]) for r in rows]),
        ("the same, huge-page read", "#27ae60", [(r["mb"], r["bare_hp_cpu"]) for r in rows]),
    ]
    xs = [x for _, _, pts in series for x, _ in pts]
    ys = [y for _, _, pts in series for _, y in pts if y > 0]
    x0, x1 = math.floor(math.log10(min(xs))), math.ceil(math.log10(max(xs)))
    y0, y1 = math.floor(math.log10(min(ys))), math.ceil(math.log10(max(ys)))
    if x1 == x0:
        x1 += 1
    if y1 == y0:
        y1 += 1

    def px(x):
        return left + (math.log10(x) - x0) / (x1 - x0) * pw

    def py(y):
        return top + ph - (math.log10(max(y, 10 ** y0)) - y0) / (y1 - y0) * ph

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
           'font-family="DejaVu Sans, Arial, sans-serif" font-size="12">' % (width, height, width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="18" font-size="14" font-weight="bold">Time against answer size '
           '(clearances listing, CPU time, log-log)</text>' % left]
    for e in range(x0, x1 + 1):
        x = px(10 ** e)
        out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#ddd"/>' % (x, top, x, top + ph))
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%s MB</text>' % (x, top + ph + 18, "%g" % 10 ** e))
    for e in range(y0, y1 + 1):
        y = py(10 ** e)
        label = "%g ms" % 10 ** e if e < 3 else "%g s" % 10 ** (e - 3)
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>' % (left, y, left + pw, y))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%s</text>' % (left - 6, y + 4, label))
    out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#444"/>' % (left, top, pw, ph))
    out.append('<text x="%d" y="%d" text-anchor="middle">answer size</text>' % (left + pw // 2, height - 18))
    for i, (name, colour, pts) in enumerate(series):
        pts = sorted(pts)
        d = " ".join("%s%.1f,%.1f" % ("M" if j == 0 else "L", px(x), py(y)) for j, (x, y) in enumerate(pts))
        out.append('<path d="%s" fill="none" stroke="%s" stroke-width="2"/>' % (d, colour))
        for x, y in pts:
            out.append('<circle cx="%.1f" cy="%.1f" r="3.5" fill="%s"/>' % (px(x), py(y), colour))
        ly = top + 20 + i * 22
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="2"/>'
                   % (left + pw + 12, ly, left + pw + 32, ly, colour))
        out.append('<text x="%d" y="%d" font-size="11">%s</text>' % (left + pw + 36, ly + 4, name))
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build-perf"), help="Release build directory")
    ap.add_argument("--runs", type=int, default=3, help="runs of each program per size (median kept)")
    ap.add_argument("--sizes", default="1000,10000,31250,100000",
                    help="clearance counts (31,250 sandbox clearances make 50 MB)")
    ap.add_argument("--out", default=os.path.join(ROOT, "docs", "perf"), help="where the results go")
    ap.add_argument("--data", default=None, help="folder for the answer files (default: a temporary one)")
    args = ap.parse_args()

    pipeline = os.path.join(args.build, "bench", "bench_pipeline")
    bare = os.path.join(args.build, "bench", "bench_bare_parse")
    jq = shutil.which("jq")
    for prog in (pipeline, bare):
        if not os.access(prog, os.X_OK):
            sys.exit("missing %s: cmake --build %s --target bench_pipeline bench_bare_parse" % (prog, args.build))
    if not jq:
        sys.exit("jq is not installed")
    sizes = [int(s) for s in args.sizes.split(",") if s]
    data = args.data or tempfile.mkdtemp(prefix="kv-perf-")
    os.makedirs(data, exist_ok=True)
    os.makedirs(args.out, exist_ok=True)

    load_before = os.getloadavg()
    files = {}
    for n in sizes:
        path = os.path.join(data, "clearances-%d.json" % n)
        if not os.path.exists(path):
            run_child([pipeline, "--records", str(n), "--write", path])
        files[n] = path

    rows = []
    for n in sizes:
        path = files[n]
        ours, jqs, bares, bares_hp = [], [], [], []
        for _ in range(args.runs):
            # Interleaved, so that a burst of load from elsewhere hits all of them alike.
            _, _, out, _ = run_child([pipeline, "--file", path, "--json"])
            ours.append(last_json(out))
            wall, rss, _, cpu = run_child([jq, ".", path], stdout=subprocess.DEVNULL)
            jqs.append((wall * 1000, cpu * 1000, rss))
            _, _, out, _ = run_child([bare, path, "--json"])
            bares.append(last_json(out))
            _, _, out, _ = run_child([bare, path, "--json", "--huge-pages"])
            bares_hp.append(last_json(out))
        size = ours[0]["bytes"]
        stage_names = list(ours[0]["stages"].keys())
        row = {
            "records": n,
            "bytes": size,
            "mb": size / 1e6,
            "rows": ours[0]["rows"],
            "stages_wall": {k: median([r["stages"][k] for r in ours]) for k in stage_names},
            "stages_cpu": {k: median([r["cpu_stages"][k] for r in ours]) for k in stage_names},
            "ours_wall": median([r["total_ms"] for r in ours]),
            "ours_cpu": median([r["cpu_total_ms"] for r in ours]),
            "peak_mib": median([r["peak_mib"] for r in ours]),
            "base_mib": median([r["base_mib"] for r in ours]),
            "jq_wall": median([w for w, _, _ in jqs]),
            "jq_cpu": median([c for _, c, _ in jqs]),
            "jq_peak_mib": median([m for _, _, m in jqs]),
            "bare_wall": median([b["total_ms"] for b in bares]),
            "bare_cpu": median([b["cpu_total_ms"] for b in bares]),
            "bare_hp_wall": median([b["total_ms"] for b in bares_hp]),
            "bare_hp_cpu": median([b["cpu_total_ms"] for b in bares_hp]),
        }
        for kind in ("wall", "cpu"):
            row["vs_jq_" + kind] = row["ours_" + kind] / row["jq_" + kind]
            row["vs_bare_" + kind] = row["ours_" + kind] / row["bare_" + kind]
            row["vs_bare_hp_" + kind] = row["ours_" + kind] / row["bare_hp_" + kind]
        row["mem_x"] = (row["peak_mib"] - row["base_mib"]) * 1048576 / size
        rows.append(row)
        print("%7d records %6.1f MB | ours %s ms wall, %s CPU | jq %s wall, %s CPU | bare %s wall, %s CPU | "
              "ours/jq %.3f wall, %.3f CPU | ours/bare %.2f wall, %.2f CPU | ours/bare-hp %.2f CPU | growth %.2fx"
              % (n, row["mb"], fmt_ms(row["ours_wall"]), fmt_ms(row["ours_cpu"]), fmt_ms(row["jq_wall"]),
                 fmt_ms(row["jq_cpu"]), fmt_ms(row["bare_wall"]), fmt_ms(row["bare_cpu"]), row["vs_jq_wall"],
                 row["vs_jq_cpu"], row["vs_bare_wall"], row["vs_bare_cpu"], row["vs_bare_hp_cpu"], row["mem_x"]),
              flush=True)
    load_after = os.getloadavg()

    def linearity(big, small):
        scale = big["records"] / small["records"]
        out = {k: big["stages_cpu"][k] / (scale * small["stages_cpu"][k]) if small["stages_cpu"][k] > 0
               else float("nan") for k in small["stages_cpu"]}
        out["total"] = big["ours_cpu"] / (scale * small["ours_cpu"])
        return out

    small, big = rows[0], rows[-1]
    linear = linearity(big, small)
    mid = next((r for r in rows if r["records"] * 10 == big["records"]), None)
    linear_mid = linearity(big, mid) if mid else None

    stage_names = list(small["stages_cpu"].keys())
    md = ["| clearances | answer | " + " | ".join(stage_names)
          + " | **ours** wall / CPU | `jq .` wall / CPU | read + bare SAX wall / CPU | the same, huge-page read"
          " wall / CPU | **ours / jq** wall / CPU | **ours / bare** wall / CPU | ours / bare, huge-page read, CPU"
          " | peak RSS (growth, × answer) |",
          "|" + "---:|" * (len(stage_names) + 10)]
    for r in rows:
        md.append("| %s | %.1f MB | %s | **%s / %s** | %s / %s | %s / %s | %s / %s | **%.2f / %.2f** | "
                  "**%.1f / %.1f** | %.1f | %.0f MiB (%.0f MiB, %.1f×) |" % (
                      "{:,}".format(r["records"]), r["mb"],
                      " | ".join(fmt_ms(r["stages_cpu"][k]) for k in stage_names),
                      fmt_ms(r["ours_wall"]), fmt_ms(r["ours_cpu"]), fmt_ms(r["jq_wall"]), fmt_ms(r["jq_cpu"]),
                      fmt_ms(r["bare_wall"]), fmt_ms(r["bare_cpu"]), fmt_ms(r["bare_hp_wall"]),
                      fmt_ms(r["bare_hp_cpu"]), r["vs_jq_wall"], r["vs_jq_cpu"], r["vs_bare_wall"],
                      r["vs_bare_cpu"], r["vs_bare_hp_cpu"], r["peak_mib"], r["peak_mib"] - r["base_mib"],
                      r["mem_x"]))
    table = "\n".join(md)
    lin = ("Linearity (CPU), %s records against %d× %s records (1.00 = exactly linear; fixed costs such as the "
           "first paint and the bounded best fit pull this ratio down): " % (
               "{:,}".format(big["records"]), big["records"] // small["records"], "{:,}".format(small["records"]))
           + ", ".join("%s %.2f" % (k, v) for k, v in linear.items()) + ".")
    if linear_mid:
        lin += (" Against 10× %s records: " % "{:,}".format(mid["records"])
                + ", ".join("%s %.2f" % (k, v) for k, v in linear_mid.items()) + ".")
    load = "Load average (1/5/15 min) %.1f/%.1f/%.1f before, %.1f/%.1f/%.1f after, on %d cores." % (
        load_before + load_after + (os.cpu_count(),))
    method = ("Milliseconds, median of %d interleaved runs; stage columns are CPU time. *Ours* is the whole "
              "clearances listing after the answer arrives, through the real window offscreen (`bench_pipeline`): "
              "read the file, decode, parse into the document, lay out the pane text, fill the response pane, "
              "build the tree with capture and table rows, captions (paint events let through), grid first row "
              "and best fit, and the paint after the flow. `jq .` only pretty-prints to /dev/null (process wall "
              "and CPU time). The bare parse reads the file and runs RapidJSON's SAX reader with raw numbers and "
              "a null handler, as a plain program with the standard allocator; the huge-page read is the same "
              "program reading into a buffer on advised huge pages, as the client's own large buffers are (on this "
              "virtual machine a page fault and a TLB miss are dear, so this floor is several times lower). CPU time is the fairer ratio on a shared machine: wall time also counts the time "
              "spent waiting for a core. Peak RSS is `ru_maxrss` of our process; growth is the peak minus the "
              "process before the answer (Qt and the window), × answer is that growth over the answer size."
              % args.runs)

    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump({"rows": rows, "linearity_cpu": linear, "linearity_cpu_vs_10x": linear_mid,
                   "load_before": load_before, "load_after": load_after}, f, indent=1)
    svg_chart(rows, os.path.join(args.out, "time-vs-size.svg"))
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write("# Listing pipeline against jq and a bare parse\n\n%s\n\n%s\n\n%s\n\n%s\n\n"
                "![time against answer size](time-vs-size.svg)\n\nMade by `bench/compare.py`.\n"
                % (table, method, lin, load))
    section = """## Performance

Operators list tens of thousands of clearances. Korvantide shows such an answer whole, as pane,
tree and grid. One run of `bench/compare.py` on this 2-core machine, on sandbox answers:

%s

%s

%s %s

![time against answer size](docs/perf/time-vs-size.svg)

Reproduce (Release build):

```sh
cmake -S . -B build-perf -DCMAKE_BUILD_TYPE=Release
cmake --build build-perf -j2 --target bench_pipeline bench_bare_parse bench_window velmor-sandbox
python3 bench/compare.py --build build-perf          # this table, the chart, docs/perf/
build-perf/bench/bench_pipeline --records 31250      # one size (50 MB), stage by stage
build-perf/bench/bench_window --records 100000       # the real window over loopback HTTPS
```
""" % (table, method, lin, load)
    with open(os.path.join(args.out, "README-section.md"), "w") as f:
        f.write(section)
    print(lin)
    print(load)
    print("wrote %s/{results.md,results.json,time-vs-size.svg,README-section.md}" % os.path.relpath(args.out, ROOT))


if __name__ == "__main__":
    main()
