/*
 * Builds the parameter layout of the plug-in and converts between parameter values and the text a
 * user sees or types. Each entry of the layout goes through a small add function; the continuous
 * ones also carry a reader that turns typed text back into a value, all of them resting on one
 * strict number parser. The rounding helper serves the display texts here and the processor, which
 * reads choice parameters as floats and needs whole indices.
 */
#include "Parameters.h"

#include <cmath>
#include <cstring>

namespace qzvp
{
// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2, 3.5 gives 4.
int roundedIndex(float value)
{
    if (! std::isfinite(value))
        return 0;
    // The limit comes before the cast because converting a float beyond the range of int is
    // undefined.
    return (int) std::nearbyint(juce::jlimit(-1.0e6f, 1.0e6f, value));
}

// Takes the value in the parameter's own units; the host is told the normalised one, so 0 dB on
// the -24 to 6 volume is sent as 24 / 30 = 0.8. An unknown id does nothing.
void setPlain(juce::AudioProcessorValueTreeState& state, const char* paramId, float plain)
{
    if (auto* p = state.getParameter(paramId))
        p->setValueNotifyingHost(p->convertTo0to1(plain));
}

juce::String percentText(float value) { return juce::String(roundedIndex(value * 100.0f)) + " %"; }

juce::String swingText(float value) { return juce::String(value, 1) + " %"; }

juce::String millisecondsText(float value) { return juce::String(roundedIndex(value)) + " ms"; }

juce::String signedMsText(float value) { return (value > 0.0f ? "+" : "") + juce::String(roundedIndex(value)) + " ms"; }

namespace
{
// A number as a person types it: a sign (the typographic minus too), digits
// with a point or a comma, and the unit or nothing after it.
std::optional<float> typedNumber(const juce::String& text, const char* unit)
{
    auto t = text.trim();
    if (t.endsWithIgnoreCase(unit))
        t = t.dropLastCharacters((int) std::strlen(unit)).trimEnd();
    // After this step a typed "−12,5 dB" has become "-12.5". A comma is always a decimal mark, so
    // "1,000" reads as 1.
    t = t.replace(utf8("\xe2\x88\x92"), "-").replaceCharacter(',', '.');

    int digits = 0, points = 0;
    for (int i = 0; i < t.length(); ++i)
    {
        const auto c = t[i];
        // Anything but digits, points and a leading sign rejects the whole text, exponents and
        // inner spaces included: "1e3" and "- 5" give nothing.
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else if (! ((c == '-' || c == '+') && i == 0))
            return std::nullopt;
    }
    // A lone sign or point has no digit, and "1.000,5" ends up with two points.
    if (digits == 0 || points > 1)
        return std::nullopt;
    const double value = t.getDoubleValue();
    if (! std::isfinite(value) || std::abs(value) > 1.0e6)
        return std::nullopt;
    return (float) value;
}
} // namespace

// Typed numbers are always percentages: "85" gives 0.85, and "0.85" gives 0.0085, with or without
// the sign.
std::optional<float> percentValue(const juce::String& text)
{
    if (const auto v = typedNumber(text, "%"))
        return *v / 100.0f;
    return std::nullopt;
}

std::optional<float> swingValue(const juce::String& text) { return typedNumber(text, "%"); }

std::optional<float> millisecondsValue(const juce::String& text) { return typedNumber(text, "ms"); }

std::optional<float> decibelValue(const juce::String& text) { return typedNumber(text, "dB"); }

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using FloatAttributes = juce::AudioParameterFloatAttributes;

juce::ParameterID pid(const char* name) { return juce::ParameterID { name, 1 }; }

using Reader = std::optional<float> (*)(const juce::String&);

FloatAttributes textBy(juce::String (*text)(float))
{
    return FloatAttributes().withStringFromValueFunction([text](float v, int) { return text(v); });
}

// Typed texts are read back with `read`; one that cannot be read leaves the
// parameter where it is, so the function needs the parameter it belongs to.
void addReadable(Layout& l, const char* name, const juce::String& display, juce::NormalisableRange<float> range,
                 float def, FloatAttributes attributes, Reader read)
{
    // The reader has to exist before the parameter that takes it, so it captures a shared cell
    // that is still null and is filled once the parameter is made. The pointer stays valid after
    // the move into the layout, since only ownership moves.
    auto self = std::make_shared<juce::AudioParameterFloat*>(nullptr);
    attributes = attributes.withValueFromStringFunction(
        [self, read, def](const juce::String& text)
        {
            if (const auto value = read(text))
                return *value;
            // The default stands in only while the cell is still empty.
            return *self != nullptr ? (*self)->get() : def;
        });
    auto parameter = std::make_unique<juce::AudioParameterFloat>(pid(name), display, range, def, attributes);
    *self = parameter.get();
    l.add(std::move(parameter));
}

void addUnit(Layout& l, const char* name, const juce::String& display, float def)
{
    addReadable(l, name, display, juce::NormalisableRange<float>(0.0f, 1.0f), def, textBy(percentText), percentValue);
}

// Values snap to multiples of step counted from lo; the skew of 1 keeps the range linear.
void addFloat(Layout& l, const char* name, const char* display, float lo, float hi, float step, float def,
              FloatAttributes attributes, Reader read)
{
    addReadable(l, name, display, juce::NormalisableRange<float>(lo, hi, step, 1.0f), def, attributes, read);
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

// Choices are held by index, so reordering or inserting entries changes what saved sessions and
// the code reading those indices mean. New entries also shift the normalised values of a choice.
Layout layout()
{
    Layout l;
    addChoice(
        l, id::style, "Stile",
        { "Block Chords", "Quarte modali", "Upper Structure", "Aperto lirico", "Lush orchestrale", "Rolf Ashgrove" },
        0);
    addUnit(l, id::density, utf8("Densit\xc3\xa0"), 0.6f);
    addUnit(l, id::extensions, "Estensioni", 0.5f);
    addUnit(l, id::reharm, "Riarmonizza", 0.3f);
    addChoice(l, id::leftHand, "Mano sinistra",
              { "Auto", "Spenta", "Fondamentale", "Fond. + quinta", "Shell (3a e 7a)", "Decima", "Senza fondamentale",
                "Walking bass" },
              0);
    addBool(l, id::pedal, "Pedale", false);
    addChoice(l, id::octave, "Registro", { "-1 ottava", "Normale", "+1 ottava" }, 1);
    addUnit(l, id::humanize, "Umanizza", 0.3f);
    addUnit(l, id::accent, "Melodia in risalto", 0.5f);
    addBool(l, id::vesk, "Ascolta Vesk", true);
    addBool(l, id::thru, "Suona dal vivo", true);
    addBool(l, id::context, "Usa il contesto", true);
    addFloat(l, id::volume, "Volume", -24.0f, 6.0f, 0.1f, 0.0f, FloatAttributes().withLabel("dB"), decibelValue);
    addUnit(l, id::bassMotion, "Movimento basso", 0.45f);
    addChoice(l, id::sustain, "Sustain", { "Spento", "Come l'ho suonato", "Automatico sugli accordi" }, 2);
    addBool(l, id::qOn, "Quantizza", false);
    addChoice(l, id::qGrid, "Griglia",
              { "1/4", "1/8", "1/8 terzina", "1/16", "1/16 terzina", "1/8 + terzine (jazz)", "1/16 + terzine" }, 1);
    addFloat(l, id::qSwing, "Swing", 50.0f, 75.0f, 0.5f, 62.0f, textBy(swingText), swingValue);
    addUnit(l, id::qMel, "Forza melodia", 0.5f);
    addUnit(l, id::qChords, "Forza accordi", 0.85f);
    addUnit(l, id::qTol, "Tolleranza", 0.15f);
    addUnit(l, id::qRange, "Raggio", 1.0f);
    addFloat(l, id::qAlign, "Allinea accordi", 0.0f, 80.0f, 1.0f, 30.0f, textBy(millisecondsText), millisecondsValue);
    // Negative values are valid here, and the text shows a plus on positive ones; the parser
    // accepts that sign again.
    addFloat(l, id::qPush, "Dietro al tempo", -40.0f, 40.0f, 1.0f, 0.0f, textBy(signedMsText), millisecondsValue);
    addChoice(l, id::qEnds, "Fine note", { "Tieni la durata", "Quantizza anche la fine" }, 0);
    addUnit(l, id::qDyn, "Comprimi dinamica", 0.0f);
    // The order must match the click mode constants of the output stage: 1 sounds while armed or
    // recording, 2 whenever the transport plays.
    addChoice(l, id::clickMode, "Click", { "Spento", "Solo in registrazione", "Sempre in play" }, 1);
    addChoice(l, id::clickBeats, "Click sui tempi", { "Tutti i quarti", "Solo 2 e 4 (jazz)", "Solo il primo" }, 0);
    addChoice(l, id::clickSub, "Suddivisione", { "Nessuna", "Crome", "Terzine", "Crome swing (66%)" }, 0);
    addFloat(l, id::clickVol, "Volume click", -40.0f, 0.0f, 0.5f, -12.0f, FloatAttributes().withLabel("dB"),
             decibelValue);
    return l;
}
} // namespace qzvp
