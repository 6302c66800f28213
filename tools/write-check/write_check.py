#!/usr/bin/env python3
"""Byte check of the notes host's writes on the note corpora under tests/data.

Usage:
    tools/write-check/write_check.py HOST TESTS_DATA [--jobs N] [--only NAME[,NAME]] [--keep] [--verbose]

    HOST        a built kestrin-notes-host (e.g. build/lib/kestrin/kestrin-notes-host)
    TESTS_DATA  the repository's tests/data folder

Each notes-folder corpus is copied into a scratch folder in three line-end
variants (as they are, all CRLF, mixed CRLF/LF) and every note is put through
the host's own requests (read, set, append, create; one host process per
request, the JSON request on standard input). Nothing in the scratch notes
folders is written by this script once the host has seen it. Per note and
variant:

  1 no-change   set with the HTML just read: no file in the folder changes
                (bytes, mtime, inode), no file appears
  2 word-edit   one word changed in the HTML: the note's file equals the
                original with exactly that word's bytes replaced; no other file
                changes
  3 set-back    read, set the HTML read before the edit: original bytes
  4 append      append typed text: the old bytes are an exact prefix, the
                rest is the typed line (and line ends / a Logseq "- ")
  5 undo        undo of the append as the app's undo does it (Store's
                restoreBackup: read, set the HTML read before the write; the
                host has no undo op of its own): original bytes
  6 create      create a note in the note's folder: exactly one new file, no
                other file changes, the new file holds what was typed

A refusal by the host (it says it can't change the note in place, and
nothing was written) is counted as "refused", not as a pass or a failure;
a refusal that left any byte changed is a failure. Checks that need a word
the note doesn't have (a whole run of letters, three or more, of any script,
found once in its HTML text and once in its file) are skipped, and counted.

Scratch: HOME, XDG_* and KESTRIN_DATA_DIR all point into one temporary
folder, removed at the end (unless --keep). Exit status: 0 when nothing
failed, 1 when any check failed, 2 on a usage or setup error.
"""

import argparse
import concurrent.futures
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata

NOTE_EXTS = (".md", ".markdown", ".txt")
HOST_TIMEOUT = 120


# --------------------------------------------------------------------------
# The corpora: (name, source folder relative to tests/data, layout)
# layout "copy": the folder as it is; "logseq-pages": its files as pages of a
# Logseq graph (logseq/config.edn, journals/, pages/), as the write tests lay
# the vault corpus's Logseq shapes out.

CORPORA = [
    ("vault-corpus/obsidian", "vault-corpus/obsidian", "copy"),
    ("vault-corpus/logseq", "vault-corpus/logseq", "logseq-pages"),
    ("vaults/obsidian", "vaults/obsidian", "copy"),
    ("vaults/logseq", "vaults/logseq", "copy"),
    ("app/vault", "app/vault", "copy"),
    ("privacy/vault", "privacy/vault", "copy"),
    ("text/encodings", "text/encodings", "copy"),
]

VARIANTS = ("as-is", "crlf", "mixed")


# --------------------------------------------------------------------------
# Encodings

def codec_from_name(name):
    """For text/encodings: the codec its file name names, e.g.
    german-french.utf-16le-bom.txt -> utf-16-le (the mark kept as U+FEFF)."""
    parts = name.split(".")
    if len(parts) < 3:
        return None
    enc = parts[-2]
    for suffix in ("-bom", "-crlf", "-cr"):
        if enc.endswith(suffix):
            enc = enc[: -len(suffix)]
    enc = {"utf-16le": "utf-16-le", "utf-16be": "utf-16-be", "utf-32le": "utf-32-le",
           "utf-32be": "utf-32-be"}.get(enc, enc)
    try:
        "a".encode(enc)
    except LookupError:
        return None
    return enc


def detect_codec(data, name):
    """The codec that decodes and encodes these bytes back exactly, or None."""
    candidates = []
    byname = codec_from_name(name)
    if byname:
        candidates.append(byname)
    if data.startswith(b"\xff\xfe\x00\x00"):
        candidates.append("utf-32-le")
    elif data.startswith(b"\xff\xfe"):
        candidates.append("utf-16-le")
    elif data.startswith(b"\xfe\xff"):
        candidates.append("utf-16-be")
    candidates.append("utf-8")
    for c in candidates:
        try:
            text = data.decode(c)
        except UnicodeDecodeError:
            continue
        if text.encode(c) == data:
            return c
    return None


