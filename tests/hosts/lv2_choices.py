#!/usr/bin/python3
"""The choices Qz Vesk FX's LV2 description offers select the choice they name.

Reads the installed bundle as hosts read it, with lilv (the library jalv and
other hosts are built on): lv2info must call it a MIDI plug-in, and every choice
and toggle parameter must offer one scale point per choice, each labelled with
that choice's text. Then, for every scale point of every choice and toggle, the
graphical jalv sets the point's value from its command line (as a host sets the
value of the point a user picks in its menu), saves the plug-in's state from
its File menu, and the parameter's value read from that state must select the
choice the point is labelled with. A second run of the build's step over the
installed description must leave it as it is.

Usage: lv2_choices.py <LV2 bundle folder>
Run it on a display (jalv's window needs one).
"""

import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lv2_in_jalv import URI, Processes, fail, start_jackd  # noqa: E402

# The choice parameters and their texts by index, and the toggles, which show
# the framework's own texts.
CHOICES = [
    ("style", ["Block Chords", "Quarte modali", "Upper Structure", "Aperto lirico", "Lush orchestrale",
               "Rolf Ashgrove"]),
    ("lefthand", ["Auto", "Spenta", "Fondamentale", "Fond. + quinta", "Shell (3a e 7a)", "Decima",
                  "Senza fondamentale", "Walking bass"]),
    ("octave", ["-1 ottava", "Normale", "+1 ottava"]),
    ("sustain", ["Spento", "Come l'ho suonato", "Automatico sugli accordi"]),
    ("q_grid", ["1/4", "1/8", "1/8 terzina", "1/16", "1/16 terzina", "1/8 + terzine (jazz)", "1/16 + terzine"]),
    ("q_ends", ["Tieni la durata", "Quantizza anche la fine"]),
    ("click_mode", ["Spento", "Solo in registrazione", "Sempre in play"]),
    ("click_beats", ["Tutti i quarti", "Solo 2 e 4 (jazz)", "Solo il primo"]),
    ("click_sub", ["Nessuna", "Crome", "Terzine", "Crome swing (66%)"]),
]
TOGGLES = ["pedal", "vesk", "thru", "context", "q_on"]
TOGGLE_TEXTS = ["Off", "On"]
DEFAULTS = {"style": 0, "lefthand": 0, "octave": 1, "sustain": 2, "q_grid": 1, "q_ends": 0, "click_mode": 1,
            "click_beats": 0, "click_sub": 0, "pedal": 0, "vesk": 1, "thru": 1, "context": 1, "q_on": 0}

LV2 = "http://lv2plug.in/ns/lv2core#"
RDF_VALUE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value"
RDFS_LABEL = "http://www.w3.org/2000/01/rdf-schema#label"
PATCH_WRITABLE = "http://lv2plug.in/ns/ext/patch#writable"
STATE_KEY = URI + ":StateString"
# The framework's base64 form of a block: "<size>.<characters>", six bits a
# character from this table, the first character holding the lowest bits.
BLOCK_CHARACTERS = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
# The window's menu bar: File, then its first item, Save (window coordinates).
FILE_MENU, SAVE_ITEM = (20, 12), (47, 37)
# The Name field at the top of the Save State dialog (dialog coordinates).
NAME_FIELD = (400, 27)
STEP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "lv2_description.py")


class Lilv:
    """The few calls of lilv's C interface that read a plug-in's parameters."""

    def __init__(self):
        lib = ctypes.CDLL("liblilv-0.so.0")
        p, s, f = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_float
        for name, res, args in [
            ("lilv_world_new", p, []), ("lilv_world_load_all", None, [p]), ("lilv_world_free", None, [p]),
            ("lilv_new_uri", p, [p, s]), ("lilv_node_free", None, [p]),
            ("lilv_world_get_all_plugins", p, [p]), ("lilv_plugins_get_by_uri", p, [p, p]),
            ("lilv_plugin_get_value", p, [p, p]), ("lilv_world_find_nodes", p, [p, p, p, p]),
            ("lilv_world_get", p, [p, p, p, p]), ("lilv_world_ask", ctypes.c_bool, [p, p, p, p]),
            ("lilv_nodes_begin", p, [p]), ("lilv_nodes_next", p, [p, p]),
            ("lilv_nodes_is_end", ctypes.c_bool, [p, p]), ("lilv_nodes_get", p, [p, p]),
            ("lilv_nodes_free", None, [p]), ("lilv_node_as_string", s, [p]), ("lilv_node_as_float", f, [p]),
        ]:
            fn = getattr(lib, name)
            fn.restype, fn.argtypes = res, args
            setattr(self, name[len("lilv_"):], fn)
        self.world = self.world_new()
        self.world_load_all(self.world)
        self.owned = []

    def uri(self, text):
        node = self.new_uri(self.world, text.encode())
        self.owned.append(node)
        return node

    def each(self, nodes):
        found = []
        if nodes:
            it = self.nodes_begin(nodes)
            while not self.nodes_is_end(nodes, it):
                found.append(self.nodes_get(nodes, it))
                it = self.nodes_next(nodes, it)
        return found

    def get(self, subject, predicate):
        node = self.world_get(self.world, subject, self.uri(predicate), None)
        if node:
            self.owned.append(node)
        return node

    def close(self):
        for node in self.owned:
            self.node_free(node)
        self.world_free(self.world)


