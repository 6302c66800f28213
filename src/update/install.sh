#!/bin/sh
# Updates Kestrin's own files in an installed prefix to a staged release,
# after the running application has exited, and starts the new version.
# Only the paths of the plan are written or removed; nothing else that
# shares the prefix is touched.
#
#   kestrin-update.sh PID NEW DEST RELAUNCH STAGE LOG [OLD] [PROGRAM]
#       NEW is the staged tree, DEST the prefix; STAGE holds the plan, one
#       line each: "dir PATH" (a folder to make), "put PATH [NOW]" (a file
#       to write from NEW), "keep PATH ASIDE" (the person's changed file at
#       PATH, moved to ASIDE once the new one is in place), "drop PATH
#       [NOW]" (an old file to remove), "leave PATH" (an old file the
#       person changed, left where it is). NOW is what PATH held when the
#       update was planned ("sha256:HEX", "link:HEX" with the hex of a
#       link's target, or "-" for anything); no
#       NOW: nothing was there. A file is replaced or removed only while it
#       still holds that.
#   kestrin-update.sh --recover DEST LOG
#       finishes or rolls back an update that was interrupted. Exits 0 when
#       there was nothing to do or it was done; when it had to leave the
#       update as it is (this account can't write there, or the journal is
#       damaged), 3 when the old version is whole in place, 4 when the new
#       one is, 5 when neither is, 6 when the journal can't tell.
#
# The swap is journalled in DEST/share/kestrin/update.journal, whose first
# line is the phase:
#   prepare  each new file is copied beside its place as PATH.kestrin-new,
#            each old one kept as PATH.kestrin-old (a hard link); the old
#            files are all still in place. Interrupted: rolled back.
#   swap     each PATH.kestrin-new is renamed over PATH, an atomic step
#            per file, so every file is always whole. Interrupted: finished.
#   clean    dropped files and the kept old ones are removed. Interrupted:
#            finished.
# One update or recovery runs at a time (a lock on DEST/share/kestrin).

if [ "$1" = "--recover" ]; then
    MODE=recover
    DEST="$2"
    LOG="$3"
    NEW=""
    STAGE=""
    RELAUNCH=0
else
    MODE=install
    PID="$1"
    NEW="$2"
    DEST="$3"
    RELAUNCH="$4"
    STAGE="$5"
    LOG="$6"
    OLD="${7:-$DEST}"
    PROGRAM="${8:-lib/kestrin/Kestrin}"
fi

# "true", not ":": a special built-in whose redirection fails ends the shell.
if [ -n "$LOG" ] && { true >>"$LOG"; } 2>/dev/null; then
    exec >>"$LOG" 2>&1
fi

OWN="$DEST/share/kestrin"
JOURNAL="$OWN/update.journal"

# Numbered steps, where tests stop the script dead (KESTRIN_UPDATE_KILL_AT)
# or make a file's step fail as a full disk would (KESTRIN_UPDATE_FAIL_AT).
STEP=0
step() {
    STEP=$((STEP + 1))
    if [ -n "$KESTRIN_UPDATE_KILL_AT" ] && [ "$STEP" = "$KESTRIN_UPDATE_KILL_AT" ]; then
        kill -KILL $$
    fi
}
file_step() {
    step
    if [ -n "$KESTRIN_UPDATE_FAIL_AT" ] && [ "$STEP" = "$KESTRIN_UPDATE_FAIL_AT" ]; then
        echo "step $STEP failed"
        return 1
    fi
    return 0
}

