#!/bin/sh
# Replaces an installed Kestrin prefix with a staged new one, after the
# running application has exited, and starts the new version.
# Arguments: PID NEW DEST RELAUNCH STAGE LOG [OLD] [PROGRAM]
PID="$1"
NEW="$2"
DEST="$3"
RELAUNCH="$4"
STAGE="$5"
LOG="$6"
OLD="${7:-$DEST}"
PROGRAM="${8:-lib/kestrin/Kestrin}"

if [ -n "$LOG" ] && { : >>"$LOG"; } 2>/dev/null; then
    exec >>"$LOG" 2>&1
fi
echo "$(date) update: $NEW -> $DEST (replacing $OLD)"

if [ -z "$DEST" ] || [ -z "$OLD" ] || [ ! -d "$NEW" ]; then
    echo "bad arguments"
    exit 2
fi
case "$PROGRAM" in
    /* | ../* | */../* | */.. | ..)
        echo "bad arguments"
        exit 2
        ;;
esac

# Starts the application of a prefix in a session of its own, so it outlives
# this script.
open_app() {
    if [ "$RELAUNCH" = "1" ]; then
        setsid "$1/$PROGRAM" </dev/null >/dev/null 2>&1 &
    fi
}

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

BACKUP="$OLD.updating-old"
rm -rf "$BACKUP"
if ! mv "$OLD" "$BACKUP"; then
    echo "could not move the old app aside"
    open_app "$OLD"
    exit 1
fi

if cp -a "$NEW" "$DEST"; then
    rm -rf "$BACKUP" "$STAGE"
    echo "updated"
    open_app "$DEST"
    exit 0
fi

echo "copy failed; restoring the old app"
rm -rf "$DEST"
mv "$BACKUP" "$OLD"
open_app "$OLD"
exit 1
