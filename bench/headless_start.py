#!/usr/bin/env python3
"""Starts the real runner headless on a game that draws nothing (its first
room's creation code decodes a JSON text) RUNS times and prints the median
and worst wall time, CPU time (user and system, steadier on a loaded
machine) and peak memory (the child's maximum resident set) of a start,
and whether the run mapped the GL driver or LLVM (the dynamic loader's own
report of one more run), with the machine's load and the CPUs the bench
may use (pin it with taskset for steadier figures).

A child started from Python inherits Python's own peak as its maximum
resident set, which hides any figure below it: where /usr/bin/time exists
the peak is read from a second series of starts under it (as its own fork),
so its own start (a few milliseconds on some machines) is not in the wall
time. For scale, the bench also times starts of /bin/true the same way.

Usage: bench/headless_start.py [--build DIR] [--runner PROGRAM] [--runs N]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

CODE = (
    'push.s "{\\"a\\": [1, 2, 3], \\"b\\": {\\"c\\": \\"d\\"}}"\n'
    "conv.s.v\ncall.i json_decode 1\npopz.v\nexit.i\n"
)

DRIVER_NAMES = ("_dri.so", "libLLVM", "libEGL_mesa", "libGLX_mesa", "libgallium")
# Opened by their first use (an HTTP request, an archive unpacked, a font
# file, an Ogg or MP3 sound, a pattern, a JPEG, GIF, DXT or PNG image, a
# stream inflated or a checksum, a character past ASCII, the first GL
# device), with what they link.
LAZY_NAMES = ("libcurl", "libepoxy", "libssl", "libzip", "libcrypto", "libfreetype", "libbrotli", "libvorbisidec", "libogg",
              "libmpg123", "libpcre2", "libjpeg", "libgif", "libsquish", "libgomp", "libpng16", "libz.so", "libutf8proc")


def build_game(datafile, folder):
    manifest = {
        "header": {"name": "g", "bytecode_version": 16, "window": {"width": 64, "height": 64}, "room_order": [0]},
        "code": [{"name": "room_create", "text": CODE}],
        "rooms": [{"name": "room_only", "creation_code": "room_create"}],
    }
    path = os.path.join(folder, "game.json")
    with open(path, "w") as f:
        json.dump(manifest, f)
    game = os.path.join(folder, "game.win")
    subprocess.run([datafile, "build", path, "-o", game], check=True, stdout=subprocess.DEVNULL, timeout=60)
    return game


TIME = "/usr/bin/time"


def start_once(runner, game, log, env, peak_file=None):
    command = [runner, "-headless", "-game", game, "-output", log]
    if peak_file:
        command = [TIME, "-f", "%M", "-o", peak_file] + command
    began = time.perf_counter()
    child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        _, status, usage = os.wait4(child.pid, 0)
    except BaseException:
        child.kill()
        raise
    child.returncode = os.waitstatus_to_exitcode(status)
    wall = time.perf_counter() - began
    if child.returncode != 0:
        sys.exit(f"the runner ended with status {child.returncode}")
    peak = usage.ru_maxrss / 1024.0
    if peak_file:
        with open(peak_file) as f:
            peak = int(f.read().split()[-1]) / 1024.0
    return wall * 1000.0, peak, (usage.ru_utime + usage.ru_stime) * 1000.0


def time_true():
    began = time.perf_counter()
    subprocess.run(["/bin/true"], check=True)
    return (time.perf_counter() - began) * 1000.0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(here, "..", "build"))
    parser.add_argument("--runner")
    parser.add_argument("--runs", type=int, default=100)
    args = parser.parse_args()
    runner = args.runner or os.path.join(args.build, "runner")
    datafile = os.path.join(args.build, "datafile")
    for program in (runner, datafile):
        if not os.access(program, os.X_OK):
            sys.exit(f"no {program}: build the runner and datafile targets")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    with tempfile.TemporaryDirectory() as folder:
        game = build_game(datafile, folder)
        log = os.path.join(folder, "game.log")
        start_once(runner, game, log, env)  # the files in the page cache
        peak_file = os.path.join(folder, "peak") if os.access(TIME, os.X_OK) else None
        walls, peaks, cpus, trues = [], [], [], []
        load_before = os.getloadavg()[0]
        for _ in range(args.runs):
            wall, peak, cpu = start_once(runner, game, log, env)
            walls.append(wall)
            cpus.append(cpu)
            peaks.append(start_once(runner, game, log, env, peak_file)[1] if peak_file else peak)
            trues.append(time_true())
        loads = os.path.join(folder, "ld")
        start_once(runner, game, log, dict(env, LD_DEBUG="files", LD_DEBUG_OUTPUT=loads))
        loaded = ""
        for name in os.listdir(folder):
            if name.startswith("ld."):
                with open(os.path.join(folder, name), errors="replace") as f:
                    loaded += f.read()
    mapped = sorted({n for n in DRIVER_NAMES if n in loaded})
    lazy = sorted({n for n in LAZY_NAMES if n in loaded})
    libraries = len({line.split("file=")[1].split()[0] for line in loaded.splitlines() if "file=" in line})
    cpus_allowed = len(os.sched_getaffinity(0))
    print(f"headless start of a game that draws nothing, {args.runs} starts")
    print(f"load average {load_before:.1f} before, {os.getloadavg()[0]:.1f} after, on {os.cpu_count()} CPUs;"
          f" the bench may use {cpus_allowed}")
    print(f"wall time   median {statistics.median(walls):7.1f} ms   worst {max(walls):7.1f} ms")
    print(f"/bin/true   median {statistics.median(trues):7.1f} ms   (the cost of any start here)")
    print(f"CPU time    median {statistics.median(cpus):7.1f} ms   worst {max(cpus):7.1f} ms")
    print(f"peak memory median {statistics.median(peaks):7.1f} MB   worst {max(peaks):7.1f} MB"
          + ("" if peak_file else "   (at least Python's own: no /usr/bin/time)"))
    print("GL driver or LLVM mapped: " + (", ".join(mapped) if mapped else "no"))
    print("libraries opened on first use mapped: " + (", ".join(lazy) if lazy else "no"))
    print(f"libraries loaded: {libraries}")


if __name__ == "__main__":
    main()
