#pragma once
// The accompaniment half of an arrangement: a bass pitch for every chord, its
// left-hand notes in one of four treatments chosen by the bass motion, and the two
// finishing stages run after the right hand (humanising and the sustain pedal).

#include "Records.h"
#include "Voicing.h"

#include <vector>

namespace qzv
{
// The left-hand mode actually played: `leftHand`, or for 0 ("Auto") the rootless
// mode when the context already has a bass, else the style's own choice.
int leftHandMode(const Params& p, const Context& ctx);

// Integer mean of the accompaniment's velocities, 80 without accompaniment.
int averageVelocity(const std::vector<Note>& accompaniment);

// True when the left hand plays a walking bass (mode 7, or bass motion from 0.85).
bool walkingBass(const Params& p, int mode);

// Plays the left hand of one arrangement into a note list, chord by chord, drawing
// from the arranger's generator in chord order.
class LeftHand
{
public:
    // `key` is the estimated tonic (-1 for none, played as C under a tonic pedal).
    LeftHand(const Params& p, int mode, int key, int averageVelocity);

    // Appends the left-hand notes (role 3) of every chord of `gen.chords` to `out`.
    void play(Gen& gen, std::vector<Note>& out);

    // Per chord: the bass pitch the rhythms play, and the highest left-hand pitch
    // emitted (0 when none), which the right hand keeps above.
    const std::vector<int>& bass() const { return bassPitch; }
    const std::vector<int>& highest() const { return highestPitch; }

private:
    struct Segment
    {
        double start, end;
    };

    void playChord(Gen& gen, int i, std::vector<Note>& out);
    void held(int i, const std::vector<Segment>& segs, const std::vector<int>& upper, std::vector<Note>& out);
    void moderate(Gen& gen, int i, const std::vector<Segment>& segs, const std::vector<int>& upper,
                  std::vector<Note>& out);
    void twoFeel(Gen& gen, int i, std::vector<Note>& out);
    void walking(Gen& gen, int i, std::vector<Note>& out);
    void stabs(const std::vector<Segment>& segs, const std::vector<int>& upper, int i, std::vector<Note>& out);
    void emit(int i, double s, double e, int pitch, int velocity, std::vector<Note>& out);

    std::vector<int> noteList(const Chord& c) const;
    std::vector<Segment> segments(const Chord& c) const;
    int velocity(double factor, double base) const;

    const Params& p;
    const std::vector<Chord>* chords = nullptr;
    int mode;
    int keyClass;
    double base;  // the left hand's base velocity
    float motion; // bass motion clamped to 0..1
    double bar;
    bool walkingLine; // a walking bass
    bool moving;      // the bass moves at all
    bool moderateLine;
    bool reattack;
    double roll; // spread of a rolled chord, in beats
    int ghost, stab, secondStab;
    std::vector<int> bassPitch;
    std::vector<int> highestPitch;
};

// Small random shifts of timing and velocity over every note, in order; melody
// notes (role 1) keep their timing.
void humanize(std::vector<Note>& notes, const Params& p, Gen& gen);

// The arrangement's sustain-pedal changes for the sustain mode: none, the recorded
// ones, or a change at every chord and bar line while the bass is not walking.
std::vector<Pedal> pedalOutput(const Params& p, int mode, const std::vector<Chord>& chords,
                               const std::vector<Pedal>& recorded, double takeEnd);
} // namespace qzv
