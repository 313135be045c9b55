#!/usr/bin/env bash
# Started without a graphical display (DISPLAY naming no server, or no DISPLAY
# at all) the standalone application says that it needs one and exits with a
# failure status: no crash, no invisible run.
# Usage: standalone_no_display.sh <path to the Qz Vesk standalone executable>
set -uo pipefail

app="${1:?path to the standalone executable}"
[ -x "$app" ] || { echo "not executable: $app"; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config"
export ALSA_CONFIG_PATH=/dev/null JACK_NO_START_SERVER=1
unset WAYLAND_DISPLAY

# A display number no server listens on.
unused=""
for n in $(seq 917 999); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        unused=":$n"
        break
    fi
done
[ -n "$unused" ] || { echo "FAIL: no free display number"; exit 1; }

failed=0
run() {
    local what="$1"
    shift
    # A run that shows nothing would go on for ever: 30 s is far beyond a refusal.
    env "$@" timeout -s KILL 30 "$app" >"$home/out.log" 2>"$home/err.log"
    local rc=$?
    if [ "$rc" -eq 0 ]; then
        echo "FAIL ($what): exit status 0"
        failed=1
    elif [ "$rc" -ge 124 ]; then
        echo "FAIL ($what): exit status $rc (a crash, a kill or a run without end)"
        failed=1
    elif ! grep -q "schermo grafico" "$home/err.log"; then
        echo "FAIL ($what): no word of the display on stderr"
        failed=1
    else
        echo "ok ($what): exit status $rc, '$(head -n 1 "$home/err.log")'"
        return
    fi
    sed 's/^/  stderr: /' "$home/err.log" | tail -n 10
}

run "DISPLAY=$unused, no server" DISPLAY="$unused"
run "no DISPLAY" -u DISPLAY
exit "$failed"
