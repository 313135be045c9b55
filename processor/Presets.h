#pragma once
// Presets: the twelve built-in style rows and the user's preset files, which
// hold the style and the knobs (never the take, the quantiser or playback).

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <vector>

class QzVeskProcessor;

namespace qzvp
{
// One built-in preset: a display name and the eight parameters it sets.
struct Factory
{
    const char* name;
    int style;
    float density;
    float extensions;
    float reharm;
    int leftHand;
    bool pedal;
    float humanize;
    float accent;
};

// The twelve built-in rows; row n (from 1) is also the preset menu's item ID.
const std::vector<Factory>& factory();

// The parameters a preset file holds, in the order written and read.
inline constexpr std::array<const char*, 11> kPresetParams { "style",    "density",    "extensions", "reharm",
                                                             "lefthand", "pedal",      "octave",     "humanize",
                                                             "accent",   "bassmotion", "sustain" };

// The extension of a preset file, and its root element.
inline constexpr const char* kPresetExtension = ".qzvesk";
inline constexpr const char* kPresetRoot = "QzVeskPreset";

// Applies built-in row n (1..12) to the processor; any other n does nothing.
void applyFactoryPreset(QzVeskProcessor& processor, int n);

// Loads a preset file; a missing, unreadable or foreign file, and anything that
// is not a regular file of a preset's size (a pipe, a device), changes nothing.
// Returns whether the file was a preset.
bool loadPresetFile(QzVeskProcessor& processor, const juce::File& file);

// The preset files in a folder, sorted by name regardless of case.
juce::Array<juce::File> presetFiles(const juce::File& folder);

// The file name a preset name is saved under; empty when nothing legal is left.
juce::String presetFileName(const juce::String& name);
} // namespace qzvp
