#!/usr/bin/env bash
# The standalone application starts on a virtual display with no sound card,
# shows its 1000 x 668 editor and a control's tooltip, and quits cleanly when
# asked to.
# Usage: standalone.sh <path to the Qz Vesk standalone executable>
set -uo pipefail

app="${1:?path to the standalone executable}"
[ -x "$app" ] || { echo "not executable: $app"; exit 1; }

# Without a display of our own, run again under a virtual one.
if [ -z "${QZV_UNDER_XVFB:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (package xvfb)"; exit 1; }
    QZV_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

for tool in xdotool xwininfo; do
    command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 1; }
done

# A fresh home: no saved device settings, nothing written into the user's own.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config"

# No sound card: ALSA finds no device, and no sound server is reachable.
export ALSA_CONFIG_PATH=/dev/null JACK_NO_START_SERVER=1

"$app" >"$home/app.log" 2>&1 &
pid=$!

fail() {
    echo "FAIL: $*"
    kill -KILL "$pid" 2>/dev/null
    sed 's/^/  app: /' "$home/app.log" | tail -n 20
    exit 1
}

# Wait up to 30 s for a visible window of the process.
win=""
for _ in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || fail "the application exited before showing a window"
    win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    sleep 0.2
done
[ -n "$win" ] || fail "no window within 30 s"

# The window holds the editor: 1000 x 668, plus the framework's own window frame
# (1 px border, 26 px title bar) when no window manager draws one.
size=""
for _ in $(seq 1 25); do
    info=$(xwininfo -id "$win")
    w=$(awk '/^ *Width:/ {print $2}' <<<"$info")
    h=$(awk '/^ *Height:/ {print $2}' <<<"$info")
    size="${w}x${h}"
    [ "$size" = "1000x668" ] || [ "$size" = "1002x696" ] && break
    sleep 0.2
done
[ "$size" = "1000x668" ] || [ "$size" = "1002x696" ] || fail "window is $size, expected the 1000x668 editor"
grep -q "Map State: IsViewable" <<<"$(xwininfo -id "$win")" || fail "window is not viewable"
name=$(xdotool getwindowname "$win")
[[ "$name" == *"Qz Vesk"* ]] || fail "window title is '$name'"

# Look at the pixels: the editor's header and background must be there at full size.
if command -v python3 >/dev/null; then
    here=$(dirname "$0")
    editor=""
    for _ in $(seq 1 25); do
        editor=$(python3 "$here/find_editor.py" "$win" 2>/dev/null) && break
        sleep 0.2
    done
    read -r ex ey ew eh <<<"$editor"
    [ "${ew:-0}x${eh:-0}" = "1000x668" ] || fail "editor drawn as '${editor:-nothing}', expected 1000x668"
    size="$size, editor at $ex,$ey"
fi

# Resting the pointer on a control shows its tooltip.
if [ -n "${ex:-}" ]; then
    changed=$(python3 "$here/tooltip_shown.py" "$win" "$ex" "$ey" "$home/tooltip.png") \
        || fail "no tooltip beside the LIVE button after hovering it (${changed:-0} pixels changed)"
    size="$size, tooltip shown"
fi

# Let it run a little (timers, first re-arrangement), then ask it to quit.
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the application died after showing its window"
kill -INT "$pid"
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$pid" 2>/dev/null && fail "still running 10 s after being asked to quit"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc"

echo "ok: window '$name' $size, clean exit"