# A plan path: relative, plain names only, no "." or ".." piece.
safe_path() {
    case "$1" in
        '' | /* | *//* | */ | *[!A-Za-z0-9._+@/-]*) return 1 ;;
        . | .. | ./* | ../* | */. | */.. | */./* | */../*) return 1 ;;
    esac
    return 0
}

# The journal's phase, and its plan lines. Loops read the journal by
# redirection, not through a pipe, so they run in this shell: a step's stop
# stops the whole script and a failure returns from the function.
phase() {
    sed -n '1p' "$JOURNAL"
}
entries() {
    sed '1d' "$JOURNAL"
}
folders_deepest_first() {
    sed -n 's/^dir //p' "$JOURNAL" | sort -r
}

# Whether PATH still holds what the plan found there (see NOW above).
expect_ok() {
    case "$2" in
        '') [ ! -e "$DEST/$1" ] && [ ! -L "$DEST/$1" ] ;;
        link:*)
            # The link still points where it did when the plan was made:
            # another program's link put there since is never replaced.
            [ -L "$DEST/$1" ] \
                && [ "link:$(printf '%s' "$(readlink -- "$DEST/$1")" | od -An -v -tx1 | tr -d ' \n')" = "$2" ]
            ;;
        -) true ;;
        sha256:*)
            [ -f "$DEST/$1" ] && [ ! -L "$DEST/$1" ] \
                && [ "sha256:$(sha256sum <"$DEST/$1" | cut -d ' ' -f 1)" = "$2" ]
            ;;
        *) false ;;
    esac
}

# Replaces the journal in one rename, so it is always whole.
set_phase() {
    { echo "$1" && entries; } >"$JOURNAL.tmp" && sync_file "$JOURNAL.tmp" && mv -f "$JOURNAL.tmp" "$JOURNAL"
}
sync_file() {
    sync "$1" 2>/dev/null || true
}
# The prepared copies and the folders holding them reach the disk before the
# swap. Only these: a whole-system sync waits on every other program's writes.
sync_prepared() {
    entries | sed -n 's/^put \([^ ]*\).*/\1/p' | while read -r path; do
        printf '%s\n' "$DEST/$path.kestrin-new" "$(dirname -- "$DEST/$path")"
    done | sort -u | xargs -r -d '\n' sync -- 2>/dev/null || true
}

# Rolls back a prepare: the old files were never moved. Fails, keeping the
# journal, when a scratch file can't be removed.
undo_prepare() {
    undone=0
    while read -r kind path expect; do
        if [ "$kind" = put ]; then
            rm -f "$DEST/$path.kestrin-new" "$DEST/$path.kestrin-old" || undone=1
        fi
    done <"$JOURNAL"
    folders_deepest_first | while read -r path; do
        rmdir "$DEST/$path" 2>/dev/null
    done
    [ "$undone" = 0 ] || return 1
    rm -f "$JOURNAL" "$JOURNAL.tmp"
}

# Rolls back a swap: each old file back in its place, each new-only one gone.
# Fails, keeping the journal, when a file won't move.
undo_swap() {
    undone=0
    while read -r kind path expect; do
        [ "$kind" = put ] || continue
        if [ -e "$DEST/$path.kestrin-new" ] || [ -L "$DEST/$path.kestrin-new" ]; then
            # Not swapped yet: the old file is still in its place.
            rm -f "$DEST/$path.kestrin-new" "$DEST/$path.kestrin-old" || undone=1
        elif [ -e "$DEST/$path.kestrin-old" ] || [ -L "$DEST/$path.kestrin-old" ]; then
            mv -f -T "$DEST/$path.kestrin-old" "$DEST/$path" || undone=1
        else
            rm -f "$DEST/$path" || undone=1
        fi
    done <"$JOURNAL"
    folders_deepest_first | while read -r path; do
        rmdir "$DEST/$path" 2>/dev/null
    done
    [ "$undone" = 0 ] || return 1
    rm -f "$JOURNAL" "$JOURNAL.tmp"
}

# Moves every prepared file into place; fails at the first that won't move,
# or whose place no longer holds what the plan found there.
do_swap() {
    while read -r kind path expect; do
        [ "$kind" = put ] || continue
        if [ -e "$DEST/$path.kestrin-new" ] || [ -L "$DEST/$path.kestrin-new" ]; then
            if ! expect_ok "$path" "$expect"; then
                echo "$path changed since the update began"
                return 1
            fi
            mv -f -T "$DEST/$path.kestrin-new" "$DEST/$path" || return 1
            file_step || return 1
        fi
    done <"$JOURNAL"
}

