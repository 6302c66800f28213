#!/bin/sh
# Updates Kestrin's own files in an installed prefix to a staged release,
# after the running application has exited, and starts the new version.
# Only the paths of the plan are written or removed; nothing else that
# shares the prefix is touched.
#
#   kestrin-update.sh PID NEW DEST RELAUNCH STAGE LOG [OLD] [PROGRAM]
#       NEW is the staged tree, DEST the prefix; STAGE holds the plan, one
#       line each: "dir PATH" (a folder to make), "put PATH" (a file to
#       write from NEW), "drop PATH" (an old file to remove).
#   kestrin-update.sh --recover DEST LOG
#       finishes or rolls back an update that was interrupted.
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

if [ -n "$LOG" ] && { : >>"$LOG"; } 2>/dev/null; then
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

# Replaces the journal in one rename, so it is always whole.
set_phase() {
    { echo "$1" && entries; } >"$JOURNAL.tmp" && sync_file "$JOURNAL.tmp" && mv -f "$JOURNAL.tmp" "$JOURNAL"
}
sync_file() {
    sync "$1" 2>/dev/null || true
}

# Rolls back a prepare: the old files were never moved.
undo_prepare() {
    while read -r kind path; do
        [ "$kind" = put ] && rm -f "$DEST/$path.kestrin-new" "$DEST/$path.kestrin-old"
    done <"$JOURNAL"
    folders_deepest_first | while read -r path; do
        rmdir "$DEST/$path" 2>/dev/null
    done
    rm -f "$JOURNAL" "$JOURNAL.tmp"
}

# Rolls back a swap: each old file back in its place, each new-only one gone.
undo_swap() {
    while read -r kind path; do
        [ "$kind" = put ] || continue
        if [ -e "$DEST/$path.kestrin-new" ] || [ -L "$DEST/$path.kestrin-new" ]; then
            # Not swapped yet: the old file is still in its place.
            rm -f "$DEST/$path.kestrin-new" "$DEST/$path.kestrin-old"
        elif [ -e "$DEST/$path.kestrin-old" ] || [ -L "$DEST/$path.kestrin-old" ]; then
            mv -f -T "$DEST/$path.kestrin-old" "$DEST/$path"
        else
            rm -f "$DEST/$path"
        fi
    done <"$JOURNAL"
    folders_deepest_first | while read -r path; do
        rmdir "$DEST/$path" 2>/dev/null
    done
    rm -f "$JOURNAL" "$JOURNAL.tmp"
}

# Moves every prepared file into place; fails at the first that won't move.
do_swap() {
    while read -r kind path; do
        [ "$kind" = put ] || continue
        if [ -e "$DEST/$path.kestrin-new" ] || [ -L "$DEST/$path.kestrin-new" ]; then
            mv -f -T "$DEST/$path.kestrin-new" "$DEST/$path" || return 1
            file_step || return 1
        fi
    done <"$JOURNAL"
}

# Removes what the new release no longer has and the kept old files, then
# the folders of Kestrin's own that this left empty.
do_clean() {
    while read -r kind path; do
        case "$kind" in
            drop) rm -f "$DEST/$path" ;;
            put) rm -f "$DEST/$path.kestrin-old" ;;
        esac
    done <"$JOURNAL"
    step
    entries | sed -n 's/^drop //p' | while read -r path; do
        dir=$(dirname "$path")
        while case "$dir" in lib/kestrin/* | share/kestrin/*) true ;; *) false ;; esac; do
            rmdir "$DEST/$dir" 2>/dev/null || break
            dir=$(dirname "$dir")
        done
    done
    rm -f "$JOURNAL"
}

# Finishes or rolls back whatever the journal says was under way.
recover() {
    rm -f "$JOURNAL.tmp"
    [ -f "$JOURNAL" ] || return 0
    case "$(phase)" in
        prepare)
            undo_prepare
            echo "rolled back an interrupted update"
            ;;
        swap)
            if do_swap; then
                set_phase clean && do_clean
                echo "finished an interrupted update"
            else
                undo_swap
                echo "could not finish an interrupted update; rolled it back"
            fi
            ;;
        clean)
            do_clean
            echo "finished an interrupted update"
            ;;
        *)
            echo "unreadable update journal left as it is"
            return 1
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
while read -r kind path; do
    case "$kind" in
        dir | put | drop) ;;
        *)
            echo "bad plan"
            exit 2
            ;;
    esac
    if ! safe_path "$path"; then
        echo "bad plan"
        exit 2
    fi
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
recover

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
    while read -r kind path; do
        case "$kind" in
            dir) mkdir "$DEST/$path" || return 1 ;;
            put)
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

if ! do_prepare; then
    undo_prepare
    echo "copy failed; the old version is left as it was"
    open_app
    exit 1
fi
sync 2>/dev/null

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
