#!/usr/bin/env python3
"""Lines another program loses while the notes host writes the same note.

Usage:
    tools/write-race/write_race.py HOST [--writes N] [--intervals 10,40,100] [--keep]

    HOST  a built kestrin-notes-host (e.g. build/lib/kestrin/kestrin-notes-host)

For each interval, a note "Log.md" in a scratch notes folder is written 100
times by the host as Kestrin writes it (one host process per request, the
JSON request on standard input): a read, then an append of a typed line or a
set of the note's HTML with one word changed, in turn. All the while another
program appends a numbered line to the same file every INTERVAL ms, as
editors' autosave and sync tools do (open with O_APPEND, one write, close).
Afterwards every line the other program wrote is looked for in the file:

  lost        lines of the other program's not in the file
  twice       lines of the other program's in it more than once
  made        Kestrin's writes the host reported made (appends, sets)
  refused     writes the host refused because the file changed since the
              read before them ("changed"); nothing of the file changes then
  missing     Kestrin's appends reported made whose line isn't there once

Exit status: 0 when no line was lost, doubled or missing, 1 otherwise, 2 on
a usage or setup error.
"""

import argparse
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time


def host_env(base):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("KESTRIN_", "XDG_"))}
    for d in ("home", "data", "config", "cache", "kestrin", "notes"):
        os.makedirs(os.path.join(base, d), mode=0o700, exist_ok=True)
    env.update({
        "HOME": os.path.join(base, "home"),
        "XDG_DATA_HOME": os.path.join(base, "data"),
        "XDG_CONFIG_HOME": os.path.join(base, "config"),
        "XDG_CACHE_HOME": os.path.join(base, "cache"),
        "KESTRIN_DATA_DIR": os.path.join(base, "kestrin"),
        "KESTRIN_NOTES_FOLDER": os.path.join(base, "notes"),
        "LC_ALL": "C.UTF-8",
    })
    return env


class Refused(Exception):
    def __init__(self, kind, message):
        super().__init__(f"{kind}: {message}")
        self.kind = kind


def ask(host, env, request):
    p = subprocess.run([host], input=json.dumps(request).encode(), env=env, capture_output=True, timeout=60)
    if p.returncode == 0:
        return json.loads(p.stdout)
    err = p.stderr.decode("utf-8", "replace").strip()
    try:
        line = json.loads(err.splitlines()[-1])
        raise Refused(line.get("error", "?"), line.get("message", err))
    except (ValueError, IndexError):
        raise Refused("status%d" % p.returncode, err)


class Appender(threading.Thread):
    """Another program: a numbered line every `interval` seconds."""

    def __init__(self, path, interval):
        super().__init__(daemon=True)
        self.path, self.interval = path, interval
        self.lines = []
        self.stop = threading.Event()

    def run(self):
        n = 0
        next_at = time.monotonic()
        while not self.stop.is_set():
            line = b"- from the phone %d\n" % n
            fd = os.open(self.path, os.O_WRONLY | os.O_APPEND | os.O_CLOEXEC)
            os.write(fd, line)
            os.close(fd)
            self.lines.append(line)
            n += 1
            next_at += self.interval
            self.stop.wait(max(0.0, next_at - time.monotonic()))


@contextlib.contextmanager
def scratch(prefix, keep):
    """A scratch folder for one run, removed after it unless `keep`."""
    base = tempfile.mkdtemp(prefix=prefix)
    try:
        yield base
    finally:
        if keep:
            print("kept", base, file=sys.stderr)
        else:
            shutil.rmtree(base, ignore_errors=True)


def measure(host, interval_ms, writes, keep):
    with scratch("write-race-", keep) as base:
        env = host_env(base)
        path = os.path.join(env["KESTRIN_NOTES_FOLDER"], "Log.md")
        with open(path, "wb") as f:
            f.write(b"# Log\n\nRound 0.\n\n")
        notes = ask(host, env, {"op": "bulk"})
        note = next(n for n in notes if n.get("file") == "Log.md")
        ref = {"id": note["id"], "folderId": note["folderId"]}

        appender = Appender(path, interval_ms / 1000.0)
        appender.start()
        made = {"append": 0, "set": 0}
        refused = {}
        appended = []
        last_set = 0
        started = time.monotonic()
        for w in range(1, writes + 1):
            op = "append" if w % 2 else "set"
            try:
                html = ask(host, env, dict(ref, op="read"))["html"]
                if op == "append":
                    ask(host, env, dict(ref, op="append", html="", text="Kestrin %d" % w))
                    appended.append(w)
                else:
                    edited = html.replace("Round %d." % last_set, "Round %d." % w)
                    ask(host, env, dict(ref, op="set", html=edited))
                    last_set = w
                made[op] += 1
            except Refused as e:
                refused[e.kind] = refused.get(e.kind, 0) + 1
        seconds = time.monotonic() - started
        appender.stop.set()
        appender.join()

        with open(path, "rb") as f:
            data = f.read()
        lost = sum(1 for line in appender.lines if data.count(line) == 0)
        twice = sum(1 for line in appender.lines if data.count(line) > 1)
        missing = sum(1 for w in appended if data.count(b"Kestrin %d\n" % w) != 1)
        first = b"# Log\n\nRound %d.\n" % last_set
        return {
            "interval_ms": interval_ms,
            "writes": writes,
            "seconds": round(seconds, 1),
            "other_lines": len(appender.lines),
            "lost": lost,
            "twice": twice,
            "made_append": made["append"],
            "made_set": made["set"],
            "refused": refused,
            "missing": missing,
            "last_set_there": data.startswith(first),
        }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("host")
    parser.add_argument("--writes", type=int, default=100)
    parser.add_argument("--intervals", default="10,40,100")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    if not os.access(args.host, os.X_OK):
        print("write_race: no host program at", args.host, file=sys.stderr)
        return 2
    bad = False
    print("interval  writes  seconds  other's lines  lost  twice  made (append+set)  refused  missing")
    for interval in (int(x) for x in args.intervals.split(",")):
        r = measure(args.host, interval, args.writes, args.keep)
        refused = ", ".join("%s %d" % kv for kv in sorted(r["refused"].items())) or "0"
        print("%5d ms  %6d  %7.1f  %13d  %4d  %5d  %9d+%-7d  %7s  %7d" % (
            r["interval_ms"], r["writes"], r["seconds"], r["other_lines"], r["lost"], r["twice"],
            r["made_append"], r["made_set"], refused, r["missing"]))
        bad |= r["lost"] > 0 or r["twice"] > 0 or r["missing"] > 0 or not r["last_set_there"]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
