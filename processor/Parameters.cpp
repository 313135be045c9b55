#include "Parameters.h"

#include <cmath>

namespace qzvp
{
int roundedIndex(float value)
{
    if (! std::isfinite(value))
        return 0;
    return (int) std::nearbyint(juce::jlimit(-1.0e6f, 1.0e6f, value));
}

juce::String percentText(float value)
{
    return juce::String(roundedIndex(value * 100.0f)) + " %";
}

juce::String swingText(float value)
{
    return juce::String(value, 1) + " %";
}

juce::String millisecondsText(float value)
{
    return juce::String(roundedIndex(value)) + " ms";
}

juce::String signedMsText(float value)
{
    return (value > 0.0f ? "+" : "") + juce::String(roundedIndex(value)) + " ms";
}

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using FloatAttributes = juce::AudioParameterFloatAttributes;

juce::ParameterID pid(const char* name) { return juce::ParameterID { name, 1 }; }

FloatAttributes textBy(juce::String (*text)(float))
{
    return FloatAttributes().withStringFromValueFunction([text](float v, int) { return text(v); });
}

void addUnit(Layout& l, const char* name, const juce::String& display, float def)
{
    l.add(std::make_unique<juce::AudioParameterFloat>(pid(name), display, juce::NormalisableRange<float>(0.0f, 1.0f),
                                                      def, textBy(percentText)));
}

void addFloat(Layout& l, const char* name, const char* display, float lo, float hi, float step, float def,
              FloatAttributes attributes)
{
    l.add(std::make_unique<juce::AudioParameterFloat>(pid(name), display,
                                                      juce::NormalisableRange<float>(lo, hi, step, 1.0f), def,
                                                      attributes));
}

void addChoice(Layout& l, const char* name, const char* display, juce::StringArray choices, int def)
{
    l.add(std::make_unique<juce::AudioParameterChoice>(pid(name), display, choices, def));
}

void addBool(Layout& l, const char* name, const char* display, bool def)
{
    l.add(std::make_unique<juce::AudioParameterBool>(pid(name), display, def));
}
} // namespace

Layout layout()
{
    Layout l;
    addChoice(l, id::style, "Stile",
              { "Block Chords", "Quarte modali", "Upper Structure", "Aperto lirico", "Lush orchestrale",
                "Rolf Ashgrove" },
              0);
    addUnit(l, id::density, juce::String(juce::CharPointer_UTF8("Densit\xc3\xa0")), 0.6f);
    addUnit(l, id::extensions, "Estensioni", 0.5f);
    addUnit(l, id::reharm, "Riarmonizza", 0.3f);
    addChoice(l, id::leftHand, "Mano sinistra",
              { "Auto", "Spenta", "Fondamentale", "Fond. + quinta", "Shell (3a e 7a)", "Decima",
                "Senza fondamentale", "Walking bass" },
              0);
    addBool(l, id::pedal, "Pedale", false);
    addChoice(l, id::octave, "Registro", { "-1 ottava", "Normale", "+1 ottava" }, 1);
    addUnit(l, id::humanize, "Umanizza", 0.3f);
    addUnit(l, id::accent, "Melodia in risalto", 0.5f);
    addBool(l, id::vesk, "Ascolta Vesk", true);
    addBool(l, id::thru, "Suona dal vivo", true);
    addBool(l, id::context, "Usa il contesto", true);
    addFloat(l, id::volume, "Volume", -24.0f, 6.0f, 0.1f, 0.0f, FloatAttributes().withLabel("dB"));
    addUnit(l, id::bassMotion, "Movimento basso", 0.45f);
    addChoice(l, id::sustain, "Sustain", { "Spento", "Come l'ho suonato", "Automatico sugli accordi" }, 2);
    addBool(l, id::qOn, "Quantizza", false);
    addChoice(l, id::qGrid, "Griglia",
              { "1/4", "1/8", "1/8 terzina", "1/16", "1/16 terzina", "1/8 + terzine (jazz)", "1/16 + terzine" }, 1);
    addFloat(l, id::qSwing, "Swing", 50.0f, 75.0f, 0.5f, 62.0f, textBy(swingText));
    addUnit(l, id::qMel, "Forza melodia", 0.5f);
    addUnit(l, id::qChords, "Forza accordi", 0.85f);
    addUnit(l, id::qTol, "Tolleranza", 0.15f);
    addUnit(l, id::qRange, "Raggio", 1.0f);
    addFloat(l, id::qAlign, "Allinea accordi", 0.0f, 80.0f, 1.0f, 30.0f, textBy(millisecondsText));
    addFloat(l, id::qPush, "Dietro al tempo", -40.0f, 40.0f, 1.0f, 0.0f, textBy(signedMsText));
    addChoice(l, id::qEnds, "Fine note", { "Tieni la durata", "Quantizza anche la fine" }, 0);
    addUnit(l, id::qDyn, "Comprimi dinamica", 0.0f);
    addChoice(l, id::clickMode, "Click", { "Spento", "Solo in registrazione", "Sempre in play" }, 1);
    addChoice(l, id::clickBeats, "Click sui tempi", { "Tutti i quarti", "Solo 2 e 4 (jazz)", "Solo il primo" }, 0);
    addChoice(l, id::clickSub, "Suddivisione", { "Nessuna", "Crome", "Terzine", "Crome swing (66%)" }, 0);
    addFloat(l, id::clickVol, "Volume click", -40.0f, 0.0f, 0.5f, -12.0f, FloatAttributes().withLabel("dB"));
    return l;
}
} // namespace qzvp
