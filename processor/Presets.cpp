// Built-in presets and the user's preset files.
#include "Presets.h"
#include "TextReading.h"
#include "VeskProcessor.h"

#include <cmath>
#include <cstdlib>

namespace qzvp
{
namespace
{
// Name, style, density, extensions, reharm, left hand, pedal, humanise, accent.
constexpr Factory kFactoryRows[] = {
    { "Block chords anni '60", 0, 0.70f, 0.40f, 0.35f, 4, false, 0.20f, 0.50f },
    { "Block chords riarmonizzati", 0, 0.95f, 0.80f, 0.80f, 4, false, 0.25f, 0.55f },
    { "Quarte modali", 1, 0.60f, 0.60f, 0.40f, 3, false, 0.30f, 0.45f },
    { "Upper structure", 2, 0.75f, 0.70f, 0.55f, 4, false, 0.30f, 0.50f },
    { "Upper structure alterato", 2, 0.80f, 0.90f, 0.90f, 4, false, 0.30f, 0.50f },
    { "Aperto lirico", 3, 0.55f, 0.50f, 0.20f, 5, false, 0.45f, 0.60f },
    { "Aperto lirico su pedale", 3, 0.60f, 0.60f, 0.20f, 0, true, 0.50f, 0.60f },
    { "Lush orchestrale", 4, 0.70f, 0.60f, 0.30f, 3, false, 0.25f, 0.50f },
    { "Lush con avvicinamenti", 4, 0.85f, 0.75f, 0.70f, 3, false, 0.25f, 0.55f },
    { "Rolf Ashgrove", 5, 0.70f, 0.55f, 0.30f, 0, false, 0.25f, 0.55f },
    { "Ned Corrow (sinistra A/B)", 3, 0.60f, 0.65f, 0.35f, 6, false, 0.40f, 0.60f },
    { "Walking bass + block chords", 0, 0.70f, 0.50f, 0.40f, 7, false, 0.25f, 0.50f },
};

// Sets a parameter as a user would, so host and listeners hear of it.
void setNormalised(juce::RangedAudioParameter& parameter, float value)
{
    parameter.setValue(value);
    parameter.sendValueChangedMessageToListeners(value);
}

// The framework's folder for per-user application data. On Linux the desktop
// names it in XDG_CONFIG_HOME (the framework only looks at ~/.config).
juce::File userDataFolder()
{
#if JUCE_LINUX
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"))
        if (juce::File::isAbsolutePath(configHome))
            return juce::File(configHome);
#endif
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
}
} // namespace

const std::vector<Factory>& factory()
{
    static const std::vector<Factory> rows(std::begin(kFactoryRows), std::end(kFactoryRows));
    return rows;
}

void applyFactoryPreset(QzVeskProcessor& processor, int n)
{
    const auto& rows = factory();
    if (n < 1 || n > (int) rows.size())
        return;
    const auto& row = rows[(size_t) n - 1];
    const std::pair<const char*, float> plain[] = {
        { id::style, (float) row.style },       { id::density, row.density },
        { id::extensions, row.extensions },     { id::reharm, row.reharm },
        { id::leftHand, (float) row.leftHand }, { id::pedal, row.pedal ? 1.0f : 0.0f },
        { id::humanize, row.humanize },         { id::accent, row.accent },
    };
    for (const auto& [paramId, value] : plain)
        if (auto* parameter = processor.parameters.getParameter(paramId))
            setNormalised(*parameter, parameter->convertTo0to1(value));
    {
        const juce::ScopedLock held(processor.stateLock);
        processor.presetName = row.name;
    }
    processor.sendChangeMessage();
}

bool loadPresetFile(QzVeskProcessor& processor, const juce::File& file)
{
    if (! file.existsAsFile())
        return false;
    auto xml = parseXml(file);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase(kPresetRoot))
        return false;
    for (const char* paramId : kPresetParams)
    {
        auto* parameter = processor.parameters.getParameter(paramId);
        if (parameter == nullptr || ! xml->hasAttribute(paramId))
            continue;
        // A value that is not a number is skipped; the parameter keeps its own.
        const double value = readNumber(xml->getStringAttribute(paramId));
        if (std::isfinite(value))
            setNormalised(*parameter, (float) juce::jlimit(0.0, 1.0, value));
    }
    {
        const juce::ScopedLock held(processor.stateLock);
        processor.presetName = file.getFileNameWithoutExtension();
    }
    processor.sendChangeMessage();
    return true;
}

juce::Array<juce::File> presetFiles(const juce::File& folder)
{
    auto files = folder.findChildFiles(juce::File::findFiles, false, juce::String("*") + kPresetExtension);
    struct ByPathIgnoringCase
    {
        static int compareElements(const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compareIgnoreCase(b.getFullPathName());
        }
    } order;
    files.sort(order, true);
    return files;
}

juce::String presetFileName(const juce::String& name)
{
    const auto legal = juce::File::createLegalFileName(name);
    return legal.trim().isEmpty() ? juce::String() : legal + kPresetExtension;
}
} // namespace qzvp

juce::File QzVeskProcessor::presetFolder() const
{
    const auto folder = qzvp::userDataFolder()
                            .getChildFile("Application Support")
                            .getChildFile("Brenvald")
                            .getChildFile("Qz Vesk")
                            .getChildFile("Preset");
    folder.createDirectory();
    return folder;
}

bool QzVeskProcessor::savePreset(const juce::String& name)
{
    // A name made only of characters no file name may hold would be saved as
    // the hidden, nameless ".qzvesk": refused, nothing changes.
    const auto fileName = qzvp::presetFileName(name);
    if (fileName.isEmpty())
        return false;

    juce::XmlElement preset(qzvp::kPresetRoot);
    for (const char* paramId : qzvp::kPresetParams)
        if (auto* parameter = parameters.getParameter(paramId))
            preset.setAttribute(paramId, (double) parameter->getValue());
    // A folder that cannot be made or written (a config folder that is a file,
    // a full disk) saves nothing: the caller hears of it, the name stays.
    if (! preset.writeTo(presetFolder().getChildFile(fileName)))
        return false;

    {
        const juce::ScopedLock held(stateLock);
        presetName = name;
    }
    sendChangeMessage();
    return true;
}
