// The thirty parameters as the host sees them: order, identifiers, names,
// kinds, ranges, defaults and value texts.
#include "VeskProcessor.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// The kind picks which JUCE parameter class a row must have and whether its step is compared. unit
// and real take the same path in both tests that read the table.
enum Kind
{
    unit,
    real,
    boolean,
    choice
};

// Rows are filled by position, so a new field belongs at the end with a default, as label has;
// anywhere else it shifts the values of the rows below.
struct Row
{
    const char* id;
    const char* name; // UTF-8
    Kind kind;
    // Plain values, not normalised ones. For a choice they are indices, so hi is the number of
    // choices minus one: six styles give 0 to 5. A step of 0 means the range does not snap.
    float lo, hi, step, def;
    std::vector<const char*> choices;
    // Compared exactly, so a row without a unit here demands an empty label, even where the value
    // text itself shows "ms" or "%".
    const char* label = "";
};

// The row order is the expected host order, since row i is checked against parameter i. Moving a
// row without moving the parameter fails the test.
const std::vector<Row>& table()
{
    // Built once, on the first call, so the returned reference stays valid for the tests that
    // share it.
    static const std::vector<Row> rows = {
        { "style",
          "Stile",
          choice,
          0,
          5,
          1,
          0,
          { "Block Chords", "Quarte modali", "Upper Structure", "Aperto lirico", "Lush orchestrale",
            "Rolf Ashgrove" } },
        { "density", "Densit\xc3\xa0", unit, 0, 1, 0, 0.6f, {} },
        { "extensions", "Estensioni", unit, 0, 1, 0, 0.5f, {} },
        { "reharm", "Riarmonizza", unit, 0, 1, 0, 0.3f, {} },
        { "lefthand",
          "Mano sinistra",
          choice,
          0,
          7,
          1,
          0,
          { "Auto", "Spenta", "Fondamentale", "Fond. + quinta", "Shell (3a e 7a)", "Decima", "Senza fondamentale",
            "Walking bass" } },
        { "pedal", "Pedale", boolean, 0, 1, 1, 0, {} },
        { "octave", "Registro", choice, 0, 2, 1, 1, { "-1 ottava", "Normale", "+1 ottava" } },
        { "humanize", "Umanizza", unit, 0, 1, 0, 0.3f, {} },
        { "accent", "Melodia in risalto", unit, 0, 1, 0, 0.5f, {} },
        { "vesk", "Ascolta Vesk", boolean, 0, 1, 1, 1, {} },
        { "thru", "Suona dal vivo", boolean, 0, 1, 1, 1, {} },
        { "context", "Usa il contesto", boolean, 0, 1, 1, 1, {} },
        { "volume", "Volume", real, -24, 6, 0.1f, 0, {}, "dB" },
        { "bassmotion", "Movimento basso", unit, 0, 1, 0, 0.45f, {} },
        { "sustain", "Sustain", choice, 0, 2, 1, 2, { "Spento", "Come l'ho suonato", "Automatico sugli accordi" } },
        { "q_on", "Quantizza", boolean, 0, 1, 1, 0, {} },
        { "q_grid",
          "Griglia",
          choice,
          0,
          6,
          1,
          1,
          { "1/4", "1/8", "1/8 terzina", "1/16", "1/16 terzina", "1/8 + terzine (jazz)", "1/16 + terzine" } },
        { "q_swing", "Swing", real, 50, 75, 0.5f, 62, {} },
        { "q_mel", "Forza melodia", unit, 0, 1, 0, 0.5f, {} },
        { "q_chords", "Forza accordi", unit, 0, 1, 0, 0.85f, {} },
        { "q_tol", "Tolleranza", unit, 0, 1, 0, 0.15f, {} },
        { "q_range", "Raggio", unit, 0, 1, 0, 1.0f, {} },
        { "q_align", "Allinea accordi", real, 0, 80, 1, 30, {} },
        { "q_push", "Dietro al tempo", real, -40, 40, 1, 0, {} },
        { "q_ends", "Fine note", choice, 0, 1, 1, 0, { "Tieni la durata", "Quantizza anche la fine" } },
        { "q_dyn", "Comprimi dinamica", unit, 0, 1, 0, 0, {} },
        { "click_mode", "Click", choice, 0, 2, 1, 1, { "Spento", "Solo in registrazione", "Sempre in play" } },
        { "click_beats",
          "Click sui tempi",
          choice,
          0,
          2,
          1,
          0,
          { "Tutti i quarti", "Solo 2 e 4 (jazz)", "Solo il primo" } },
        { "click_sub", "Suddivisione", choice, 0, 3, 1, 0, { "Nessuna", "Crome", "Terzine", "Crome swing (66%)" } },
        { "click_vol", "Volume click", real, -40, 0, 0.5f, -12, {}, "dB" },
    };
    return rows;
}

using qzvp::utf8;
} // namespace

