#!/usr/bin/env python3
"""Every write Kestrin makes to a copy of real notes, bytes compared.

Usage:
    tools/write-race/write_check.py HOST FOLDER [FOLDER ...] [--race-ms 40] [--keep]

    HOST    a built kestrin-notes-host (e.g. build/lib/kestrin/kestrin-notes-host)
    FOLDER  notes to copy (a vault, a graph, tests/data/vault-corpus); each is
            copied to a scratch folder, with a CRLF and a mixed-line-end copy of
            every UTF-8 note beside it, and only the copy is written

Each note is written through the host as the app and the tool write it (one
host process per request): a save with no change (the note's own text, as
the editor saves it), a one-word edit of that text, its undo (the HTML the
note read as before, as the app's undo sends it), an append of typed text and
its undo; one note is created in each folder. After every step the file is
compared with what that step may change:

  no change    the bytes and the modification time as they were
  one word     only that word's bytes differ (the text around it, its encoding
               and its line ends as they were)
  undo         the bytes as they were before the write undone
  append       the bytes before are the file's start, the typed text after them
  create       the new file alone; no other file changed

At the end every file but the created ones must hold its first bytes again.
With --race-ms, the same runs while another program appends a line to the
note every that many ms (O_APPEND, as editors' autosave and sync tools do):
a write refused because the note changed since its read is counted, not a
fault; a line of the other program's lost or doubled, or a line of the note
lost, is.
Exit status: 0 when nothing changed beyond what was asked, 1 otherwise.
"""

import argparse
import hashlib
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from write_race import Appender, Refused, ask, host_env, scratch  # noqa: E402

WORD = re.compile(r"\b([A-Za-z]{4,})\b")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def snapshot(root):
    files = {}
    for d, dirs, names in os.walk(root):
        dirs[:] = [x for x in dirs if not x.startswith(".")]
        for n in names:
            p = os.path.join(d, n)
            files[os.path.relpath(p, root)] = hashlib.sha1(read_bytes(p)).hexdigest()
    return files


def copy_with_line_ends(src, dst):
    """The folder, and a CRLF and a mixed copy of each UTF-8 note of it."""
    shutil.copytree(src, dst, symlinks=True)
    for d, dirs, names in os.walk(dst):
        dirs[:] = [x for x in dirs if not x.startswith(".") and x != "logseq"]
        for n in names:
            if not n.endswith(".md"):
                continue
            p = os.path.join(d, n)
            data = read_bytes(p)
            try:
                data.decode("utf-8")
            except UnicodeDecodeError:
                continue
            lf = data.replace(b"\r\n", b"\n")
            lines = lf.split(b"\n")
            mixed = b"".join(l + (b"\r\n" if i % 2 else b"\n") for i, l in enumerate(lines[:-1])) + lines[-1]
            base = p[:-3]
            with open(base + " crlf.md", "wb") as f:
                f.write(lf.replace(b"\n", b"\r\n"))
            with open(base + " mixed.md", "wb") as f:
                f.write(mixed)


def text_offset(data, lf_offset):
    """Where character `lf_offset` of the text with CRLF read as LF lies in
    the UTF-8 text with its own line ends."""
    text = data.decode("utf-8")
    at = seen = 0
    while seen < lf_offset:
        if text[at] == "\r" and at + 1 < len(text) and text[at + 1] == "\n":
            at += 1
        at += 1
        seen += 1
    return len(text[:at].encode("utf-8"))


