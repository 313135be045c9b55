#!/usr/bin/python3
"""Qz Vesk FX as an LV2 plug-in in a real host.

Reads the built bundle with lv2info (an event input and output, no audio ports, its URI
and name), then runs it in jalv on a private JACK server with the dummy backend. A
JACK client of this test is the timebase master (120 BPM, 4/4): it arms REC in
the plug-in's window as a user clicks, rolls the transport, plays a theme into
the plug-in's MIDI input, stops, rolls again and captures the plug-in's MIDI
output. What comes out must be the arrangement that the processor makes of the
same take directly: the same notes and pedal changes, each within one block.

Usage: lv2_in_jalv.py <LV2 bundle folder> <arrange_take executable> <find_editor.py>
Run it on a display (the plug-in's window needs one).
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import jack

URI = "http://brenvald.studio/plugins/qzveskfx"
NAME = "Qz Vesk FX"
BPM = 120.0
BEATS_PER_BAR = 4
RATE = 48000
PERIOD = 512
TICKS_PER_BEAT = 1920.0
SPB = RATE * 60.0 / BPM  # samples per beat

# Where REC sits in the editor (its top-left corner and size).
REC_BUTTON = (16, 76, 100, 34)


def theme():
    """Four bars: a four-note chord held on each bar, a melody note on each beat."""
    notes = []
    for bar, root in enumerate([60, 65, 67, 60]):
        for interval in (0, 4, 7, 10):
            notes.append((bar * 4.0, bar * 4.0 + 3.5, root - 12 + interval, 70))
        for beat, step in enumerate((0, 2, 4, 7)):
            notes.append((bar * 4.0 + beat, bar * 4.0 + beat + 0.9, root + 12 + step, 90))
    return notes


def fail(message):
    print("FAIL:", message, flush=True)
    sys.exit(1)


class Processes:
    """Every process the test starts, ended by its id however the test ends."""

    def __init__(self):
        self.started = []

    def start(self, args, log, env):
        p = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env,
                             start_new_session=True)
        self.started.append(p)
        return p

    def end_all(self):
        for p in reversed(self.started):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        deadline = time.time() + 5
        for p in reversed(self.started):
            try:
                p.wait(timeout=max(0.1, deadline - time.time()))
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()


def start_jackd(procs, log, env):
    """A private JACK server under the first free name of a small pool. JACK's
    registry holds only a few servers and frees an entry only when a server of
    the same name starts again, so unique names would fill it for good."""
    for i in range(1, 7):
        name = "qzv-test-%d" % i
        env["JACK_DEFAULT_SERVER"] = os.environ["JACK_DEFAULT_SERVER"] = name
        server = procs.start(["jackd", "--no-realtime", "-d", "dummy", "-r", str(RATE), "-p", str(PERIOD)], log, env)
        deadline = time.time() + 10
        while server.poll() is None and time.time() < deadline:
            try:
                jack.Client("qzv_probe", no_start_server=True, servername=name).close()
                return name
            except jack.JackError:
                time.sleep(0.2)
        if server.poll() is None:
            fail("jackd %s did not answer" % name)
    fail("no JACK server could start")


def check_description(bundle_parent, env):
    out = subprocess.run(["lv2info", URI], capture_output=True, text=True, env=env, timeout=60).stdout
    if not out.startswith(URI):
        fail("lv2info does not know " + URI + ":\n" + out[:2000])
    if "Name:              " + NAME not in out:
        fail("the bundle's name is not " + NAME)
    ports = out.split("\tPort ")[1:]
    if any("#AudioPort" in p for p in ports):
        fail("the MIDI effect declares audio ports")
    atom_in = [p for p in ports if "#AtomPort" in p and "#InputPort" in p]
    atom_out = [p for p in ports if "#AtomPort" in p and "#OutputPort" in p]
    if len(atom_in) != 1 or len(atom_out) != 1:
        fail("expected one event input and one event output port")


def check_host_ports(client):
    """jalv makes JACK MIDI ports of the event ports that take MIDI events."""
    probe = jack.Client("qzv_ports", no_start_server=True)
    try:
        ports = probe.get_ports(client + ":")
        midi_in = [p for p in ports if p.is_midi and p.is_input]
        midi_out = [p for p in ports if p.is_midi and p.is_output]
        audio = [p for p in ports if p.is_audio]
        if len(midi_in) != 1 or len(midi_out) != 1 or audio:
            fail("the plug-in's ports in the host: %s" % [p.name for p in ports])
    finally:
        probe.close()


def expected_arrangement(arrange_take, notes):
    # The take as the plug-in records it: a note joins it when its note-off
    # arrives, and note-offs at one instant arrive in the order they were sent.
    take = sorted(notes, key=lambda n: (round(n[1] * SPB), n[2]))
    text = "".join("%r %r %d %d\n" % n for n in take)
    out = subprocess.run([arrange_take], input=text, capture_output=True, text=True, timeout=60, check=True).stdout
    events = []
    for line in out.split("\n"):
        if line.strip():
            beat, on, pitch, value, pedal = line.split()
            events.append((float(beat), int(on), int(pitch), int(value), int(pedal)))
    return events


def as_midi(event):
    beat, on, pitch, value, pedal = event
    if pedal == 1:
        return (0xB0, 64, value & 0x7F)
    return (0x90, pitch, value) if on == 1 else (0x80, pitch, 0)


def find_window(pid, find_editor):
    deadline = time.time() + 30
    while time.time() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                               text=True).stdout.split()
        for win in found:
            where = subprocess.run(["/usr/bin/python3", find_editor, win], capture_output=True, text=True)
            if where.returncode == 0:
                return win, [int(v) for v in where.stdout.split()]
        time.sleep(0.3)
    fail("the plug-in's window did not appear")


class Host:
    """The test's side of the JACK graph: the timebase master, a feeder into the
    plug-in and a catcher of its output (two clients, so that both run in the
    same cycle as the plug-in)."""

    def __init__(self, plugin_client):
        self.schedule = []  # (frame, bytes), sent while rolling
        self.captured = []  # (frame, bytes)
        self.lock = threading.Lock()
        self.feeder = jack.Client("qzv_feeder", no_start_server=True)
        self.catcher = jack.Client("qzv_catcher", no_start_server=True)
        self.out = self.feeder.midi_outports.register("out")
        self.inp = self.catcher.midi_inports.register("in")
        self.feeder.set_process_callback(self.feed)
        self.catcher.set_process_callback(self.catch)
        self.feeder.set_timebase_callback(self.timebase)
        self.xruns = 0
        self.feeder.set_xrun_callback(self.xrun)
        self.feeder.activate()
        self.catcher.activate()
        self.feeder.connect(self.out, plugin_client + ":in")
        self.catcher.connect(plugin_client + ":out", self.inp)

    @staticmethod
    def timebase(state, blocksize, pos, new_pos):
        beats = pos.frame / SPB
        bar = int(beats // BEATS_PER_BAR)
        pos.valid = jack.POSITION_BBT
        pos.bar = bar + 1
        pos.beat = int(beats % BEATS_PER_BAR) + 1
        pos.tick = int((beats % 1.0) * TICKS_PER_BEAT)
        pos.bar_start_tick = bar * BEATS_PER_BAR * TICKS_PER_BEAT
        pos.beats_per_bar = float(BEATS_PER_BAR)
        pos.beat_type = 4.0
        pos.ticks_per_beat = TICKS_PER_BEAT
        pos.beats_per_minute = BPM

    def xrun(self, delay):
        self.xruns += 1

    def feed(self, frames):
        self.out.clear_buffer()
        state, pos = self.feeder.transport_query_struct()
        if state != jack.ROLLING:
            return
        with self.lock:
            for frame, data in self.schedule:
                if pos.frame <= frame < pos.frame + frames:
                    self.out.write_midi_event(frame - pos.frame, data)

    def catch(self, frames):
        state, pos = self.catcher.transport_query_struct()
        if state != jack.ROLLING:
            return
        for offset, data in self.inp.incoming_midi_events():
            with self.lock:
                self.captured.append((pos.frame + offset, bytes(data)))

    def roll(self, schedule, beats):
        with self.lock:
            self.schedule = schedule
            self.captured = []
        self.feeder.transport_locate(0)
        time.sleep(0.2)
        self.feeder.transport_start()
        time.sleep(beats * 60.0 / BPM)
        self.feeder.transport_stop()
        time.sleep(0.3)
        with self.lock:
            self.schedule = []
            return list(self.captured)

    def close(self):
        for c in (self.catcher, self.feeder):
            c.deactivate()
            c.close()


def compare(expected, captured, end_beat):
    want = [(round(b * SPB), as_midi(e)) for e in expected for b in [e[0]] if 0.0 <= b < end_beat]
    got = [(f, tuple(d)) for f, d in captured]
    if not want:
        return "the arrangement is empty"
    unmatched = list(got)
    misses = []
    for frame, msg in want:
        best = None
        for i, (f, m) in enumerate(unmatched):
            if m == msg and abs(f - frame) <= PERIOD and (best is None or abs(f - frame) < abs(unmatched[best][0] - frame)):
                best = i
        if best is None:
            misses.append((frame / SPB, msg))
        else:
            unmatched.pop(best)
    if misses and os.environ.get("QZV_KEEP_LOG"):
        print("want:", sorted((round(f / SPB, 4), m) for f, m in want)[:60])
        print("got:", sorted((round(f / SPB, 4), m) for f, m in got)[:60])
    if misses:
        return ("%d of %d arranged events did not come out on time, e.g. %s; got %d events"
                % (len(misses), len(want), misses[:5], len(got)))
    extra = [(f / SPB, m) for f, m in unmatched if m[0] & 0xF0 == 0x90]
    if extra:
        return "notes came out that the arrangement does not hold: %s" % extra[:5]
    print("%d arranged events came out on time" % len(want), flush=True)
    return None


def main():
    bundle, arrange_take, find_editor = sys.argv[1:4]
    for tool in ("jackd", "jalv.gtk3", "lv2info", "xdotool"):
        if shutil.which(tool) is None:
            fail(tool + " is missing")

    home = tempfile.mkdtemp(prefix="qzv-lv2-")
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               LV2_PATH=os.path.dirname(os.path.abspath(bundle)),
               JACK_NO_AUDIO_RESERVATION="1", JACK_NO_START_SERVER="1")
    os.environ["JACK_NO_START_SERVER"] = "1"
    procs = Processes()
    host = None
    log = open(os.path.join(home, "processes.log"), "w")
    try:
        check_description(bundle, env)

        start_jackd(procs, log, env)
        client = "qzvfx%d" % os.getpid()

        jalv = procs.start(["jalv.gtk3", "-n", client, "-x", "-s", URI], log, env)
        win, (ox, oy, _, _) = find_window(jalv.pid, find_editor)
        check_host_ports(client)
        host = Host(client)

        notes = theme()
        schedule = []
        for start, end, pitch, velocity in notes:
            schedule.append((round(start * SPB), bytes([0x90, pitch, velocity])))
            schedule.append((round(end * SPB), bytes([0x80, pitch, 0])))
        schedule.sort()

        expected = expected_arrangement(arrange_take, notes)
        end_beat = max(e[0] for e in expected) + 1.0
        x, y, w, h = REC_BUTTON
        for attempt in range(1, 4):
            subprocess.run(["xdotool", "mousemove", "--window", win, str(ox + x + w // 2), str(oy + y + h // 2),
                            "click", "1"], check=True)
            time.sleep(0.5)
            xruns = host.xruns
            host.roll(schedule, 17)          # the take: four bars, then the stop
            time.sleep(1.0)                   # the plug-in's timer takes it over and arranges it
            problem = compare(expected, host.roll([], end_beat + 0.5), end_beat)
            if problem is None:
                break
            # A cycle the server dropped (an overloaded machine) loses MIDI on
            # the way in or out: that take proves nothing, so it is played again.
            if host.xruns == xruns or attempt == 3:
                fail(problem)
            print("attempt %d lost cycles (%d xruns): %s" % (attempt, host.xruns - xruns, problem), flush=True)
        if jalv.poll() is not None:
            fail("jalv ended during the test")
    finally:
        if host is not None:
            host.close()
        procs.end_all()
        log.close()
        if os.environ.get("QZV_KEEP_LOG"):
            print(open(os.path.join(home, "processes.log")).read())
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