TEST(Parameters, ThirtyInTableOrder)
{
    QzVeskProcessor p;
    const auto& params = p.getParameters();
    // Both sizes are asserted, not just expected, because the loop below indexes the two lists up
    // to 29 and would read past the end of a shorter one.
    ASSERT_EQ(params.size(), 30);
    ASSERT_EQ(table().size(), 30u);
    for (int i = 0; i < 30; ++i)
    {
        const auto& row = table()[(size_t) i];
        SCOPED_TRACE(row.id);
        // The host's list holds the base class; the identifier, range and conversions used below
        // need the ranged type. A failed cast ends the test before the pointer is used.
        auto* r = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->paramID, row.id);
        // 100 is the greatest length allowed for the name, well above the longest one in the
        // table, so nothing is cut.
        EXPECT_EQ(r->getName(100), utf8(row.name));
        EXPECT_EQ(r->getVersionHint(), 1);
        EXPECT_EQ(r->getLabel(), row.label);
        EXPECT_TRUE(r->isAutomatable());
        EXPECT_FALSE(r->isMetaParameter());
        // Looking the parameter up by identifier must lead to the very object the host reaches by
        // index, not to a second one with equal settings.
        EXPECT_EQ(p.parameters.getParameter(row.id), r);

        const auto& range = r->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, row.lo);
        EXPECT_FLOAT_EQ(range.end, row.hi);
        // A skew of 1 is a straight line between start and end, which makes the halfway knob
        // position the middle value.
        EXPECT_FLOAT_EQ(range.skew, 1.0f);
        // getDefaultValue is normalised, so it is turned back first: a volume of 0 dB in -24 to 6
        // is held as 24 / 30 = 0.8.
        EXPECT_FLOAT_EQ(r->convertFrom0to1(r->getDefaultValue()), row.def);
        // The raw value is in plain units and is read from a processor nobody has touched, so it
        // must equal the default without conversion.
        EXPECT_FLOAT_EQ(p.parameters.getRawParameterValue(row.id)->load(), row.def);

        // The step is compared for unit and real only; for the other two kinds the class itself is
        // what is checked.
        switch (row.kind)
        {
            case unit:
            case real:
                ASSERT_NE(dynamic_cast<juce::AudioParameterFloat*>(r), nullptr);
                EXPECT_FLOAT_EQ(range.interval, row.step);
                break;
            case boolean: EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(r), nullptr); break;
            case choice:
            {
                auto* c = dynamic_cast<juce::AudioParameterChoice*>(r);
                ASSERT_NE(c, nullptr);
                // Asserted so that the loop cannot run past the row's own list of names.
                ASSERT_EQ(c->choices.size(), (int) row.choices.size());
                for (int k = 0; k < c->choices.size(); ++k)
                {
                    EXPECT_EQ(c->choices[k], utf8(row.choices[(size_t) k]));
                    // Takes the host's route: index to normalised value to text. For the six
                    // styles index 2 becomes 2 / 5 = 0.4 and must come back as the third name.
                    EXPECT_EQ(r->getText(r->convertTo0to1((float) k), 0), utf8(row.choices[(size_t) k]));
                }
                break;
            }
        }
    }
}

TEST(Parameters, ValueTexts)
{
    struct Case
    {
        const char* id;
        float plain;
        const char* text;
    };
    // Percentages are rounded to whole numbers with halves going to even: 0.125 is 12.5 and shows
    // 12, 0.375 is 37.5 and shows 38. Swing keeps one decimal. The q_push texts carry a plus sign
    // above zero but none at zero, while q_align has no sign.
    const Case cases[] = {
        { "density", 0.6f, "60 %" },    { "q_chords", 0.85f, "85 %" },  { "q_range", 1.0f, "100 %" },
        { "q_dyn", 0.0f, "0 %" },       { "accent", 0.125f, "12 %" }, // an exact half goes to the even integer
        { "accent", 0.375f, "38 %" },   { "humanize", 0.005f, "0 %" },  { "q_swing", 50.0f, "50.0 %" },
        { "q_swing", 62.0f, "62.0 %" }, { "q_swing", 66.5f, "66.5 %" }, { "q_align", 30.0f, "30 ms" },
        { "q_align", 0.0f, "0 ms" },    { "q_push", 0.0f, "0 ms" },     { "q_push", 1.0f, "+1 ms" },
        { "q_push", 8.0f, "+8 ms" },    { "q_push", -5.0f, "-5 ms" },   { "q_push", -40.0f, "-40 ms" },
        { "q_push", 40.0f, "+40 ms" },
    };
    QzVeskProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " " + c.text);
        auto* r = p.parameters.getParameter(c.id);
        ASSERT_NE(r, nullptr);
        // The length limit of the host's text request never cuts these texts.
        EXPECT_EQ(r->getText(r->convertTo0to1(c.plain), 2), c.text);
    }
}

