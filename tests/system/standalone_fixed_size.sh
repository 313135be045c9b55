#!/usr/bin/env bash
# The standalone's window keeps its one size: it tells the window manager that
# size as its smallest and largest, and a resize forced on it from outside (here
# with no window manager at all, so nothing refuses it) leaves the window and
# the editor drawn in it at 1000 x 668, whatever size was asked for.
# Usage: standalone_fixed_size.sh <path to the Qz Vesk standalone executable>
set -uo pipefail

app="${1:?path to the standalone executable}"
[ -x "$app" ] || { echo "not executable: $app"; exit 1; }

if [ -z "${QZV_UNDER_XVFB:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (package xvfb)"; exit 1; }
    QZV_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

for tool in xdotool xwininfo xprop python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 1; }
done

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config"
export ALSA_CONFIG_PATH=/dev/null JACK_NO_START_SERVER=1

"$app" >"$home/app.log" 2>&1 &
pid=$!

fail() {
    echo "FAIL: $*"
    kill -KILL "$pid" 2>/dev/null
    sed 's/^/  app: /' "$home/app.log" | tail -n 20
    exit 1
}

win=""
for _ in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || fail "the application exited before showing a window"
    win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    sleep 0.2
done
[ -n "$win" ] || fail "no window within 30 s"

size_of() {
    local info
    info=$(xwininfo -id "$win")
    echo "$(awk '/^ *Width:/ {print $2}' <<<"$info")x$(awk '/^ *Height:/ {print $2}' <<<"$info")"
}

# The window as shown: the editor plus the framework's own frame (1 px border,
# 26 px title bar), or the editor alone when a window manager draws the frame.
shown=""
for _ in $(seq 1 25); do
    shown=$(size_of)
    [ "$shown" = "1000x668" ] || [ "$shown" = "1002x696" ] && break
    sleep 0.2
done
[ "$shown" = "1000x668" ] || [ "$shown" = "1002x696" ] || fail "window is $shown before any resize"
sw=${shown%x*}
sh=${shown#*x}

# What the window manager is told: that one size, as the smallest and the largest.
hints_fixed() {
    local hints
    hints=$(xprop -id "$win" WM_NORMAL_HINTS)
    grep -q "program specified minimum size: $sw by $sh" <<<"$hints" \
        && grep -q "program specified maximum size: $sw by $sh" <<<"$hints"
}
ok=0
for _ in $(seq 1 25); do
    hints_fixed && { ok=1; break; }
    sleep 0.2
done
[ "$ok" = 1 ] || fail "size hints do not fix the size: $(xprop -id "$win" WM_NORMAL_HINTS | tr '\n\t' '  ')"

here=$(dirname "$0")
# Sizes forced on the window: smaller (controls would overlap), larger, narrower only.
for asked in "800 500" "1200 900" "640 696"; do
    xdotool windowsize "$win" $asked
    got=""
    for _ in $(seq 1 25); do
        sleep 0.2
        got=$(size_of)
        [ "$got" = "$shown" ] && break
    done
    [ "$got" = "$shown" ] || fail "after 'windowsize $asked' the window is $got, expected $shown"
    editor=""
    for _ in $(seq 1 25); do
        editor=$(python3 "$here/find_editor.py" "$win" 2>/dev/null) && break
        sleep 0.2
    done
    read -r _ _ ew eh <<<"$editor"
    [ "${ew:-0}x${eh:-0}" = "1000x668" ] || fail "after 'windowsize $asked' the editor is drawn as '${editor:-nothing}'"
    hints_fixed || fail "after 'windowsize $asked' the size hints no longer fix the size"
done

kill -0 "$pid" 2>/dev/null || fail "the application died"
kill -INT "$pid"
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$pid" 2>/dev/null && fail "still running 10 s after being asked to quit"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc"

echo "ok: window $shown held against 800x500, 1200x900 and 640x696, editor 1000x668, size hints fixed"
