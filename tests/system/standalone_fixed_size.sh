#!/usr/bin/env bash
# The standalone's window keeps its one size: it tells the window manager that
# size as its smallest and largest, and a resize forced on it from outside (here
# with no window manager at all, so nothing refuses it) leaves the window and
# the editor drawn in it at 1000 x 668, whatever size was asked for.
# Usage: standalone_fixed_size.sh <path to the Qz Vesk standalone executable>
set -uo pipefail

app="${1:?path to the standalone executable}"
[ -x "$app" ] || { echo "not executable: $app"; exit 1; }
. "$(dirname "$0")/on_a_display.sh"
need_tools xdotool xwininfo xprop /usr/bin/python3

start_app
wait_for_window
wait_for_editor_size
shown=$size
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

# Sizes forced on the window: smaller (controls would overlap), larger, narrower only.
for asked in "800 500" "1200 900" "640 696"; do
    xdotool windowsize "$win" $asked
    got=""
    for _ in $(seq 1 25); do
        sleep 0.2
        got=$(window_size)
        [ "$got" = "$shown" ] && break
    done
    [ "$got" = "$shown" ] || fail "after 'windowsize $asked' the window is $got, expected $shown"
    editor=$(editor_in_window)
    read -r _ _ ew eh <<<"$editor"
    [ "${ew:-0}x${eh:-0}" = "1000x668" ] || fail "after 'windowsize $asked' the editor is drawn as '${editor:-nothing}'"
    hints_fixed || fail "after 'windowsize $asked' the size hints no longer fix the size"
done

quit_app
echo "ok: window $shown held against 800x500, 1200x900 and 640x696, editor 1000x668, size hints fixed"