LINE = re.compile(r"([^\r\n]*)(\r\n|\n|\r)|([^\r\n]+)$")


def split_lines(text):
    """[(line, end)] with end one of CRLF, LF, CR, or '' for a last line without one."""
    return [(m.group(1), m.group(2)) if m.group(2) else (m.group(3), "") for m in LINE.finditer(text)]


def with_line_ends(text, variant):
    lines = split_lines(text)
    out = []
    for i, (line, end) in enumerate(lines):
        if end:
            if variant == "crlf":
                end = "\r\n"
            elif variant == "mixed":
                end = "\r\n" if i % 2 == 0 else "\n"
        out.append(line + end)
    return "".join(out)


# --------------------------------------------------------------------------
# The host

class HostError(Exception):
    def __init__(self, status, kind, message, stderr):
        super().__init__(f"{kind}: {message}")
        self.status, self.kind, self.message, self.stderr = status, kind, message, stderr


class Host:
    def __init__(self, program, env):
        self.program, self.env = program, env
        self.runs = 0

    def __call__(self, request):
        self.runs += 1
        p = subprocess.run([self.program], input=json.dumps(request).encode(), env=self.env,
                           capture_output=True, timeout=HOST_TIMEOUT)
        if p.returncode == 0:
            return json.loads(p.stdout)
        err = p.stderr.decode("utf-8", "replace").strip()
        kind, message = "status%d" % p.returncode, err
        if p.returncode == 1:
            try:
                line = json.loads(err.splitlines()[-1])
                kind, message = line.get("error", kind), line.get("message", err)
            except (ValueError, IndexError):
                pass
        raise HostError(p.returncode, kind, message, err)


def scratch_env(base):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("KESTRIN_", "XDG_"))}
    for d in ("home", "data", "config", "cache", "state", "runtime", "kestrin"):
        os.makedirs(os.path.join(base, d), mode=0o700, exist_ok=True)
    env.update({
        "HOME": os.path.join(base, "home"),
        "XDG_DATA_HOME": os.path.join(base, "data"),
        "XDG_CONFIG_HOME": os.path.join(base, "config"),
        "XDG_CACHE_HOME": os.path.join(base, "cache"),
        "XDG_STATE_HOME": os.path.join(base, "state"),
        "XDG_RUNTIME_DIR": os.path.join(base, "runtime"),
        "KESTRIN_DATA_DIR": os.path.join(base, "kestrin"),
        "KESTRIN_NOTES_FOLDER": os.path.join(base, "notes"),
        "QT_QPA_PLATFORM": "offscreen",
        "LC_ALL": "C.UTF-8",
    })
    return env


# --------------------------------------------------------------------------
# The folder as files

