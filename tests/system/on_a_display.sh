# Sourced by the standalone's window tests, after `app` is set: runs the test
# again under a virtual display when it has none of its own, and gives it the
# steps every such test takes with the application.

if [ -z "${QZV_UNDER_XVFB:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (package xvfb)"; exit 1; }
    QZV_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

need_tools() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 1; }
    done
}

# Starts the application in a fresh home (no saved device settings, nothing
# written into the user's own) with no sound card: ALSA finds no device, and no
# sound server is reachable. Sets home and pid; fail() ends it and shows its log.
start_app() {
    home=$(mktemp -d)
    trap 'rm -rf "$home"' EXIT
    export HOME="$home" XDG_CONFIG_HOME="$home/.config"
    export ALSA_CONFIG_PATH=/dev/null JACK_NO_START_SERVER=1
    "$app" >"$home/app.log" 2>&1 &
    pid=$!
}

fail() {
    echo "FAIL: $*"
    kill -KILL "$pid" 2>/dev/null
    sed 's/^/  app: /' "$home/app.log" | tail -n 20
    exit 1
}

# Waits up to 30 s for a visible window of the application; sets win.
wait_for_window() {
    win=""
    for _ in $(seq 1 150); do
        kill -0 "$pid" 2>/dev/null || fail "the application exited before showing a window"
        win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
        [ -n "$win" ] && return
        sleep 0.2
    done
    fail "no window within 30 s"
}

window_size() {
    local info
    info=$(xwininfo -id "$win")
    echo "$(awk '/^ *Width:/ {print $2}' <<<"$info")x$(awk '/^ *Height:/ {print $2}' <<<"$info")"
}

# Waits for the window to show the editor whole: 1000 x 668, plus the
# framework's own frame (1 px border, 26 px title bar) when no window manager
# draws one. Sets size.
wait_for_editor_size() {
    for _ in $(seq 1 25); do
        size=$(window_size)
        [ "$size" = "1000x668" ] || [ "$size" = "1002x696" ] && return
        sleep 0.2
    done
    fail "window is $size, expected the 1000x668 editor"
}

# Where the editor is drawn in the window, read from its pixels: "x y w h".
# Tries for up to a fifth of a second times the first argument (5 s).
editor_in_window() {
    local found=""
    for _ in $(seq 1 "${1:-25}"); do
        found=$(/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/find_editor.py" "$win" 2>/dev/null) && break
        sleep 0.2
    done
    echo "$found"
}

# Asks the application to quit and expects it gone, cleanly, within 10 s.
quit_app() {
    kill -0 "$pid" 2>/dev/null || fail "the application died"
    kill -INT "$pid"
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    kill -0 "$pid" 2>/dev/null && fail "still running 10 s after being asked to quit"
    wait "$pid"
    local rc=$?
    [ "$rc" -eq 0 ] || fail "exit status $rc"
}
