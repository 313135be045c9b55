#!/usr/bin/env bash
# The framework's own dialogs and the standalone shell in Italian: the test
# runner's window cases under a virtual display, with a JACK server of its own
# (dummy backend, private name) so that the audio settings show an open device.
set -uo pipefail
. "$(dirname "$0")/../support/private_shm.sh"
runner="$1"

export JACK_DEFAULT_SERVER="qzv-texts-$$-$(date +%s%N)" JACK_NO_START_SERVER=1
log=$(mktemp)
jackd --no-realtime -d dummy -r 48000 -p 512 >"$log" 2>&1 &
jackd_pid=$!
stop_jackd() {
    kill -TERM "$jackd_pid" 2>/dev/null
    wait "$jackd_pid" 2>/dev/null
    rm -f "$log"
}
trap stop_jackd EXIT

if ! jack_wait -w -t 20 >/dev/null 2>&1; then
    echo "the JACK server did not start:"
    cat "$log"
    exit 1
fi
QZV_EXPECT_AUDIO_DEVICE=1 xvfb-run -a "$runner" --gtest_filter='FrameworkDialogs.*:StandaloneShell.*'