def snapshot(root):
    """Every file under root (hidden ones too): rel -> (bytes, mtime_ns, inode, mode)."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for f in filenames:
            p = os.path.join(dirpath, f)
            st = os.lstat(p)
            rel = os.path.relpath(p, root)
            if os.path.islink(p):
                out[rel] = (b"->" + os.fsencode(os.readlink(p)), st.st_mtime_ns, st.st_ino, st.st_mode)
            else:
                with open(p, "rb") as fh:
                    out[rel] = (fh.read(), st.st_mtime_ns, st.st_ino, st.st_mode)
    return out


def tree_changes(before, after, allowed=()):
    """Files added, removed or changed in bytes, mtime, inode or mode, except `allowed`."""
    problems = []
    for rel in sorted(set(before) | set(after)):
        if rel in allowed:
            continue
        if rel not in after:
            problems.append(f"removed {rel}")
        elif rel not in before:
            problems.append(f"new file {rel} ({len(after[rel][0])} bytes: {show(after[rel][0][:80])})")
        else:
            b, a = before[rel], after[rel]
            what = [w for w, i in (("bytes", 0), ("mtime", 1), ("inode", 2), ("mode", 3)) if b[i] != a[i]]
            if what:
                problems.append(f"touched {rel} ({', '.join(what)})")
    return problems


def show(b):
    return repr(bytes(b))


def byte_diff(got, expected, context=24):
    """The first differing stretch of two byte strings, as exact bytes with context."""
    if got == expected:
        return "identical"
    n = min(len(got), len(expected))
    p = 0
    while p < n and got[p] == expected[p]:
        p += 1
    s = 0
    while s < n - p and got[len(got) - 1 - s] == expected[len(expected) - 1 - s]:
        s += 1
    lo = max(0, p - context)
    return (f"sizes got {len(got)} expected {len(expected)}; differ at byte {p} "
            f"(common end {s} bytes)\n"
            f"        before: {show(expected[lo:p])}\n"
            f"        expected: {show(expected[p:len(expected) - s])}\n"
            f"        got:      {show(got[p:len(got) - s])}\n"
            f"        after: {show(expected[len(expected) - s:len(expected) - s + context])}")


# --------------------------------------------------------------------------
# The word to edit

# A run of letters (and the marks that go with them), not inside a longer one.
WORD = re.compile(r"[^\W\d_](?:[^\W\d_]|[\u0300-\u036f\u1ab0-\u1aff\u20d0-\u20ff\ufe20-\ufe2f])*")


def is_word_char(c):
    return c == "_" or unicodedata.category(c)[0] in "LMN"


def whole_words(s, start=0, end=None):
    """(word, at) for each run of letters of three or more, whole."""
    end = len(s) if end is None else end
    for m in WORD.finditer(s, start, end):
        a, b = m.start(), m.end()
        if (a > 0 and is_word_char(s[a - 1])) or (b < len(s) and is_word_char(s[b])):
            continue
        if b - a >= 3:
            yield m.group(0), a


TAG = re.compile(r"<[^>]*>")


def html_text_spans(html):
    """(start, end) of the stretches of html outside tags."""
    spans, at = [], 0
    for m in TAG.finditer(html):
        spans.append((at, m.start()))
        at = m.end()
    spans.append((at, len(html)))
    return spans


def word_occurrences(text, word):
    return [at for w, at in whole_words(text) if w == word]


def replacement_for(word, text):
    for base in ("zebra", "quokka", "narwhal", "axolotl"):
        cand = (base.upper() if word.isupper() and len(word) > 1
                else base.capitalize() if word[0].isupper() else base)
        if cand.lower() not in text.lower():
            return cand
    return None


def choose_word(html, text):
    """A word (a whole run of letters, any script) shown once in the HTML's
    text and found once in the file's text
    (as a substring, so its bytes are unambiguous), with its place in the HTML;
    'Tuesday' (the corpus's own edit word) first, else the one nearest the
    middle of the note. A word inside a tag or next to an entity is left
    alone."""
    spans = html_text_spans(html)
    shown = {}
    for a, b in spans:
        for w, at in whole_words(html, a, b):
            shown.setdefault(w, []).append(at)
    # a word also inside a tag (an address, an attribute) is left alone
    tags = " ".join(m.group(0) for m in TAG.finditer(html))
    good = []
    for w, places in shown.items():
        if len(places) != 1 or w in tags or "&" + w in html:
            continue
        if text.count(w) != 1 or len(word_occurrences(text, w)) != 1:
            continue
        good.append((w, places[0]))
    if not good:
        return None
    for w, at in good:
        if w == "Tuesday":
            return w, at
    mid = len(html) / 2
    good.sort(key=lambda x: (abs(x[1] - mid), x[0]))
    return good[0]


# --------------------------------------------------------------------------
# One corpus in one variant

class Tally:
    def __init__(self):
        self.passed = self.refused = self.failed = self.skipped = 0
        self.failures = []   # text blocks
        self.refusals = []   # one line each
        self.skips = {}      # reason -> count
        self.leftout = []    # files the host didn't serve as notes, with its reason
        self.runs = 0

    def merge(self, o):
        self.passed += o.passed
        self.refused += o.refused
        self.failed += o.failed
        self.skipped += o.skipped
        self.failures += o.failures
        self.refusals += o.refusals
        self.leftout += o.leftout
        for k, v in o.skips.items():
            self.skips[k] = self.skips.get(k, 0) + v
        self.runs += o.runs

    @property
    def total(self):
        return self.passed + self.refused + self.failed


def lay_out(src, layout, dest, variant):
    """Copies the corpus into dest in the variant's line ends; returns the note
    files {rel: codec or None}."""
    if layout == "copy":
        shutil.copytree(src, dest, symlinks=True)
    else:
        os.makedirs(os.path.join(dest, "logseq"))
        os.makedirs(os.path.join(dest, "journals"))
        with open(os.path.join(dest, "logseq", "config.edn"), "wb") as f:
            f.write(b"{:meta/version 1}\n")
        shutil.copytree(src, os.path.join(dest, "pages"), symlinks=True,
                        ignore=shutil.ignore_patterns("README.md"))
    notes = {}
    for dirpath, dirnames, filenames in os.walk(dest):
        dirnames[:] = [d for d in dirnames if not d.startswith(".")]
        for f in filenames:
            if f.startswith(".") or not f.lower().endswith(NOTE_EXTS):
                continue
            p = os.path.join(dirpath, f)
            rel = os.path.relpath(p, dest)
            if rel.startswith("logseq" + os.sep + "bak"):
                continue
            with open(p, "rb") as fh:
                data = fh.read()
            codec = detect_codec(data, f)
            notes[rel] = codec
            if variant != "as-is" and codec:
                new = with_line_ends(data.decode(codec), variant).encode(codec)
                if new != data:
                    with open(p, "wb") as fh:
                        fh.write(new)
    return notes


def iso_ms(ts_ms):
    d = datetime.datetime.fromtimestamp(ts_ms / 1000, tz=datetime.timezone.utc)
    return d.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (ts_ms % 1000)


def run_corpus(program, data_dir, name, srcrel, layout, variant, scratch_root, verbose):
    t = Tally()
    base = tempfile.mkdtemp(prefix=re.sub(r"\W", "-", name) + "-" + variant + "-", dir=scratch_root)
    env = scratch_env(base)
    notes_root = env["KESTRIN_NOTES_FOLDER"]
    notes = lay_out(os.path.join(data_dir, srcrel), layout, notes_root, variant)
    # Each note's file gets a modification time of its own: the bulk read's
    # "modified" then says which file a note is.
    by_time = {}
    for i, rel in enumerate(sorted(notes)):
        ts = 1700000000 + 3600 * i
        os.utime(os.path.join(notes_root, rel), (ts, ts))
        by_time[iso_ms(ts * 1000)] = rel
    host = Host(program, env)
    where = f"{name} [{variant}]"

    def fail(note, check, text):
        t.failed += 1
        t.failures.append(f"FAIL {where} {note} {check}: {text}")

    def refuse(note, check, err, before, after):
        problems = tree_changes(before, after)
        if problems:
            fail(note, check, f"refused ({err.kind}: {err.message}) but the folder changed: "
                 + "; ".join(problems))
        else:
            t.refused += 1
            t.refusals.append(f"refused {where} {note} {check}: {err.kind}: {err.message}")

    def skip(reason, n=1):
        t.skipped += n
        t.skips[reason] = t.skips.get(reason, 0) + n

    def write(rel, ref, html, before):
        """Read the note, then set `html`, as the app saves: the file's bytes
        after, and whatever changed outside it."""
        host({"op": "read", **ref})
        host({"op": "set", **ref, "html": html})
        after = snapshot(notes_root)
        return after.get(rel, (b"",))[0], tree_changes(before, after, allowed={rel})

    def set_to(rel, check, ref, html, expected):
        """Read the note, set `html` back: the file must be `expected`, the rest as it was."""
        before = snapshot(notes_root)
        try:
            got, problems = write(rel, ref, html, before)
            if got != expected:
                fail(rel, check, "not the bytes before\n      " + byte_diff(got, expected))
            elif problems:
                fail(rel, check, "other files changed: " + "; ".join(problems))
            else:
                t.passed += 1
        except HostError as e:
            refuse(rel, check, e, before, snapshot(notes_root))

    try:
        before_bulk = snapshot(notes_root)
        listed = host({"op": "bulk"})
        problems = tree_changes(before_bulk, snapshot(notes_root))
        if problems:
            fail("(bulk read)", "setup", "the bulk read changed the notes folder: " + "; ".join(problems))
        mapped = {}
        for n in listed:
            rel = by_time.get(n.get("modified"))
            if rel is None or rel in mapped.values():
                fail(n.get("title"), "setup", f"no file of its own for a note modified {n.get('modified')}")
                continue
            mapped[n["id"]] = (rel, n)
        missing = set(notes) - {rel for rel, _ in mapped.values()}
        left_out = {}
        if missing:
            left_out = {x.get("name"): x.get("reason") for x in host({"op": "leftOut"})}
        for rel in sorted(missing):
            why = left_out.get(rel, "not served, and not listed as left out")
            skip(f"files the host left out ({why})", 6)
            t.leftout.append(f"{where} {rel}: {why}")

        create_count = 0
        for nid, (rel, n) in sorted(mapped.items(), key=lambda x: x[1][0]):
            path = os.path.join(notes_root, rel)
            codec = notes[rel]
            ref = {"id": nid, "folderId": n.get("folderId", "")}
            with open(path, "rb") as fh:
                original = fh.read()

            # 1. a save with no change writes nothing
            try:
                got = host({"op": "read", **ref})
                html0 = got["html"]
                before = snapshot(notes_root)
                host({"op": "set", **ref, "html": html0})
                after = snapshot(notes_root)
                problems = tree_changes(before, after)
                if problems:
                    got = after.get(rel, (b"",))[0]
                    fail(rel, "1 no-change", "; ".join(problems)
                         + ("\n      " + byte_diff(got, original) if got != original else ""))
                else:
                    t.passed += 1
            except HostError as e:
                fail(rel, "1 no-change", f"host failed: {e.kind}: {e.message}")
                skip("note can't be read", 5)
                continue

            # 2. one word changed: exactly its bytes
            # 3. the earlier text set back: the original bytes
            text = original.decode(codec) if codec else None
            chosen = choose_word(html0, text) if text is not None else None
            new = replacement_for(chosen[0], text) if chosen else None
            if text is None:
                skip("bytes not decodable to a known encoding (no edit made)", 2)
            elif not chosen or not new:
                skip("no word shown once in the HTML and found once in the file", 2)
            else:
                word, at = chosen
                edited_html = html0[:at] + new + html0[at + len(word):]
                expected = text.replace(word, new).encode(codec)
                before = snapshot(notes_root)
                try:
                    got, problems = write(rel, ref, edited_html, before)
                    edited_ok = False
                    if got == original:
                        fail(rel, "2 word-edit", f"{word} -> {new}: the host answered but wrote nothing")
                    elif got != expected:
                        fail(rel, "2 word-edit", f"{word} -> {new}: bytes other than the word's changed\n"
                             "      " + byte_diff(got, expected))
                    elif problems:
                        fail(rel, "2 word-edit", "other files changed: " + "; ".join(problems))
                    else:
                        t.passed += 1
                        edited_ok = True
                    if problems and got != expected:
                        t.failures[-1] += "\n      other files changed too: " + "; ".join(problems)
                except HostError as e:
                    refuse(rel, "2 word-edit", e, before, snapshot(notes_root))
                    skip("set-back not run: the edit was refused")
                    edited_ok = None
                if edited_ok is not None:
                    set_to(rel, "3 set-back", ref, html0, original)

            # 4. append: the old bytes an exact prefix
            # 5. undo of the append: the original bytes
            with open(path, "rb") as fh:
                current = fh.read()
            typed = "Bytecheck appended this line"
            before = snapshot(notes_root)
            appended = False
            try:
                got_read = host({"op": "read", **ref})
                host({"op": "append", **ref, "html": "<div>" + typed + "</div>", "text": typed})
                after = snapshot(notes_root)
                got = after.get(rel, (b"",))[0]
                problems = tree_changes(before, after, allowed={rel})
                tail_ok = True
                tail_note = ""
                if codec and got.startswith(current):
                    try:
                        tail = got[len(current):].decode(codec)
                        words = [ln for ln in re.split(r"\r\n|\n|\r", tail) if ln != ""]
                        tail_ok = words in ([typed], ["- " + typed])
                        tail_note = repr(tail)
                    except UnicodeDecodeError:
                        tail_ok, tail_note = False, show(got[len(current):])
                if not got.startswith(current):
                    fail(rel, "4 append", "the old bytes are not a prefix\n      "
                         + byte_diff(got[:len(current)], current))
                elif not tail_ok:
                    fail(rel, "4 append", "added more than the typed line: " + tail_note)
                elif problems:
                    fail(rel, "4 append", "other files changed: " + "; ".join(problems))
                else:
                    t.passed += 1
                    appended = True
                appended = appended or got != current
            except HostError as e:
                refuse(rel, "4 append", e, before, snapshot(notes_root))
                skip("undo not run: the append was refused")
            if appended:
                set_to(rel, "5 undo", ref, got_read["html"], current)

            # 6. create: one new file, nothing else touched
            create_count += 1
            title = f"Bytecheck {variant} {create_count}"
            body = "Made by the byte check."
            before = snapshot(notes_root)
            try:
                host({"op": "create", "folderId": n.get("folderId", ""),
                      "html": f"<div>{title}</div><div>{body}</div>", "text": f"{title}\n{body}"})
                after = snapshot(notes_root)
                new_files = sorted(set(after) - set(before))
                problems = tree_changes(before, after, allowed=set(new_files))
                if len(new_files) != 1:
                    fail(rel, "6 create", f"{len(new_files)} new files: {new_files}")
                elif problems:
                    fail(rel, "6 create", "other files changed: " + "; ".join(problems))
                else:
                    made = after[new_files[0]][0]
                    ok = (made == f"# {title}\n\n{body}\n".encode()
                          or made == f"title:: {title}\n- {body}\n".encode())
                    if not ok:
                        fail(rel, "6 create", f"{new_files[0]} holds {show(made)}")
                    else:
                        t.passed += 1
            except HostError as e:
                refuse(rel, "6 create", e, before, snapshot(notes_root))
            if verbose:
                print(f"  {where}: {rel} done", file=sys.stderr)
    except HostError as e:
        fail("(setup)", "bulk", f"host failed: {e.kind}: {e.message}")
    except Exception as e:  # a fault of the script or the folder: reported, never hidden
        fail("(script)", "error", f"{type(e).__name__}: {e}")
    finally:
        t.runs = host.runs
        shutil.rmtree(base, ignore_errors=True)
    return name, variant, t


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("host")
    ap.add_argument("data")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--only", default="")
    ap.add_argument("--keep", action="store_true", help="keep the scratch folder (its path is printed)")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--show-refusals", action="store_true",
                    help="also list each refusal and each file the host left out")
    a = ap.parse_args()
    program = os.path.abspath(a.host)
    data = os.path.abspath(a.data)
    if not os.access(program, os.X_OK):
        print(f"bytecheck: {program} isn't a program", file=sys.stderr)
        return 2
    corpora = [c for c in CORPORA if not a.only or c[0] in a.only.split(",")]
    for name, src, _ in corpora:
        if not os.path.isdir(os.path.join(data, src)):
            print(f"bytecheck: no corpus {src} under {data}", file=sys.stderr)
            return 2
    scratch = tempfile.mkdtemp(prefix="bytecheck-")
    tallies = {name: Tally() for name, _, _ in corpora}
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
            futures = [pool.submit(run_corpus, program, data, name, src, layout, v, scratch, a.verbose)
                       for name, src, layout in corpora for v in VARIANTS]
            for f in concurrent.futures.as_completed(futures):
                name, variant, t = f.result()
                tallies[name].merge(t)
                print(f"  done {name} [{variant}]: {t.passed}/{t.total} "
                      f"({t.refused} refused, {t.failed} failed, {t.skipped} skipped; {t.runs} host runs)",
                      file=sys.stderr, flush=True)
    finally:
        if a.keep:
            print(f"scratch kept: {scratch}", file=sys.stderr)
        else:
            shutil.rmtree(scratch, ignore_errors=True)

    allt = Tally()
    for name, _, _ in corpora:
        t = tallies[name]
        for f in t.failures:
            print(f)
        if a.show_refusals:
            for r in t.refusals:
                print(r)
            for r in t.leftout:
                print("left out " + r)
        allt.merge(t)
    print()
    for name, _, _ in corpora:
        t = tallies[name]
        skips = "; ".join(f"{v} {k}" for k, v in sorted(t.skips.items()))
        print(f"{name:24s} {t.passed:5d}/{t.total:<5d} passed  {t.refused:4d} refused  {t.failed:4d} failed"
              + (f"  (skipped: {skips})" if skips else ""))
    print(f"{'total':24s} {allt.passed:5d}/{allt.total:<5d} passed  {allt.refused:4d} refused  "
          f"{allt.failed:4d} failed  ({allt.skipped} skipped; {allt.runs} host runs)")
    return 1 if allt.failed else 0


if __name__ == "__main__":
    sys.exit(main())
