#!/usr/bin/python3
"""Lists a standard MIDI file as another program reads it (Debian's python3-mido):
a header line, then one line per event of every track in file order, with
its absolute tick:
    header <type> <ticks per beat> <tracks>
    <track> <tick> <kind> <channel> <data1> <data2>
kind is note_on, note_off or control_change (channel counted from 1), or
meta:<type> with channel 0 and data 0 0."""
import sys

import mido

midi = mido.MidiFile(sys.argv[1])
print("header", midi.type, midi.ticks_per_beat, len(midi.tracks))
for number, track in enumerate(midi.tracks):
    tick = 0
    for message in track:
        tick += message.time
        if message.is_meta:
            print(number, tick, "meta:" + message.type, 0, 0, 0)
        elif message.type in ("note_on", "note_off"):
            print(number, tick, message.type, message.channel + 1, message.note, message.velocity)
        elif message.type == "control_change":
            print(number, tick, message.type, message.channel + 1, message.control, message.value)
        else:
            print(number, tick, message.type, getattr(message, "channel", -1) + 1, 0, 0)
