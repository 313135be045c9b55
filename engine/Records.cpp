/*
 * Lookup tables and the functions that turn chord, key, style and left-hand indices into texts.
 */
#include "Records.h"

namespace qzv
{
const char* const kSuffix[kNumQualities] = { "",    "m",    "7",    "maj7",  "m7", "m7b5", "dim7",   "dim",
                                             "aug", "sus4", "sus2", "7sus4", "6",  "m6",   "m(maj7)" };

const float kPrior[kNumQualities] = { 0.30f,  0.28f,  0.18f,  0.14f,  0.16f,  0.02f,  -0.05f, -0.25f,
                                      -0.30f, -0.12f, -0.22f, -0.04f, -0.02f, -0.06f, -0.20f };

const char* const kNames[12] = { "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

// Neither table lookup is guarded: root and bass must be 0..11 and quality 0..14. The bass follows
// a slash only when it differs from the root, so root 0, quality 3, bass 4 gives "Cmaj7/E".
std::string Chord::name() const
{
    std::string s = std::string(kNames[root]) + kSuffix[quality];
    if (bass != root)
        s += std::string("/") + kNames[bass];
    return s;
}

// A negative key, the default in Result, gives "?". Larger values wrap at the octave, so key 14
// with minor set gives "D minore".
std::string keyName(int key, bool minor)
{
    if (key < 0)
        return "?";
    return std::string(kNames[key % 12]) + (minor ? " minore" : " maggiore");
}

const char* styleName(int style)
{
    static const char* const names[] = { "Block Chords",  "Quarte modali",    "Upper Structure",
                                         "Aperto lirico", "Lush orchestrale", "Rolf Ashgrove" };
    return style >= 0 && style < 6 ? names[style] : "?";
}

const char* leftHandName(int mode)
{
    static const char* const names[] = {
        "Auto",        "Spenta", "Fondamentale", "Fond. + quinta", "Shell (3a e 7a)", "Decima", "Senza fondamentale",
        "Walking bass"
    };
    return mode >= 0 && mode < 8 ? names[mode] : "?";
}
} // namespace qzv
