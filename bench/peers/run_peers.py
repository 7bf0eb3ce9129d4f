#!/usr/bin/env python3
"""Whole-process benchmark: Vistra beside the viewers a Linux user would otherwise pick.

Each viewer is started under Xvfb (1920x1080) on generated photo-like pictures whose centre has a
known colour; bench_peer_probe execs it, polls the centre pixel of its window through the X server
and reports the time from exec to that colour, the time from a key press to the next picture's
colour, and the peak resident memory. Viewers run interleaved run by run (the order rotates), and
the table gives medians with ratios against the fastest peer and against a minimal Qt program.
Vistra gets a fresh home (empty thumbnail cache) for each cold run; warm runs reuse a home that
has seen the picture once and are reported apart.

Peers come from Debian's packages: bench/peers/install-peers.sh. Build the bench targets first:
  cmake --build build --target vistra bench_minimal_qt bench_peer_pictures bench_peer_probe
Usage: bench/peers/run_peers.py [--build build] [--runs 5] [--pictures DIR] [--only NAME,...]
VISTRA_BENCH_TRACE=1 also prints one Vistra start-up trace per picture (stderr of a cold run).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GEOMETRY = "1920x1080"
PEERS = ("feh", "nsxiv", "gpicview")


class Display:
    """One Xvfb for the whole run, started again should it die under a viewer."""

    def __init__(self):
        self.xvfb, self.name = start_xvfb()

    def alive(self):
        if self.xvfb.poll() is not None:
            print("Xvfb ended (status %s); starting it again" % self.xvfb.returncode, file=sys.stderr)
            self.xvfb, self.name = start_xvfb()
        return self.name

    def stop(self):
        self.xvfb.terminate()
        self.xvfb.wait()


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", GEOMETRY + "x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


def load_pictures(bench_dir, folder):
    manifest = os.path.join(folder, "manifest.tsv")
    if not os.path.exists(manifest):
        os.makedirs(folder, exist_ok=True)
        print("writing the pictures into", folder, file=sys.stderr)
        with open(manifest + ".part", "w") as out:
            subprocess.run([os.path.join(bench_dir, "bench_peer_pictures"), folder], stdout=out, check=True)
        os.rename(manifest + ".part", manifest)
    colours = {}
    with open(manifest) as f:
        for line in f:
            name, colour = line.split()
            colours[name] = colour
    return colours


class Viewer:
    """How to start one viewer on a list of files, and which key steps to the next one."""

    def __init__(self, name, argv, key, env=None, fresh_home=False, home=None):
        self.name, self.argv, self.key, self.env = name, argv, key, env or {}
        self.fresh_home, self.home = fresh_home, home

    def command(self, files):
        return self.argv(files)


def viewers(build, bench_dir, colours_of, warm_home):
    vistra = os.path.join(build, "bin", "vistra")
    out = [
        Viewer("feh", lambda f: ["feh", "--scale-down", "-g", GEOMETRY] + f, "Right"),
        Viewer("nsxiv", lambda f: ["nsxiv", "-g", GEOMETRY] + f, "n"),
        # gpicview takes one file and browses its folder.
        Viewer("gpicview", lambda f: ["gpicview", f[0]], "Right"),
        Viewer("minimal-qt", lambda f: [os.path.join(bench_dir, "bench_minimal_qt")] + colours_of(f), "Right"),
    ]
    if os.access(vistra, os.X_OK):
        out.append(Viewer("vistra", lambda f: [vistra, f[0]], "Right", fresh_home=True))
        out.append(Viewer("vistra-warm", lambda f: [vistra, f[0]], "Right", home=warm_home))
    return out


def home_env(home):
    for sub in ("config", "cache", "data", "runtime"):
        os.makedirs(os.path.join(home, sub), mode=0o700, exist_ok=True)
    # A user who has answered the first start's default-viewer question once: without this its window
    # stands in front of the picture and takes the keys.
    settings = os.path.join(home, "config", "Vistra", "config.ini")
    if not os.path.exists(settings):
        os.makedirs(os.path.dirname(settings), exist_ok=True)
        with open(settings, "w") as f:
            f.write("[app]\ndefault_viewer_start_tip=0\n")
    return {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"), "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_RUNTIME_DIR": os.path.join(home, "runtime")}


def probe(probe_bin, display, viewer, files, first, nxt, timeout_ms, scratch, trace=False, attempt=0, held=None):
    env = dict(os.environ, DISPLAY=display.alive())
    env.pop("QT_QPA_PLATFORM", None)
    fresh = None
    if viewer.fresh_home:
        fresh = tempfile.mkdtemp(prefix="home-", dir=scratch)
        env.update(home_env(fresh))
    elif viewer.home:
        env.update(home_env(viewer.home))
    if trace:
        env["VISTRA_TRACE_STARTUP"] = "1"
    args = [probe_bin, "--color", first, "--timeout", str(timeout_ms)]
    if nxt:
        args += ["--next", nxt, "--key", viewer.key, "--pause", "1000"]
    if held:
        args += ["--hold", ",".join(held), "--repeat", "33"]
    result = subprocess.run(args + ["--"] + viewer.command(files), env=env, capture_output=True, text=True)
    if fresh:
        shutil.rmtree(fresh, ignore_errors=True)
    if trace and result.stderr.strip():
        print("--- start-up trace of %s on %s" % (viewer.name, os.path.basename(files[0])), file=sys.stderr)
        print(result.stderr.rstrip(), file=sys.stderr)
    fields = {}
    for item in result.stdout.split():
        if "=" in item:
            k, v = item.split("=", 1)
            fields[k] = v
    if "first_ms" not in fields and "cannot open display" in result.stderr and attempt < 3:
        time.sleep(0.5)
        return probe(probe_bin, display, viewer, files, first, nxt, timeout_ms, scratch, trace, attempt + 1, held)
    if "first_ms" not in fields:
        raise RuntimeError("probe failed for %s: %s" % (viewer.name, result.stderr.strip()[-400:]))
    return (float(fields["first_ms"]), float(fields["next_ms"]), int(fields["peak_kb"]), fields.get("window", "?"),
            float(fields.get("held_ms", -1)))


def median_or_none(values):
    good = [v for v in values if v >= 0]
    return statistics.median(good) if good else None


def fmt(v, unit=""):
    return "no picture" if v is None else ("%.0f%s" % (v, unit))


def ratio(best, v):
    return "-" if best is None or v is None or v == 0 else "%.2fx" % (best / v)



def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(REPO, "build"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--pictures", default=None, help="folder to keep the generated pictures in")
    ap.add_argument("--only", default="", help="comma-separated viewers to run")
    ap.add_argument("--timeout", type=int, default=8000, help="ms to wait for a colour")
    opts = ap.parse_args()
    bench_dir = os.path.join(opts.build, "bench")
    probe_bin = os.path.join(bench_dir, "bench_peer_probe")
    for tool in (probe_bin, os.path.join(bench_dir, "bench_minimal_qt")):
        if not os.access(tool, os.X_OK):
            sys.exit("build %s first" % os.path.basename(tool))
    scratch = tempfile.mkdtemp(prefix="vistra-peers-")
    pictures = opts.pictures or os.path.join(scratch, "pictures")
    colours = load_pictures(bench_dir, pictures)
    folder = sorted(n for n in colours if n.startswith("folder/"))
    scenarios = [
        ("6000x4000 JPEG", ["jpeg6000.jpg"], False),
        ("12000x8000 JPEG", ["jpeg12000.jpg"], False),
        ("4000x3000 photo-like PNG", ["png4000.png"], False),
        ("folder of 12 MP JPEGs: next after 1 s; then the key held (a press per 33 ms), ms per picture",
         folder, True),
    ]
    colours_of = lambda files: [colours[os.path.relpath(f, pictures)] for f in files]
    warm_home = os.path.join(scratch, "warm-home")
    all_viewers = viewers(opts.build, bench_dir, colours_of, warm_home)
    if opts.only:
        wanted = set(opts.only.split(","))
        all_viewers = [v for v in all_viewers if v.name in wanted]
    trace = os.environ.get("VISTRA_BENCH_TRACE") == "1"
    display = Display()
    try:
        for title, names, stepping in scenarios:
            files = [os.path.join(pictures, n) for n in names]
            first, nxt = colours[names[0]], (colours[names[1]] if stepping else None)
            held = [colours[n] for n in names[2:]] if stepping else None
            results = {v.name: [] for v in all_viewers}
            given_up = set()
            for v in all_viewers:
                if v.home:  # one unmeasured run fills the warm home's caches
                    probe(probe_bin, display, v, files, first, nxt, opts.timeout, scratch)
            if trace and any(v.name == "vistra" for v in all_viewers):
                probe(probe_bin, display, next(v for v in all_viewers if v.name == "vistra"), files, first, nxt,
                      opts.timeout, scratch, trace=True)
            for run in range(opts.runs):
                shift = run % len(all_viewers)
                for v in all_viewers[shift:] + all_viewers[:shift]:
                    if v.name in given_up:
                        continue
                    r = probe(probe_bin, display, v, files, first, nxt, opts.timeout, scratch, held=held)
                    results[v.name].append(r)
                    if r[0] < 0:
                        given_up.add(v.name)  # shows no picture: do not wait for it again
            print_table(title, results, stepping)
    finally:
        display.stop()
        shutil.rmtree(os.path.join(scratch, "warm-home"), ignore_errors=True)
        if not opts.pictures:
            shutil.rmtree(scratch, ignore_errors=True)


def print_table(title, results, stepping):
    rows = {}
    for name, runs in results.items():
        if not runs:
            continue
        rows[name] = (median_or_none([r[0] for r in runs]), median_or_none([r[1] for r in runs]) if stepping else None,
                      statistics.median(r[2] for r in runs) / 1024.0, runs[-1][3], len(runs),
                      median_or_none([r[4] for r in runs]) if stepping else None)
    peer_first = [rows[p][0] for p in PEERS if p in rows and rows[p][0] is not None]
    peer_next = [rows[p][1] for p in PEERS if p in rows and rows[p][1] is not None]
    peer_rss = [rows[p][2] for p in PEERS if p in rows and rows[p][0] is not None]
    peer_held = [rows[p][5] for p in PEERS if p in rows and rows[p][5] is not None]
    best_held = min(peer_held) if peer_held else None
    best_first = min(peer_first) if peer_first else None
    best_next = min(peer_next) if peer_next else None
    least_rss = min(peer_rss) if peer_rss else None
    qt = rows.get("minimal-qt")
    print("\n== %s (medians; 'x' = how many times faster than the baseline, RSS as a share of the leanest peer)"
          % title)
    head = "%-12s %10s %9s %9s" % ("viewer", "first ms", "vs peer", "vs Qt")
    if stepping:
        head += " %9s %9s %9s %9s %9s" % ("next ms", "vs peer", "vs Qt", "held ms", "vs peer")
    head += " %10s %8s %10s %5s" % ("peak MB", "vs peer", "window", "runs")
    print(head)
    for name, (first, nxt, rss, window, n, held) in rows.items():
        line = "%-12s %10s %9s %9s" % (name, fmt(first), ratio(best_first, first), ratio(qt[0] if qt else None, first))
        if stepping:
            line += " %9s %9s %9s %9s %9s" % (fmt(nxt), ratio(best_next, nxt), ratio(qt[1] if qt else None, nxt),
                                              fmt(held), ratio(best_held, held))
        share = "-" if least_rss is None or first is None else "%.2f" % (rss / least_rss)
        line += " %10.1f %8s %10s %5d" % (rss, share, window, n)
        print(line)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