// Calls the helpers directly, because a parameter with a step of 1 would snap 2.5 ms to a whole
// number before any text was made.
TEST(Parameters, TextHelpersOutsideTheRanges)
{
    EXPECT_EQ(qzvp::percentText(0.625f), "62 %");
    // -0.4 rounds to a negative zero in floating point; the text must show neither a minus nor a
    // plus.
    EXPECT_EQ(qzvp::signedMsText(-0.4f), "0 ms");
    EXPECT_EQ(qzvp::millisecondsText(2.5f), "2 ms");
    EXPECT_EQ(qzvp::millisecondsText(3.5f), "4 ms");
    // Converting a NaN to an integer is undefined in C++, so the helper has to give a definite
    // index, here 0.
    EXPECT_EQ(qzvp::roundedIndex(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(qzvp::roundedIndex(2.5f), 2);
    // Halves go to the even neighbour below zero too: -1.5 lies between -2 and -1 and gives -2.
    EXPECT_EQ(qzvp::roundedIndex(-1.5f), -2);
}

// Typing into a knob's box or a host's text field: the shown text and the bare
// number in the shown unit give that value, out-of-range numbers stop at the
// range's end, and a text that is no number leaves the value where it was.
TEST(Parameters, TypedTextsReadBack)
{
    // before and after are plain values. Where the text cannot be read the two are equal.
    struct Case
    {
        const char* id;
        float before;
        const char* typed; // UTF-8
        float after;
    };
    // A comma counts as a decimal point and outer spaces are ignored, so " 12,5% " gives 0.125.
    // "1.2.3" is refused as a whole instead of being read as 1.2. The minus sign written as three
    // bytes is a separate literal because a hex escape would otherwise swallow the digits 1 and 2
    // after it.
    const Case cases[] = {
        { "density", 0.6f, "70 %", 0.7f },
        { "density", 0.6f, "70", 0.7f },
        { "density", 0.6f, "5 %", 0.05f },
        { "density", 0.6f, " 12,5% ", 0.125f },
        { "density", 0.6f, "150 %", 1.0f },
        { "density", 0.6f, "-3", 0.0f },
        { "density", 0.6f, "molto", 0.6f },
        { "density", 0.6f, "", 0.6f },
        { "q_dyn", 0.2f, "7 ms", 0.2f }, // another unit is no percent
        { "q_swing", 62.0f, "66.5 %", 66.5f },
        { "q_swing", 62.0f, "58", 58.0f },
        { "q_swing", 62.0f, "90 %", 75.0f },
        { "q_swing", 62.0f, "swing", 62.0f },
        { "q_align", 30.0f, "45 ms", 45.0f },
        { "q_align", 30.0f, "12", 12.0f },
        { "q_align", 30.0f, "200 ms", 80.0f },
        { "q_align", 30.0f, "1.2.3", 30.0f },
        { "q_push", 0.0f, "+8 ms", 8.0f },
        { "q_push", 0.0f, "-5 ms", -5.0f },
        { "q_push", 0.0f,
          "\xe2\x88\x92"
          "12 ms",
          -12.0f },
        { "q_push", 4.0f, "0 ms", 0.0f },
        { "q_push", 0.0f, "-15", -15.0f },
        { "q_push", 0.0f, "-90 ms", -40.0f },
        { "q_push", 3.0f, "+ ms", 3.0f },
        { "volume", 0.0f, "-6.0 dB", -6.0f },
        { "volume", 0.0f, "-6", -6.0f },
        { "volume", 0.0f, "3.5dB", 3.5f },
        { "volume", 0.0f, "+20 dB", 6.0f },
        { "volume", -3.0f, "forte", -3.0f },
        { "click_vol", -12.0f, "-20 dB", -20.0f },
        { "click_vol", -12.0f, "-60", -40.0f },
        { "click_vol", -12.0f, "dB", -12.0f },
    };
    QzVeskProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " typed '" + c.typed + "'");
        auto* r = p.parameters.getParameter(c.id);
        ASSERT_NE(r, nullptr);
        // The starting value must really be set: an unreadable text yields the parameter's current
        // value. It also clears what the previous case left, since all cases share one processor.
        r->setValueNotifyingHost(r->convertTo0to1(c.before));
        // getValueForText only returns a normalised value and does not set the parameter, so the
        // result is converted here before comparing.
        const float typed = r->convertFrom0to1(r->getValueForText(utf8(c.typed)));
        // The tolerance covers float rounding on the way through the normalised value and back.
        EXPECT_NEAR(typed, c.after, 1e-4f);
    }

    // Every value text reads back as the value it shows.
    for (const auto& row : table())
    {
        // Switches and choices have no number to type, so they are left out of the round trip.
        if (row.kind != unit && row.kind != real)
            continue;
        SCOPED_TRACE(row.id);
        auto* r = p.parameters.getParameter(row.id);
        // Both ends, the default and a point 30 % of the way up. For volume that last one is -24 +
        // 30 * 0.3 = -15 dB.
        for (const float plain : { row.lo, row.def, row.hi, row.lo + (row.hi - row.lo) * 0.3f })
        {
            const float normalised = r->convertTo0to1(plain);
            const auto shown = r->getText(normalised, 0);
            const float back = r->convertFrom0to1(r->getValueForText(shown));
            // Texts are compared, not numbers, because a text holds fewer digits than the value.
            // Showing, reading and showing again must settle on the same text.
            EXPECT_EQ(r->getText(r->convertTo0to1(back), 0), shown);
        }
    }
}
