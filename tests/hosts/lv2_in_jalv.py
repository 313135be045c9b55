#!/usr/bin/python3
"""Qz Vesk FX as an LV2 plug-in in a real host.

Reads the built bundle with lv2info (an event input and output, no audio ports, its URI
and name), then runs it in jalv on a private JACK server with the dummy backend. A
JACK client of this test is the timebase master (120 BPM, 4/4): it arms REC in
the plug-in's window as a user clicks, rolls the transport, plays a theme into
the plug-in's MIDI input, stops, rolls again and captures the plug-in's MIDI
output. What comes out must be the arrangement that the processor makes of the
same take directly: the same notes and pedal changes, each within one block.
It plays the take again with a tempo change from 120 to 90 BPM at beat 6 (jalv
then reports a frame and a tempo, no beat), and from a bar after that change:
every event must come out where the host's bars put it.

Then the console jalv starts the plug-in with that take in its state and is
bypassed (its lv2:enabled control) while playing: the notes sounding then end
in the first bypassed block, the input passes through while bypassed, and after
the bypass the arrangement plays on in time, not late by the bypass.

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
CHANGE_BEAT, CHANGED_BPM = 6.0, 90.0
STATE_KEY = URI + ":StateString"  # where the framework's LV2 wrapper keeps the state
# A marker fed at the start of every block while bypassed: only a bypassed
# plug-in lets a note through while the arrangement plays.
MARKER = bytes([0x9F, 1, 1])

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


class TempoMap:
    """The host's tempo: BPM from beat 0, and optionally another from a later beat."""

    def __init__(self, change=None):
        self.change = change  # (beat, bpm) or None

    def frame_of(self, beat):
        if self.change is None or beat < self.change[0]:
            return beat * SPB
        at, bpm = self.change
        return at * SPB + (beat - at) * RATE * 60.0 / bpm

    def beat_of(self, frame):
        if self.change is None or frame < self.change[0] * SPB:
            return frame / SPB
        at, bpm = self.change
        return at + (frame - at * SPB) / (RATE * 60.0 / bpm)

    def bpm_at(self, frame):
        if self.change is None or frame < self.change[0] * SPB:
            return BPM
        return self.change[1]


class Processes:
    """Every process the test starts, ended by its id however the test ends."""

    def __init__(self):
        self.started = []

    def start(self, args, log, env, stdin=subprocess.DEVNULL):
        p = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, stdin=stdin, env=env,
                             start_new_session=True)
        self.started.append(p)
        return p

    @staticmethod
    def end(p):
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGTERM)
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()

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
        deadline = time.time() + 30
        ports = probe.get_ports(client + ":")
        while len(ports) < 2 and time.time() < deadline:
            time.sleep(0.2)
            ports = probe.get_ports(client + ":")
        midi_in = [p for p in ports if p.is_midi and p.is_input]
        midi_out = [p for p in ports if p.is_midi and p.is_output]
        audio = [p for p in ports if p.is_audio]
        if len(midi_in) != 1 or len(midi_out) != 1 or audio:
            fail("the plug-in's ports in the host: %s" % [p.name for p in ports])
    finally:
        probe.close()


def take_text(notes):
    # The take as the plug-in records it: a note joins it when its note-off
    # arrives, and note-offs at one instant arrive in the order they were sent.
    take = sorted(notes, key=lambda n: (round(n[1] * SPB), n[2]))
    return "".join("%r %r %d %d\n" % n for n in take)


def expected_arrangement(arrange_take, notes):
    out = subprocess.run([arrange_take], input=take_text(notes), capture_output=True, text=True, timeout=60,
                         check=True).stdout
    events = []
    for line in out.split("\n"):
        if line.strip():
            beat, on, pitch, value, pedal = line.split()
            events.append((float(beat), int(on), int(pitch), int(value), int(pedal)))
    return events


