#pragma once
// The plain records the engine exchanges with the processor, the reference
// analyser and the editor, and the small tables that turn them into texts.

#include <array>
#include <string>
#include <vector>

namespace qzv
{
// One note of a take or of an arrangement. Times are in beats.
struct Note
{
    double start = 0.0;
    double end = 0.0;
    int pitch = 0;
    int velocity = 0;
    int role = 0; // 0 take, 1 melody, 2 right-hand voicing, 3 left hand
};

// One sustain-pedal change.
struct Pedal
{
    double time = 0.0;
    bool down = false;
};

// One chord of the arrangement's chord list.
struct Chord
{
    int root = 0;    // pitch class 0..11
    int quality = 0; // index into kSuffix / kPrior
    int bass = 0;    // pitch class of the lowest note
    double start = 0.0;
    double end = 0.0;

    std::string name() const;
};

constexpr int kNumQualities = 15;

extern const char* const kSuffix[kNumQualities];
extern const float kPrior[kNumQualities];
extern const char* const kNames[12];

// The arrangement settings of one re-arrangement.
struct Params
{
    int style = 0;
    float density = 0.6f;
    float extensions = 0.5f;
    float reharm = 0.3f;
    int leftHand = 0;
    bool pedal = false;
    int octave = 0;
    float humanize = 0.3f;
    float accent = 0.5f;
    float bassMotion = 0.45f;
    int sustain = 2;
    double beatsPerBar = 4.0;
    int seed = 1;
};

// Harmonic context heard outside the take; ignored unless valid.
struct Context
{
    bool valid = false;
    std::array<float, 12> chroma {};
    float bass = 0.0f;
};

// What the arranger returns.
struct Result
{
    std::vector<Note> notes;
    std::vector<Pedal> pedals;
    std::vector<Chord> chords;
    int key = -1;
    bool minor = false;
    int melodyCount = 0;
    bool melodyHarmony = false;
    std::string status;
};

std::string keyName(int key, bool minor);
const char* styleName(int style);
const char* leftHandName(int mode);
} // namespace qzv
