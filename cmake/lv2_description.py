#!/usr/bin/python3
"""Puts right what the framework's LV2 helper writes into a plug-in's dsp.ttl.

The helper declares every discrete parameter (each choice and each toggle) with
its own range, 0 to N-1 for a choice of N, but writes its scale points at the
normalised values 0, 1/(N-1) ... 1. A host that offers the menu sets the value
of the point the user picks as the parameter's own value, so every point but
the first would pick another choice. The points are rewritten in the
parameter's range: the k-th of N at minimum + k * (maximum - minimum) / (N-1),
which is the k-th choice for a choice and 0 and 1 for a toggle.

The helper also declares a plug-in that is not an instrument as a plain
lv2:Plugin; the class given here takes its place (lv2:MIDIPlugin for the MIDI
effect). The manifest keeps lv2:Plugin, which is what hosts look for there.

A file this has corrected is left as it is, so the step may run any number of
times. Output it does not recognise stops the build rather than being guessed at.

Usage: lv2_description.py <bundle folder> [<class, e.g. lv2:MIDIPlugin>]
"""

import os
import re
import sys

NUMBER = r"[-+]?[0-9]+(?:\.[0-9]*)?(?:[eE][-+]?[0-9]+)?"
# Values the helper wrote with six significant digits.
CLOSE = 1e-5


def fail(message):
    sys.stderr.write("lv2_description.py: " + message + "\n")
    sys.exit(1)


def number_text(value):
    """A whole number without a decimal point, as the helper writes it."""
    if abs(value - round(value)) < 1e-9:
        return "%d" % round(value)
    return repr(value)


def correct_parameter(statement):
    """The statement of one parameter with its scale points in its own range."""
    name = statement.split("\n", 1)[0]
    low = re.search(r"\blv2:minimum\s+(" + NUMBER + r")", statement)
    high = re.search(r"\blv2:maximum\s+(" + NUMBER + r")", statement)
    if low is None or high is None:
        fail(name + " has scale points but no range")
    low, high = float(low.group(1)), float(high.group(1))
    points = list(re.finditer(r"(\brdf:value\s+)(" + NUMBER + r")", statement))
    if len(points) < 2 or high <= low:
        fail(name + ": %d scale points over %g to %g" % (len(points), low, high))
    last = len(points) - 1
    out, at = [], 0
    for k, point in enumerate(points):
        value = float(point.group(2))
        normalised = k / last
        own = low + k * (high - low) / last
        # Either as the helper wrote it or as this step did: anything else is
        # not evenly spaced over the range, and its own values are unknown here.
        if abs(value - normalised) > CLOSE and abs(value - own) > CLOSE * max(1.0, abs(own)):
            fail("%s: scale point %d has value %s" % (name, k, point.group(2)))
        out.append(statement[at:point.start(2)])
        out.append(number_text(own))
        at = point.end(2)
    out.append(statement[at:])
    return "".join(out)


def correct_class(statement, plugin_class):
    typed = re.sub(r"(\n\ta )lv2:Plugin( ;)", r"\g<1>" + plugin_class + r"\g<2>", statement, count=1)
    if typed == statement and ("\ta " + plugin_class + " ;") not in statement:
        fail("the plug-in's class is neither lv2:Plugin nor " + plugin_class)
    return typed


def correct(text, plugin_class):
    statements = text.split("\n\n")
    classed = False
    for i, statement in enumerate(statements):
        if "\ta lv2:Parameter ;" in statement and "lv2:scalePoint" in statement:
            statements[i] = correct_parameter(statement)
        elif plugin_class and re.search(r"^<[^>]*>\n", statement) and "\tlv2:binary" not in statement \
                and "doap:name" in statement:
            statements[i] = correct_class(statement, plugin_class)
            classed = True
    if plugin_class and not classed:
        fail("no plug-in statement found")
    return "\n\n".join(statements)


def main():
    if len(sys.argv) not in (2, 3):
        fail("usage: lv2_description.py <bundle folder> [<class>]")
    path = os.path.join(sys.argv[1], "dsp.ttl")
    plugin_class = sys.argv[2] if len(sys.argv) == 3 else ""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        fail("cannot read %s: %s" % (path, e.strerror))
    corrected = correct(text, plugin_class)
    if corrected == text:
        return
    temporary = path + ".new"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(corrected)
    os.replace(temporary, path)


if __name__ == "__main__":
    main()