def write_state(arrange_take, notes, folder):
    """A state folder as jalv loads it, holding the plug-in's state with the take."""
    state = subprocess.run([arrange_take, "--state"], input=take_text(notes), capture_output=True, text=True,
                           timeout=60, check=True).stdout.strip()
    os.makedirs(folder)
    with open(os.path.join(folder, "state.ttl"), "w") as f:
        f.write("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n"
                "\tstate:state [\n\t\t<%s> \"%s\"\n\t] .\n" % (URI, STATE_KEY, state))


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
        self.tempo = TempoMap()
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

    def timebase(self, state, blocksize, pos, new_pos):
        # A block keeps the tempo of its start, as the plug-in hears it.
        tempo = self.tempo
        beats = tempo.beat_of(pos.frame)
        bar = int(beats // BEATS_PER_BAR)
        pos.valid = jack.POSITION_BBT
        pos.bar = bar + 1
        pos.beat = int(beats % BEATS_PER_BAR) + 1
        pos.tick = int((beats % 1.0) * TICKS_PER_BEAT)
        pos.bar_start_tick = bar * BEATS_PER_BAR * TICKS_PER_BEAT
        pos.beats_per_bar = float(BEATS_PER_BAR)
        pos.beat_type = 4.0
        pos.ticks_per_beat = TICKS_PER_BEAT
        pos.beats_per_minute = tempo.bpm_at(pos.frame)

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

    def roll(self, schedule, beats, tempo=None, from_beat=0.0, actions=()):
        """Plays from from_beat to beats under the tempo map; actions are
        (beat, function) pairs called on the way, as a user's hand would."""
        tempo = tempo or TempoMap()
        with self.lock:
            self.schedule = schedule
            self.captured = []
        self.tempo = tempo
        start = tempo.frame_of(from_beat)
        self.feeder.transport_locate(round(start))
        time.sleep(0.2)
        self.feeder.transport_start()
        began = time.time()
        for beat, act in sorted(actions, key=lambda a: a[0]):
            time.sleep(max(0.0, began + (tempo.frame_of(beat) - start) / RATE - time.time()))
            act()
        time.sleep(max(0.0, began + (tempo.frame_of(beats) - start) / RATE - time.time()))
        self.feeder.transport_stop()
        time.sleep(0.3)
        with self.lock:
            self.schedule = []
            return list(self.captured)

    def close(self):
        for c in (self.catcher, self.feeder):
            c.deactivate()
            c.close()


def arranged_from(expected, from_beat, end_beat, tempo):
    """The arranged events from from_beat on, at the host's frames; a note-off
    whose note-on lies before from_beat is left out (that note never sounded)."""
    want, on_beat = [], {}
    for e in expected:
        beat, on, pitch, _, pedal = e
        if pedal != 1:
            if on == 1:
                on_beat[pitch] = beat
            elif on_beat.get(pitch, beat) < from_beat:
                continue
        if from_beat <= beat < end_beat:
            want.append((round(tempo.frame_of(beat)), as_midi(e)))
    return want


def match(want, got):
    """Pairs each wanted event with the nearest same message within one block;
    gives the wanted events left over and the events that came out unasked."""
    unmatched = list(got)
    misses = []
    for frame, msg in want:
        best = None
        for i, (f, m) in enumerate(unmatched):
            if m == msg and abs(f - frame) <= PERIOD and (best is None or abs(f - frame) < abs(unmatched[best][0] - frame)):
                best = i
        if best is None:
            misses.append((frame, msg))
        else:
            unmatched.pop(best)
    return misses, unmatched


def compare(expected, captured, end_beat, tempo=None, from_beat=0.0):
    tempo = tempo or TempoMap()
    want = arranged_from(expected, from_beat, end_beat, tempo)
    got = [(f, tuple(d)) for f, d in captured]
    if not want:
        return "the arrangement is empty"
    misses, unmatched = match(want, got)
    if misses and os.environ.get("QZV_KEEP_LOG"):
        print("want:", sorted((round(tempo.beat_of(f), 4), m) for f, m in want)[:60])
        print("got:", sorted((round(tempo.beat_of(f), 4), m) for f, m in got)[:60])
    if misses:
        return ("%d of %d arranged events did not come out on time, e.g. %s; got %d events"
                % (len(misses), len(want), [(round(tempo.beat_of(f), 4), m) for f, m in misses[:5]], len(got)))
    extra = [(tempo.beat_of(f), m) for f, m in unmatched if m[0] & 0xF0 == 0x90]
    if extra:
        return "notes came out that the arrangement does not hold: %s" % extra[:5]
    print("%d arranged events came out on time" % len(want), flush=True)
    return None


def sounding_after(events):
    """Pitches and pedal left on by a run of channel-1 messages."""
    pitches, pedal = set(), False
    for _, m in events:
        if m[0] == 0x90 and m[2] > 0:
            pitches.add(m[1])
        elif m[0] == 0x80 or m[0] == 0x90:
            pitches.discard(m[1])
        elif m[0] == 0xB0 and m[1] == 64:
            pedal = m[2] >= 64
    return pitches, pedal


def check_bypass(expected, captured, end_beat):
    """The bypassed blocks are those the markers came through in."""
    got = sorted((f, tuple(d)) for f, d in captured)
    markers = [f for f, m in got if m == tuple(MARKER)]
    if not markers:
        return "no bypassed block let the input through"
    first, after = markers[0], markers[-1] + PERIOD
    missing = sorted(set(range(first, after, PERIOD)) - set(markers))
    if missing:
        return "input did not pass in %d of the bypassed blocks, e.g. at beat %.3f" % (len(missing), missing[0] / SPB)
    own = [(f, m) for f, m in got if m[0] in (0x80, 0x90, 0xB0)]
    before = [e for e in own if e[0] < first]
    release = [e for e in own if first <= e[0] < first + PERIOD]
    during = [e for e in own if first + PERIOD <= e[0] < after]
    pitches, pedal = sounding_after(before)
    if not pitches:
        return "nothing sounded at the bypass (beat %.3f): it proves nothing" % (first / SPB)
    print("bypassed from beat %.3f for %.3f beats; %d notes%s sounding then"
          % (first / SPB, (after - first) / SPB, len(pitches), " and the pedal" if pedal else ""), flush=True)
    # Every fault is told, so that one run shows them all.
    problems = []
    left = sorted(p for p in pitches if (0x80, p, 0) not in [m for _, m in release])
    if left or (pedal and (0xB0, 64, 0) not in [m for _, m in release]):
        problems.append("the first bypassed block did not release %s%s (%d messages in it)"
                        % (left, " and the pedal" if pedal else "", len(release)))
    if during:
        problems.append("the bypassed plug-in still played %d events, e.g. %s" % (len(during), during[:3]))
    misses, _ = match(arranged_from(expected, 0.0, (first - PERIOD) / SPB, TempoMap()), before)
    if misses:
        problems.append("%d arranged events before the bypass did not come out on time" % len(misses))
    want = arranged_from(expected, (after + PERIOD) / SPB, end_beat, TempoMap())
    misses, unmatched = match(want, [e for e in own if e[0] >= after])
    if misses:
        problems.append("after the bypass %d of %d arranged events did not come out on time, e.g. %s"
                        % (len(misses), len(want), [(round(f / SPB, 4), m) for f, m in misses[:5]]))
    pitches, pedal = sounding_after(own)
    if pitches or pedal:
        problems.append("left sounding at the end: %s%s" % (sorted(pitches), " and the pedal" if pedal else ""))
    if problems:
        return "; ".join(problems)
    print("after the bypass %d arranged events came out on time" % len(want), flush=True)
    return None


def played(host, run):
    """Runs a roll and its check; a roll that lost cycles to an overloaded
    machine (MIDI dropped on the way in or out) proves nothing and is played
    again."""
    for attempt in range(1, 4):
        xruns = host.xruns
        problem = run()
        if problem is None:
            return
        if host.xruns == xruns or attempt == 3:
            fail(problem)
        print("attempt %d lost cycles (%d xruns): %s" % (attempt, host.xruns - xruns, problem), flush=True)


def main():
    bundle, arrange_take, find_editor = sys.argv[1:4]
    for tool in ("jackd", "jalv.gtk3", "jalv", "lv2info", "xdotool"):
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

        # A tempo change while playing, and a start from a bar after it.
        changed = TempoMap((CHANGE_BEAT, CHANGED_BPM))
        print("tempo change at beat %g to %g BPM:" % changed.change, flush=True)
        played(host, lambda: compare(expected, host.roll([], end_beat + 0.5, changed), end_beat, changed))
        print("from bar 4 after the change:", flush=True)
        played(host, lambda: compare(expected, host.roll([], end_beat + 0.5, changed, 12.0), end_beat, changed,
                                     12.0))
        if jalv.poll() is not None:
            fail("jalv ended during the test")
        host.close()
        host = None
        procs.end(jalv)

        # Bypass while playing: the console host, started with the take in its
        # state, sets the plug-in's lv2:enabled control from its command line.
        folder = os.path.join(home, "with-take")
        write_state(arrange_take, notes, folder)
        client = "qzvfxb%d" % os.getpid()
        console = procs.start(["jalv", "-n", client, "-x", "-l", folder, URI], log, env, stdin=subprocess.PIPE)
        check_host_ports(client)
        host = Host(client)
        time.sleep(1.5)                       # the restored take is arranged by the plug-in's timer

        def command(text):
            console.stdin.write((text + "\n").encode())
            console.stdin.flush()

        markers = [(k * PERIOD, MARKER) for k in range(int((end_beat + 1.0) * SPB) // PERIOD)]
        print("bypass while playing:", flush=True)
        played(host, lambda: check_bypass(expected, host.roll(markers, end_beat + 0.5, actions=[
            (5.3, lambda: command("enabled = 0")), (9.7, lambda: command("enabled = 1"))]), end_beat))
        if console.poll() is not None:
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