def read_parameters():
    """Every writable parameter of the plug-in that has scale points: its range,
    its port properties and its points (label, value) in the description's order."""
    lv = Lilv()
    try:
        plugin = lv.plugins_get_by_uri(lv.world_get_all_plugins(lv.world), lv.uri(URI))
        if not plugin:
            fail("lilv does not find " + URI)
        writable = lv.plugin_get_value(plugin, lv.uri(PATCH_WRITABLE))
        found = {}
        for prop in lv.each(writable):
            name = lv.node_as_string(prop).decode()
            points_nodes = lv.world_find_nodes(lv.world, prop, lv.uri(LV2 + "scalePoint"), None)
            points = []
            for point in lv.each(points_nodes):
                label, value = lv.get(point, RDFS_LABEL), lv.get(point, RDF_VALUE)
                if not label or not value:
                    fail(name + " has a scale point without a label or a value")
                points.append((lv.node_as_string(label).decode(), lv.node_as_float(value)))
            lv.nodes_free(points_nodes)
            if not points:
                continue
            props = [p for p in ("enumeration", "toggled")
                     if lv.world_ask(lv.world, prop, lv.uri(LV2 + "portProperty"), lv.uri(LV2 + p))]
            low, high = lv.get(prop, LV2 + "minimum"), lv.get(prop, LV2 + "maximum")
            found[name.rsplit(":", 1)[-1]] = {
                "points": sorted(points, key=lambda p: p[1]), "props": props,
                "range": (lv.node_as_float(low) if low else None, lv.node_as_float(high) if high else None)}
        lv.nodes_free(writable)
        return found
    finally:
        lv.close()


def check_description(env):
    """Problems of the description: its class and the scale points of each
    choice and toggle."""
    problems = []
    info = subprocess.run(["lv2info", URI], capture_output=True, text=True, env=env, timeout=60).stdout
    cls = re.search(r"^\tClass:\s+(.*)$", info, re.M)
    if cls is None or cls.group(1).strip() != "MIDI Plugin":
        problems.append("lv2info gives the class %r, not MIDI Plugin" % (cls.group(1) if cls else None))
    found = read_parameters()
    wanted = dict(CHOICES, **{t: TOGGLE_TEXTS for t in TOGGLES})
    for name in sorted(set(found) - set(wanted)):
        problems.append("%s has scale points though it is no choice" % name)
    for name, texts in wanted.items():
        p = found.get(name)
        if p is None:
            problems.append("%s offers no scale points" % name)
            continue
        kind = "toggled" if name in TOGGLES else "enumeration"
        if kind not in p["props"]:
            problems.append("%s is not declared %s" % (name, kind))
        if [label for label, _ in p["points"]] != texts:
            problems.append("%s offers %s in value order" % (name, [label for label, _ in p["points"]]))
        low, high = p["range"]
        outside = [v for _, v in p["points"] if low is None or high is None or not low <= v <= high]
        if outside:
            problems.append("%s has scale points %s outside its range %s" % (name, outside, p["range"]))
    return problems, found


def block_of(state_ttl):
    """The plug-in's own block from a state jalv saved: its XML document."""
    text = open(state_ttl, encoding="utf-8").read()
    m = re.search(r"<" + re.escape(STATE_KEY) + r">\s+\"([0-9]+)\.([^\"]*)\"", text)
    if m is None:
        fail("the saved state holds no plug-in block:\n" + text[:2000])
    size, bits = int(m.group(1)), 0
    for i, c in enumerate(m.group(2)):
        bits |= BLOCK_CHARACTERS.index(c) << (6 * i)
    block = (bits & ((1 << (8 * size)) - 1)).to_bytes(size, "little")
    # The framework's binary wrapping of an XML document: magic, length, text, zero.
    length = int.from_bytes(block[4:8], "little")
    return ET.fromstring(block[8:8 + length].decode("utf-8"))


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True).stdout.split()


