#!/usr/bin/env bash
# The standalone application starts on a virtual display with no sound card,
# shows its 1000 x 668 editor and a control's tooltip, and quits cleanly when
# asked to.
# Usage: standalone.sh <path to the Qz Vesk standalone executable>
set -uo pipefail

app="${1:?path to the standalone executable}"
[ -x "$app" ] || { echo "not executable: $app"; exit 1; }
. "$(dirname "$0")/on_a_display.sh"
need_tools xdotool xwininfo

start_app
wait_for_window
wait_for_editor_size
grep -q "Map State: IsViewable" <<<"$(xwininfo -id "$win")" || fail "window is not viewable"
name=$(xdotool getwindowname "$win")
[[ "$name" == *"Qz Vesk"* ]] || fail "window title is '$name'"

# Look at the pixels: the editor's header and background must be there at full size.
if [ -x /usr/bin/python3 ]; then
    editor=$(editor_in_window)
    read -r ex ey ew eh <<<"$editor"
    [ "${ew:-0}x${eh:-0}" = "1000x668" ] || fail "editor drawn as '${editor:-nothing}', expected 1000x668"
    size="$size, editor at $ex,$ey"
fi

# Resting the pointer on a control shows its tooltip.
if [ -n "${ex:-}" ]; then
    changed=$(/usr/bin/python3 "$(dirname "$0")/tooltip_shown.py" "$win" "$ex" "$ey" "$home/tooltip.png") \
        || fail "no tooltip beside the LIVE button after hovering it (${changed:-0} pixels changed)"
    size="$size, tooltip shown"
fi

# Let it run a little (timers, first re-arrangement), then ask it to quit.
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the application died after showing its window"
quit_app

echo "ok: window '$name' $size, clean exit"
