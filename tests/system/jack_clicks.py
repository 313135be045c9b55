#!/usr/bin/env python3
"""Listens to one JACK output port and checks the clicks heard on it: the first
four (the count-in bar) and every later one fall on the beats of the tempo
within 2 ms, the first of each bar at 1750 Hz and the others at 1250 Hz, and
none after the stop file appears.

Usage: jack_clicks.py SERVER PORT FOLDER BPM
Writes FOLDER/server once the server answers and FOLDER/ready once it listens;
FOLDER/stop tells it that stop was pressed.
Exits 0 when every check holds. Debian's python3-jack-client and python3-numpy."""

import os
import sys
import time

import jack
import numpy as np

BEAT_TOLERANCE_S = 0.002
LISTEN_AFTER_STOP_S = 1.5
STOP_GRACE_S = 0.2       # the stop press reaches the audio thread within this
SILENT_GAP_S = 0.1       # a click starts after at least this much silence
ONSET_LEVEL = 0.01       # a click's first samples reach this (its level is 0.25 at -12 dB)
FIRST_HZ, OTHER_HZ, HZ_TOLERANCE = 1750.0, 1250.0, 60.0


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def connect(server):
    deadline = time.monotonic() + 10
    while True:
        try:
            return jack.Client("qzv-listener", no_start_server=True, servername=server)
        except jack.JackError:
            if time.monotonic() > deadline:
                fail("no JACK server named " + server)
            time.sleep(0.1)


def onsets(signal, rate):
    loud = np.flatnonzero(np.abs(signal) >= ONSET_LEVEL)
    found = []
    last = -10 * rate
    for i in loud:
        if i - last >= SILENT_GAP_S * rate:
            found.append(int(i))
        last = i
    return found


def pitch(signal, at, rate):
    # The tone after the noise burst (2 ms) has faded, for 40 ms.
    part = signal[at + int(0.003 * rate): at + int(0.043 * rate)]
    spectrum = np.abs(np.fft.rfft(part * np.hanning(len(part)), 1 << 16))
    return np.argmax(spectrum) * rate / (1 << 16)


def main():
    server, source, folder, bpm = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    client = connect(server)
    open(os.path.join(folder, "server"), "w").close()
    rate = client.samplerate
    store = np.zeros(int(rate * 40), dtype=np.float32)
    state = {"frames": 0}
    port = client.inports.register("in")

    @client.set_process_callback
    def process(frames):
        n = state["frames"]
        if n + frames <= len(store):
            store[n:n + frames] = port.get_array()
            state["frames"] = n + frames

    xruns = []
    client.set_xrun_callback(lambda delay: xruns.append(delay))

    deadline = time.monotonic() + 30
    while not client.get_ports(source):
        if time.monotonic() > deadline:
            fail("no port " + source)
        time.sleep(0.1)
    with client:
        client.connect(source, port)
        open(os.path.join(folder, "ready"), "w").close()
        stop_frame = None
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if stop_frame is None and os.path.exists(os.path.join(folder, "stop")):
                stop_frame = state["frames"]
            if stop_frame is not None and state["frames"] - stop_frame >= LISTEN_AFTER_STOP_S * rate:
                break
            time.sleep(0.005)
        frames = state["frames"]
    client.close()

    if stop_frame is None:
        fail("stop was never pressed")
    signal = store[:frames]
    heard = onsets(signal, rate)
    print("rate %d, %d frames, stop at frame %d, %d xruns" % (rate, frames, stop_frame, len(xruns)))
    for k, at in enumerate(heard):
        print("click %d at %.4f s, %.0f Hz" % (k, at / rate, pitch(signal, at, rate)))

    before = [at for at in heard if at < stop_frame]
    if len(before) < 5:
        fail("%d clicks before stop, expected the count-in bar and beat 0" % len(before))
    late = [at for at in heard if at > stop_frame + STOP_GRACE_S * rate]
    if late:
        fail("clicks after stop, at %s s" % ", ".join("%.3f" % (at / rate) for at in late))

    beat = rate * 60.0 / bpm
    first = heard[0]
    for k, at in enumerate(heard):
        off = (at - first - k * beat) / rate
        if abs(off) > BEAT_TOLERANCE_S:
            fail("click %d is %.2f ms off the beat" % (k, off * 1000))
        hz = pitch(signal, at, rate)
        want = FIRST_HZ if k % 4 == 0 else OTHER_HZ
        if abs(hz - want) > HZ_TOLERANCE:
            fail("click %d sounds at %.0f Hz, expected %.0f Hz" % (k, hz, want))
    print("ok: %d clicks on the beats at %g BPM, count-in first, none after stop" % (len(heard), bpm))


if __name__ == "__main__":
    main()