def save_state(pid, folder):
    """Saves the state from jalv's File menu into folder, as a user does."""
    deadline = time.time() + 30
    windows = []
    while not windows and time.time() < deadline:
        windows = xdotool("search", "--onlyvisible", "--pid", pid, "--name", "Qz Vesk FX")
        time.sleep(0.3)
    if not windows:
        fail("jalv's window did not appear")
    time.sleep(1.0)  # the plug-in's window is laid into it
    for attempt in range(3):
        xdotool("mousemove", "--window", windows[0], *FILE_MENU, "click", 1)
        time.sleep(0.5)
        xdotool("mousemove", "--window", windows[0], *SAVE_ITEM, "click", 1)
        dialog = []
        until = time.time() + 5
        while not dialog and time.time() < until:
            dialog = xdotool("search", "--onlyvisible", "--pid", pid, "--name", "^Save")
            time.sleep(0.2)
        if dialog:
            break
        xdotool("key", "Escape")
    else:
        fail("jalv's Save dialog did not open")
    # The folder's name goes into the dialog's Name field, once it is drawn.
    time.sleep(1.0)
    xdotool("mousemove", "--window", dialog[0], *NAME_FIELD, "click", 1)
    time.sleep(0.3)
    xdotool("type", "--delay", 10, folder)
    # The dialog takes Return once it has looked the typed folder up.
    state = os.path.join(folder, "state.ttl")
    until = time.time() + 20
    while time.time() < until:
        if os.path.exists(state) and "StateString" in open(state, encoding="utf-8").read():
            time.sleep(0.3)  # written to its end
            return state
        if xdotool("search", "--onlyvisible", "--pid", pid, "--name", "^Save"):
            time.sleep(0.7)
            xdotool("key", "Return")
        time.sleep(0.3)
    fail("jalv saved no state into " + folder)


def plan(found):
    """Rounds of settings, one value per parameter a round, so that every scale
    point is set once. Each parameter starts from the point after its default:
    in the first round nothing is left where the plug-in would have it anyway."""
    rounds = []
    for name in [c for c, _ in CHOICES] + TOGGLES:
        points = found[name]["points"]
        for k in range(len(points)):
            index = (DEFAULTS[name] + 1 + k) % len(points)
            while len(rounds) <= k:
                rounds.append([])
            rounds[k].append((name, index, points[index]))
    return rounds


def main():
    bundle = sys.argv[1]
    for tool in ("jackd", "jalv.gtk3", "lv2info", "xdotool"):
        if shutil.which(tool) is None:
            fail(tool + " is missing")
    home = tempfile.mkdtemp(prefix="qzv-lv2-choices-")
    # LV2's core bundle defines the plug-in classes; without it every plug-in
    # is of the plain class.
    core = [d for d in ("/usr/lib/lv2", "/usr/local/lib/lv2", "/usr/lib/x86_64-linux-gnu/lv2")
            if os.path.isdir(os.path.join(d, "core.lv2"))]
    if not core:
        fail("LV2's core bundle core.lv2 is missing (package lv2-dev)")
    specs = os.path.join(home, "specs")
    os.makedirs(specs)
    os.symlink(os.path.join(core[0], "core.lv2"), os.path.join(specs, "core.lv2"))
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               LV2_PATH=os.path.dirname(os.path.abspath(bundle)) + ":" + specs,
               JACK_NO_AUDIO_RESERVATION="1", JACK_NO_START_SERVER="1")
    os.environ.update(LV2_PATH=env["LV2_PATH"], JACK_NO_START_SERVER="1")
    procs = Processes()
    log = open(os.path.join(home, "processes.log"), "w")
    try:
        # The build's step leaves a description it has corrected as it is.
        again = os.path.join(home, "again")
        os.makedirs(again)
        shutil.copy(os.path.join(bundle, "dsp.ttl"), again)
        subprocess.run(["/usr/bin/python3", STEP, again, "lv2:MIDIPlugin"], check=True, timeout=60)
        if open(os.path.join(again, "dsp.ttl"), "rb").read() != open(os.path.join(bundle, "dsp.ttl"), "rb").read():
            fail("a second run of the build's step changes the description")
        problems, found = check_description(env)
        if problems:
            fail("the description:\n  " + "\n  ".join(problems))
        print("lv2info: MIDI Plugin; %d choices and %d toggles offer their texts"
              % (len(CHOICES), len(TOGGLES)), flush=True)

        start_jackd(procs, log, env)
        texts = dict(CHOICES, **{t: TOGGLE_TEXTS for t in TOGGLES})
        wrong, cases = [], 0
        for number, settings in enumerate(plan(found)):
            args = []
            for name, _, (_, value) in settings:
                args += ["-c", "qzveskfx_%s=%r" % (name, value)]
            jalv = procs.start(["jalv.gtk3", "--jack-name", "qzvchoices%d" % number, "-x"] + args + [URI], log, env)
            state = save_state(jalv.pid, os.path.join(home, "state%d" % number))
            procs.end(jalv)
            values = {p.get("id"): float(p.get("value")) for p in block_of(state).iter("PARAM")}
            for name, _, (label, value) in settings:
                cases += 1
                held = values.get(name)
                if name in TOGGLES:
                    chosen = None if held is None else texts[name][1 if held > 0.5 else 0]
                else:
                    index = None if held is None else int(round(held))
                    chosen = texts[name][index] if index is not None and 0 <= index < len(texts[name]) else None
                if chosen != label:
                    wrong.append("%s: the point %r (value %r) holds %r, which is %r" % (name, label, value, held,
                                                                                        chosen))
        if wrong:
            fail("%d of %d scale points select another choice:\n  %s" % (len(wrong), cases, "\n  ".join(wrong)))
        print("%d scale points set from jalv select the choice they name" % cases, flush=True)
    finally:
        procs.end_all()
        log.close()
        if os.environ.get("QZV_KEEP_LOG"):
            print(open(os.path.join(home, "processes.log")).read())
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
