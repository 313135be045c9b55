#!/usr/bin/env bash
# The standalone application on a JACK server of its own (dummy backend): REC
# and ▶ pressed in its window start the count-in, whose clicks are heard on its
# main output on the beats of the tempo; ■ stops them.
# Usage: standalone_jack.sh <path to the Qz Vesk standalone executable>
set -uo pipefail

app="${1:?path to the standalone executable}"
[ -x "$app" ] || { echo "not executable: $app"; exit 1; }

. "$(dirname "$0")/on_a_display.sh" # its own fail() follows

. "$(dirname "$0")/../support/private_shm.sh"

for tool in jackd xdotool xwininfo /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 1; }
done
/usr/bin/python3 -c "import jack, numpy" 2>/dev/null || { echo "python3-jack-client or python3-numpy is missing"; exit 1; }

here=$(cd "$(dirname "$0")" && pwd)
bpm=120

# A fresh home holding only the device settings: JACK, on our own server.
home=$(mktemp -d)
export HOME="$home" XDG_CONFIG_HOME="$home/.config"
export JACK_DEFAULT_SERVER="qzv-click-$$-$(date +%s%N)" JACK_NO_START_SERVER=1
mkdir -p "$home/.config" "$home/listen"
cat >"$home/.config/Qz Vesk.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
</PROPERTIES>
EOF

jackd_pid="" app_pid="" listen_pid=""
# The clients first, the server once they have gone, so that it closes cleanly.
stop_all() {
    for pid in $listen_pid $app_pid $jackd_pid; do
        kill -TERM "$pid" 2>/dev/null
        for _ in $(seq 1 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.2
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    listen_pid="" app_pid="" jackd_pid=""
}
trap 'stop_all; rm -rf "$home"' EXIT

fail() {
    echo "FAIL: $*"
    for log in jackd app listen; do
        [ -s "$home/$log.log" ] && sed "s/^/  $log: /" "$home/$log.log" | tail -n 20
    done
    exit 1
}

jackd --no-realtime -d dummy -r 48000 -p 512 >"$home/jackd.log" 2>&1 &
jackd_pid=$!

# The listener waits for the server and for the application's port, then
# says it is ready. The application starts once the server answers.
/usr/bin/python3 "$here/jack_clicks.py" "$JACK_DEFAULT_SERVER" "Qz Vesk:out_1" "$home/listen" "$bpm" \
    >"$home/listen.log" 2>&1 &
listen_pid=$!
for _ in $(seq 1 100); do
    [ -e "$home/listen/server" ] && break
    kill -0 "$listen_pid" 2>/dev/null || fail "the listener found no JACK server"
    sleep 0.1
done
[ -e "$home/listen/server" ] || fail "the JACK server did not start within 10 s"

"$app" >"$home/app.log" 2>&1 &
app_pid=$!

pid=$app_pid
wait_for_window
editor=$(editor_in_window 50)
read -r ex ey ew eh <<<"$editor"
[ "${ew:-0}x${eh:-0}" = "1000x668" ] || fail "editor drawn as '${editor:-nothing}', expected 1000x668"

for _ in $(seq 1 150); do
    [ -e "$home/listen/ready" ] && break
    kill -0 "$listen_pid" 2>/dev/null || fail "the listener gave up"
    sleep 0.2
done
[ -e "$home/listen/ready" ] || fail "the application's output never appeared on the JACK server"
# The audio callback runs, so the own transport and its ▶ are shown.
sleep 0.5

press() { # centre of a control, in the editor's coordinates
    xdotool mousemove --window "$win" $((ex + $1)) $((ey + $2)) click 1 || fail "xdotool could not click"
}
press 66 93    # ●  REC (16, 76, 100 x 34)
sleep 0.3
press 676 93   # ▶ (656, 76, 40 x 34)
# Four count-in beats and beats 0 and 1 at 120 BPM, then ■ before beat 2.
sleep 2.75
press 676 93
touch "$home/listen/stop"

for _ in $(seq 1 100); do
    kill -0 "$listen_pid" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$listen_pid" 2>/dev/null && fail "the listener did not finish"
wait "$listen_pid"
rc=$?
listen_pid=""
sed 's/^/  /' "$home/listen.log"
[ "$rc" -eq 0 ] || fail "the clicks heard are not the count-in's"
kill -0 "$app_pid" 2>/dev/null || fail "the application died"
echo "ok: count-in clicks heard through JACK, stopped by the stop button"