# Removes what the new release no longer has and the kept old files, then
# the folders of Kestrin's own that this left empty.
# The person's changed files are moved aside first, before the kept old
# files go.
do_clean() {
    while read -r kind path expect; do
        if [ "$kind" = keep ] && { [ -e "$DEST/$path.kestrin-old" ] || [ -L "$DEST/$path.kestrin-old" ]; }; then
            mv -f -T "$DEST/$path.kestrin-old" "$DEST/$expect" && echo "kept your changed $path as $expect"
        fi
    done <"$JOURNAL"
    while read -r kind path expect; do
        case "$kind" in
            drop)
                if expect_ok "$path" "$expect"; then
                    rm -f "$DEST/$path"
                elif [ -e "$DEST/$path" ] || [ -L "$DEST/$path" ]; then
                    echo "left $path as it is: it changed since the update began"
                fi
                ;;
            put) rm -f "$DEST/$path.kestrin-old" ;;
            leave) echo "left $path as it is: it was changed since Kestrin installed it" ;;
        esac
    done <"$JOURNAL"
    step
    entries | sed -n 's/^drop \([^ ]*\).*/\1/p' | while read -r path; do
        dir=$(dirname "$path")
        while case "$dir" in lib/kestrin/* | share/kestrin/*) true ;; *) false ;; esac; do
            rmdir "$DEST/$dir" 2>/dev/null || break
            dir=$(dirname "$dir")
        done
    done
    rm -f "$JOURNAL"
}

# Whether this account may change every folder the journal names (a folder
# the update was to make counts as the nearest one that exists).
may_write() {
    [ -w "$OWN" ] || return 1
    while read -r kind path expect; do
        case "$kind" in put | drop | keep) ;; *) continue ;; esac
        dir="$DEST/${path%/*}"
        while [ ! -e "$dir" ] && [ "$dir" != "$DEST" ]; do
            dir="${dir%/*}"
        done
        [ -w "$dir" ] || return 1
    done <"$JOURNAL"
}

# Which version the files in place amount to, as the journal's phase says:
# old, new or none (half swapped).
whole_version() {
    case "$(phase)" in
        prepare) echo old ;;
        clean) echo new ;;
        swap)
            left=0
            swapped=0
            while read -r kind path expect; do
                [ "$kind" = put ] || continue
                if [ -e "$DEST/$path.kestrin-new" ] || [ -L "$DEST/$path.kestrin-new" ]; then
                    left=$((left + 1))
                else
                    swapped=$((swapped + 1))
                fi
            done <"$JOURNAL"
            if [ "$left" = 0 ]; then
                echo new
            elif [ "$swapped" = 0 ]; then
                echo old
            else
                echo none
            fi
            ;;
        *) echo none ;;
    esac
}

# The status of an update left as it is, by the version in place.
left_status() {
    case "$1" in
        old) return 3 ;;
        new) return 4 ;;
        *) return 5 ;;
    esac
}

# Finishes or rolls back whatever the journal says was under way, and says
# only what happened.
recover() {
    if [ ! -f "$JOURNAL" ]; then
        # Cut short while the journal was first written: nothing changed.
        rm -f "$JOURNAL.tmp" 2>/dev/null
        [ -e "$JOURNAL.tmp" ] || return 0
        echo "could not remove $JOURNAL.tmp (this account can't write to $OWN); nothing else was changed"
        return 3
    fi
    case "$(phase)" in
        prepare | swap | clean) ;;
        *)
            echo "the update journal $JOURNAL is damaged, so the interrupted update was left as it is"
            return 6
            ;;
    esac
    if ! may_write; then
        version=$(whole_version)
        echo "this account ($(id -un 2>/dev/null || id -u)) can't write to $DEST, so the interrupted update was left as it is (whole version in place: $version)"
        left_status "$version"
        return
    fi
    rm -f "$JOURNAL.tmp"
    case "$(phase)" in
        prepare)
            if undo_prepare; then
                echo "rolled back an interrupted update"
            else
                echo "could not remove all of an interrupted update's copies; the old version is in place"
                return 3
            fi
            ;;
        swap)
            if do_swap; then
                set_phase clean && do_clean
                echo "finished an interrupted update"
            elif undo_swap; then
                echo "could not finish an interrupted update; rolled it back"
            else
                version=$(whole_version)
                echo "could not finish or roll back an interrupted update (whole version in place: $version)"
                left_status "$version"
                return
            fi
            ;;
        clean)
            do_clean
            echo "finished an interrupted update"
            ;;
    esac
}

# Holds the lock on DEST/share/kestrin for the rest of the script.
lock() {
    if command -v flock >/dev/null 2>&1 && exec 9<"$OWN"; then
        flock -w 300 9 || {
            echo "another update is still running"
            exit 1
        }
    fi
}

# Starts the application of the prefix in a session of its own, so it
# outlives this script.
open_app() {
    if [ "$RELAUNCH" = "1" ]; then
        setsid "$DEST/$PROGRAM" </dev/null >/dev/null 2>&1 &
    fi
}

if [ "$MODE" = recover ]; then
    if [ -z "$DEST" ] || [ ! -d "$OWN" ]; then
        exit 2
    fi
    [ -f "$JOURNAL" ] || [ -f "$JOURNAL.tmp" ] || exit 0
    lock
    echo "$(date) update: recovering $DEST"
    recover
    exit $?
fi

echo "$(date) update: $NEW -> $DEST (replacing $OLD)"

PLAN="$STAGE/plan"
if [ -z "$DEST" ] || [ -z "$OLD" ] || [ ! -d "$NEW" ] || [ ! -d "$OWN" ] || [ ! -f "$PLAN" ]; then
    echo "bad arguments"
    exit 2
fi
if ! safe_path "$PROGRAM"; then
    echo "bad arguments"
    exit 2
fi
bad_plan() {
    echo "bad plan"
    exit 2
}
while read -r kind path expect; do
    safe_path "$path" || bad_plan
    case "$kind" in
        dir | leave) [ -z "$expect" ] || bad_plan ;;
        put | drop)
            case "$expect" in
                '' | -) ;;
                link:*)
                    case "${expect#link:}" in '' | *[!0-9a-f]*) bad_plan ;; esac
                    ;;
                sha256:*)
                    hex="${expect#sha256:}"
                    [ "${#hex}" = 64 ] || bad_plan
                    case "$hex" in *[!0-9a-f]*) bad_plan ;; esac
                    ;;
                *) bad_plan ;;
            esac
            ;;
        keep) safe_path "$expect" || bad_plan ;;
        *) bad_plan ;;
    esac
done <"$PLAN"

case "$PID" in
    '' | *[!0-9]*) ;;
    *)
        if [ "$PID" -gt 0 ]; then
            waits=0
            while kill -0 "$PID" 2>/dev/null && [ "$waits" -lt 240 ]; do
                sleep 0.25
                waits=$((waits + 1))
            done
        fi
        ;;
esac

lock
if ! recover; then
    echo "an earlier update was cut short and could not be finished; nothing was changed"
    open_app
    exit 1
fi

# The journal first, before anything in the prefix changes.
{ echo prepare && cat "$PLAN"; } >"$JOURNAL.tmp" && sync_file "$JOURNAL.tmp" && mv -f "$JOURNAL.tmp" "$JOURNAL" || {
    rm -f "$JOURNAL.tmp"
    echo "could not write the update journal; nothing was changed"
    open_app
    exit 1
}
step

# Prepare: each new file beside its place, each old one kept.
do_prepare() {
    while read -r kind path expect; do
        case "$kind" in
            dir) mkdir "$DEST/$path" || return 1 ;;
            put)
                if ! expect_ok "$path" "$expect"; then
                    echo "$path changed since the update was planned"
                    return 2
                fi
                rm -f "$DEST/$path.kestrin-new" "$DEST/$path.kestrin-old"
                cp -P -p "$NEW/$path" "$DEST/$path.kestrin-new" || return 1
                if [ -e "$DEST/$path" ] || [ -L "$DEST/$path" ]; then
                    ln -P "$DEST/$path" "$DEST/$path.kestrin-old" 2>/dev/null \
                        || cp -P -p "$DEST/$path" "$DEST/$path.kestrin-old" || return 1
                fi
                ;;
            *) continue ;;
        esac
        file_step || return 1
    done <"$JOURNAL"
}

do_prepare
prepared=$?
if [ "$prepared" != 0 ]; then
    undo_prepare
    if [ "$prepared" = 2 ]; then
        echo "the update was stopped; the old version is left as it was"
    else
        echo "copy failed; the old version is left as it was"
    fi
    open_app
    exit 1
fi
sync_prepared

# Swap.
if ! set_phase swap; then
    undo_prepare
    echo "could not write the update journal; the old version is left as it was"
    open_app
    exit 1
fi
step
if ! do_swap; then
    undo_swap
    echo "copy failed; restoring the old app"
    open_app
    exit 1
fi

# Clean.
set_phase clean
step
do_clean
rm -rf "$STAGE"
echo "updated"
open_app
exit 0