class Check:
    def __init__(self, host, env, race_ms):
        self.host, self.env, self.race_ms = host, env, race_ms
        self.faults = []
        self.counts = {"notes": 0, "no change": 0, "one word": 0, "undo": 0, "append": 0, "create": 0,
                       "refused (changed since read)": 0, "other program's lines": 0}

    def fault(self, note, step, what):
        self.faults.append("%s: %s: %s" % (note, step, what))

    def step(self, name, note, request):
        try:
            return ask(self.host, self.env, request)
        except Refused as e:
            if self.race_ms and e.kind == "changed":
                self.counts["refused (changed since read)"] += 1
            else:
                self.fault(note, name, "refused: %s" % e)
            return None

    def note(self, root, note):
        rel = note["file"]
        path = os.path.join(root, rel)
        ref = {"id": note["id"], "folderId": note["folderId"]}
        before = read_bytes(path)
        mtime = os.stat(path).st_mtime_ns
        appender = None
        if self.race_ms:
            appender = Appender(path, self.race_ms / 1000.0)
            appender.start()
        try:
            self.writes(rel, path, ref, before, mtime)
        finally:
            if appender:
                appender.stop.set()
                appender.join()
        after = read_bytes(path)
        if not appender:
            if after != before:
                self.fault(rel, "end", "the file doesn't hold its first bytes again")
            return
        self.counts["other program's lines"] += len(appender.lines)
        for line in appender.lines:
            if after.count(line) != 1:
                self.fault(rel, "race", "the other program's line %r is there %d times" % (line, after.count(line)))
        # Every line the note had is still there, in order, once the other
        # program's lines are taken out: its first one is glued to the last
        # line of a note that doesn't end in a line break.
        # A refused undo may leave the one word's case changed.
        ours = after
        for line in appender.lines:
            ours = ours.replace(line, b"\n", 1)
        rest = iter(ours.replace(b"\r\n", b"\n").lower().split(b"\n"))
        for line in before.replace(b"\r\n", b"\n").lower().split(b"\n"):
            if not any(line == other for other in rest):
                self.fault(rel, "race", "the note's line %r is gone" % line)
                break

    def writes(self, rel, path, ref, before, mtime):
        read = self.step("read", rel, dict(ref, op="read"))
        if not read or "source" not in read:
            self.fault(rel, "read", "no source served")
            return
        self.counts["notes"] += 1
        race = bool(self.race_ms)
        source, html = read["source"], read["html"]

        # A save with no change.
        if self.step("no change", rel, dict(ref, op="set", source=source, revision=read["revision"])) is not None:
            self.counts["no change"] += 1
            if not race and (read_bytes(path) != before or os.stat(path).st_mtime_ns != mtime):
                self.fault(rel, "no change", "the file was written")

        # A one-word edit, then its undo.
        m = WORD.search(source)
        if m:
            word = m.group(1)
            other = word.upper() if word != word.upper() else word.lower()
            edited = source[:m.start(1)] + other + source[m.end(1):]
            now = read_bytes(path)
            if self.step("one word", rel, dict(ref, op="set", source=edited, revision=read["revision"])) is not None:
                self.counts["one word"] += 1
                after = read_bytes(path)
                if not race:
                    try:
                        at = text_offset(now, m.start(1))
                        expected = now[:at] + other.encode() + now[at + len(word.encode()):]
                    except UnicodeDecodeError:
                        expected = None  # another encoding: the window below
                    if expected is not None and after != expected:
                        self.fault(rel, "one word", "bytes beyond the word changed")
                    prefix = len(os.path.commonprefix([now, after]))
                    suffix = len(os.path.commonprefix([now[prefix:][::-1], after[prefix:][::-1]]))
                    if len(now) - prefix - suffix > 4 * len(word):
                        self.fault(rel, "one word", "%d bytes changed" % (len(now) - prefix - suffix))
                if self.step("undo", rel, dict(ref, op="set", html=html, undo=True)) is not None:
                    self.counts["undo"] += 1
                    if not race and read_bytes(path) != now:
                        self.fault(rel, "undo of the edit", "the bytes aren't those before the edit")

        # An append of typed text, then its undo.
        read = self.step("read", rel, dict(ref, op="read"))
        if not read:
            return
        now = read_bytes(path)
        typed = "Called the landlord on Tuesday\n- ask about the heating\n- [ ] send the photos"
        if self.step("append", rel, dict(ref, op="append", html="", text=typed)) is not None:
            self.counts["append"] += 1
            after = read_bytes(path)
            if not race:
                tail = after[len(now):].decode("utf-8", "replace")
                if not after.startswith(now):
                    self.fault(rel, "append", "the bytes before aren't the file's start")
                elif "Called the landlord on Tuesday" not in tail or "send the photos" not in tail:
                    self.fault(rel, "append", "the typed text isn't after them: %r" % tail)
            if self.step("undo", rel, dict(ref, op="set", html=read["html"], undo=True)) is not None:
                self.counts["undo"] += 1
                if not race and read_bytes(path) != now:
                    self.fault(rel, "undo of the append", "the bytes aren't those before the append")

    def create(self, root, folder_id, name):
        before = snapshot(root)
        made = self.step("create", name, {"op": "create", "folderId": folder_id, "html": "",
                                          "text": "Packing list\nsocks\n\n- [ ] charger"})
        if made is None:
            return None
        self.counts["create"] += 1
        after = snapshot(root)
        if after.get(made["file"]) is None:
            self.fault(name, "create", "no file %s" % made["file"])
        for rel, h in before.items():
            if after.get(rel) != h:
                self.fault(name, "create", "%s changed" % rel)
        extra = set(after) - set(before) - {made["file"]}
        if extra:
            self.fault(name, "create", "other new files: %s" % sorted(extra))
        return made["file"]


def run(host, folders, race_ms, keep):
    with scratch("write-check-", keep) as base:
        env = host_env(base)
        root = env["KESTRIN_NOTES_FOLDER"]
        shutil.rmtree(root)
        os.makedirs(root)
        for src in folders:
            copy_with_line_ends(src, os.path.join(root, os.path.basename(os.path.normpath(src))))
        first = snapshot(root)
        check = Check(host, env, race_ms)
        notes = ask(host, env, {"op": "bulk"})
        for note in notes:
            check.note(root, note)
        created = set()
        for folder_id in sorted({n["folderId"] for n in notes}):
            made = check.create(root, folder_id, "folder " + folder_id)
            if made:
                created.add(made)
        if not race_ms:
            last = snapshot(root)
            for rel, h in first.items():
                if last.get(rel) != h:
                    check.fault(rel, "end", "changed after every write was undone")
            for rel in set(last) - set(first) - created:
                check.fault(rel, "end", "a file nobody made")
        return check


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("host")
    parser.add_argument("folders", nargs="+")
    parser.add_argument("--race-ms", type=int, default=0)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    check = run(args.host, args.folders, args.race_ms, args.keep)
    print("another program appending every %d ms" % args.race_ms if args.race_ms else "no other program")
    for k, v in check.counts.items():
        print("  %-30s %d" % (k, v))
    print("  %-30s %d" % ("faults", len(check.faults)))
    kinds = {}
    for f in check.faults:
        kind = re.sub(r"%r|b'.*'|b\".*\"|\d+", "…", f.split(": ", 1)[1])
        kinds[kind] = kinds.get(kind, 0) + 1
    for kind, n in sorted(kinds.items(), key=lambda kv: -kv[1]):
        print("  %6d  %s" % (n, kind))
    for f in check.faults[:40]:
        print("    " + f)
    return 1 if check.faults else 0


if __name__ == "__main__":
    sys.exit(main())
