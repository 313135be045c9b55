#include "Arranger.h"

#include "Chords.h"
#include "Key.h"
#include "LeftHand.h"
#include "Voicing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qzv
{
namespace
{
const char* const kNoNotes = "Nessuna nota catturata.";

// Times beyond this many beats (about fourteen hours at 120 BPM) are not a take;
// keeping them would let one chord span billions of bar lines.
constexpr double kMaxBeat = 1.0e5;

// Names shown in the status line before it is cut short.
constexpr size_t kStatusChords = 12;

bool startOrder(const Note& a, const Note& b)
{
    if (a.start != b.start)
        return a.start < b.start;
    return a.pitch > b.pitch;
}

bool pitchOrder(const Note& a, const Note& b)
{
    if (a.pitch != b.pitch)
        return a.pitch < b.pitch;
    return a.start < b.start;
}

bool finalOrder(const Note& a, const Note& b)
{
    if (a.start != b.start)
        return a.start < b.start;
    return a.pitch < b.pitch;
}

bool inTime(double t)
{
    return std::isfinite(t) && std::abs(t) <= kMaxBeat;
}

int clampVelocity(long v)
{
    return static_cast<int>(std::clamp(v, 1L, 127L));
}

float unitSetting(float x, float fallback)
{
    return std::isnan(x) ? fallback : std::clamp(x, 0.0f, 1.0f);
}

// Settings every stage can trust: 0..1 knobs in range, a finite bar length.
Params cleanParams(const Params& in)
{
    const Params defaults;
    Params p = in;
    p.density = unitSetting(in.density, defaults.density);
    p.extensions = unitSetting(in.extensions, defaults.extensions);
    p.reharm = unitSetting(in.reharm, defaults.reharm);
    p.humanize = unitSetting(in.humanize, defaults.humanize);
    p.accent = unitSetting(in.accent, defaults.accent);
    p.bassMotion = unitSetting(in.bassMotion, defaults.bassMotion);
    p.beatsPerBar = std::isfinite(in.beatsPerBar) ? std::min(in.beatsPerBar, kMaxBeat) : defaults.beatsPerBar;
    return p;
}

Context cleanContext(const Context& in)
{
    Context c = in;
    for (auto& x : c.chroma)
        if (!std::isfinite(x) || x < 0.0f)
            x = 0.0f;
    if (std::isnan(c.bass))
        c.bass = 0.0f;
    return c;
}

bool usable(const Note& n)
{
    return inTime(n.start) && inTime(n.end) && n.end > n.start + 0.0001 && static_cast<unsigned>(n.pitch) <= 127u;
}

// The top of each cluster of onsets is the melody, unless it is an inner voice
// under a melody note that still sounds. Marks `melody` and shortens interrupted notes.
std::vector<char> extractMelody(std::vector<Note>& take)
{
    std::vector<char> melody(take.size(), 0);
    long prev = -1;
    size_t i = 0;
    while (i < take.size())
    {
        const double first = take[i].start;
        size_t top = i;
        size_t j = i;
        while (j < take.size() && take[j].start - first <= 0.06)
        {
            if (take[j].pitch > take[top].pitch)
                top = j;
            ++j;
        }
        bool isMelody = true;
        if (prev >= 0)
        {
            Note& p = take[static_cast<size_t>(prev)];
            if (p.end > first + 0.05 && take[top].pitch <= p.pitch - 2)
                isMelody = false; // an inner voice under a melody note that still sounds
            else if (p.end > take[top].start)
                p.end = std::max(take[top].start, p.start + 0.05);
        }
        if (isMelody)
        {
            melody[top] = 1;
            prev = static_cast<long>(top);
        }
        i = j;
    }
    return melody;
}

// Chord notes held by the recorded pedal sound until it lifts.
void extendBySustain(std::vector<Note>& acc, const std::vector<Pedal>& pedals)
{
    std::vector<Pedal> ps = pedals;
    std::stable_sort(ps.begin(), ps.end(), [](const Pedal& a, const Pedal& b) { return a.time < b.time; });

    // For every change, the time of the first release after it (NaN when none counts).
    std::vector<double> releaseAfter(ps.size(), std::nan(""));
    double next = std::nan("");
    for (size_t k = ps.size(); k-- > 0;)
    {
        releaseAfter[k] = next;
        if (!ps[k].down)
            next = ps[k].time;
    }

    for (auto& n : acc)
    {
        if (n.end < ps.front().time)
            continue;
        const auto it = std::upper_bound(ps.begin(), ps.end(), n.end,
                                         [](double t, const Pedal& c) { return t < c.time; });
        const size_t last = static_cast<size_t>(it - ps.begin()) - 1;
        if (!ps[last].down)
            continue;
        const double release = releaseAfter[last];
        // A release at or before 0 belongs to the count-in, not to this note.
        n.end = release > 0.0 ? release : n.end + 4.0;
    }

    std::stable_sort(acc.begin(), acc.end(), pitchOrder);
    for (size_t k = 0; k + 1 < acc.size(); ++k)
    {
        Note& a = acc[k];
        const Note& b = acc[k + 1];
        if (a.pitch == b.pitch && a.end > b.start)
            a.end = std::max(b.start - 0.005, a.start + 0.02);
    }
    std::stable_sort(acc.begin(), acc.end(), startOrder);
}

std::array<float, 12> takeChroma(const std::vector<Note>& take, const Context& ctx)
{
    std::array<float, 12> chroma {};
    for (const auto& n : take)
        chroma[static_cast<size_t>(n.pitch % 12)] += static_cast<float>(std::min(n.end - n.start, 2.0));
    if (ctx.valid)
    {
        float ctxSum = 0.0f, takeSum = 0.0f;
        for (size_t k = 0; k < 12; ++k)
        {
            ctxSum += ctx.chroma[k];
            takeSum += chroma[k];
        }
        if (ctxSum > 0.0f)
        {
            const float scale = std::max(takeSum, 1.0f);
            for (size_t k = 0; k < 12; ++k)
                chroma[k] += ctx.chroma[k] / ctxSum * scale;
        }
    }
    return chroma;
}

// Equal pitches that overlap are merged or cut; the melody wins a collision.
std::vector<Note> resolveDuplicates(std::vector<Note> notes)
{
    std::stable_sort(notes.begin(), notes.end(), pitchOrder);
    std::vector<Note> out;
    out.reserve(notes.size());
    for (const auto& n : notes)
    {
        if (!out.empty() && out.back().pitch == n.pitch && n.start < out.back().end)
        {
            Note& last = out.back();
            if (std::abs(n.start - last.start) < 0.03)
            {
                if (n.role == 1 || (last.role != 1 && n.end > last.end))
                    last = n;
                continue;
            }
            last.end = std::max(last.start + 0.02, n.start - 0.005);
        }
        out.push_back(n);
    }
    std::stable_sort(out.begin(), out.end(), finalOrder);
    return out;
}

std::string statusText(const Result& r)
{
    std::string s = "Tonalit\xC3\xA0: " + keyName(r.key, r.minor) + "  \xC2\xB7  ";
    s += r.melodyHarmony ? "armonia ricavata dalla melodia: " : "accordi: ";
    for (size_t i = 0; i < r.chords.size() && i < kStatusChords; ++i)
    {
        if (i > 0)
            s += ' ';
        s += r.chords[i].name();
    }
    if (r.chords.size() > kStatusChords)
        s += " ...";
    return s;
}
// The notes that can be arranged, in start order: finite times inside the
// take's range, a length, a MIDI pitch; velocities brought into 1..127.
std::vector<Note> usableTake(const std::vector<Note>& notes)
{
    std::vector<Note> take;
    take.reserve(notes.size());
    for (const auto& n : notes)
    {
        if (!usable(n))
            continue;
        Note w = n;
        w.velocity = std::clamp(n.velocity, 1, 127);
        w.role = 3;
        take.push_back(w);
    }
    std::stable_sort(take.begin(), take.end(), startOrder);
    return take;
}

struct Voices
{
    std::vector<Note> melody, acc; // the melody (role 1) and the accompaniment (role 3)
};

Voices splitMelody(std::vector<Note>& take)
{
    const auto isMelody = extractMelody(take);
    Voices v;
    for (size_t i = 0; i < take.size(); ++i)
    {
        Note n = take[i];
        n.role = isMelody[i] ? 1 : 3;
        (isMelody[i] ? v.melody : v.acc).push_back(n);
    }
    return v;
}

std::vector<Pedal> pedalsInTime(const std::vector<Pedal>& pedals)
{
    std::vector<Pedal> clean;
    clean.reserve(pedals.size());
    for (const auto& c : pedals)
        if (inTime(c.time))
            clean.push_back(c);
    return clean;
}

// Key and chords of the take, the context's chroma weighed in.
void findHarmony(Result& r, const std::vector<Note>& take, const Voices& v, const Context& ctx, const Params& p,
                 double firstOnset, double takeEnd)
{
    estimateKey(takeChroma(take, ctx), r.key, r.minor);
    ChordList found = detectChords(v.melody, v.acc, firstOnset, takeEnd, r.key, r.minor, p.beatsPerBar, p.reharm);
    r.chords = std::move(found.chords);
    r.melodyHarmony = found.melodyHarmony;
    if (r.chords.empty())
    {
        // Chord detection always yields a chord; keep the arranger whole if it ever does not.
        const int k = std::max(r.key, 0);
        r.chords.push_back({ k, r.minor ? 4 : 3, k, firstOnset, takeEnd });
    }
}

// A moment the right hand acts: a melody note, or a chord struck away from any.
struct RightHandEvent
{
    double time;
    int melodyIndex; // -1 for a chord change
    int chordIndex;  // -1 for a melody note
};

// One event per melody note and one per chord that starts away from them, in time order.
std::vector<RightHandEvent> rightHandEvents(const std::vector<Note>& melody, const std::vector<Chord>& chords)
{
    std::vector<RightHandEvent> events;
    events.reserve(melody.size() + chords.size());
    for (size_t k = 0; k < melody.size(); ++k)
        events.push_back({ melody[k].start, static_cast<int>(k), -1 });
    std::vector<double> melodyStarts(melody.size());
    for (size_t k = 0; k < melody.size(); ++k)
        melodyStarts[k] = melody[k].start;
    for (size_t c = 0; c < chords.size(); ++c)
    {
        const double s = chords[c].start;
        const auto it = std::lower_bound(melodyStarts.begin(), melodyStarts.end(), s);
        bool near = false;
        if (it != melodyStarts.end() && std::abs(*it - s) < 0.07)
            near = true;
        if (it != melodyStarts.begin() && std::abs(*(it - 1) - s) < 0.07)
            near = true;
        if (!near)
            events.push_back({ s, -1, static_cast<int>(c) });
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const RightHandEvent& a, const RightHandEvent& b) { return a.time < b.time; });
    return events;
}

// The right hand: the melody, with the style's voicing below the notes that
// call for one, and the chords struck between melody notes.
class RightHand
{
public:
    RightHand(const Params& params, const Gen& generator, const std::vector<Chord>& chordList,
              const std::vector<int>& leftHighest, const std::vector<Note>& melodyNotes, int averageVelocity,
              std::vector<Note>& output)
        : p(params),
          gen(generator),
          chords(chordList),
          highest(leftHighest),
          melody(melodyNotes),
          out(output),
          shift(p.octave >= 1      ? 12
                    : p.octave < 0 ? -12
                                   : 0),
          melodyGain(1.0 + 0.3 * p.accent),
          voicingGain(0.88 - 0.3 * p.accent),
          chordVelocity(clampVelocity(std::lround((0.9 - 0.25 * p.accent) * averageVelocity))),
          endSoFar(melody.size())
    {
        // The first melody note still sounding at a time: running maximum of the melody ends.
        for (size_t k = 0; k < melody.size(); ++k)
            endSoFar[k] = std::max(melody[k].end, k > 0 ? endSoFar[k - 1] : melody[k].end);
    }

    void play(const std::vector<RightHandEvent>& events)
    {
        for (const auto& ev : events)
        {
            const int c = chordAt(ev.time);
            if (ev.melodyIndex >= 0)
                melodyNote(melody[static_cast<size_t>(ev.melodyIndex)], c);
            else
                chordBetweenNotes(ev.time, c);
        }
    }

private:
    int chordAt(double t) const
    {
        const double limit = t + 0.03 + 0.000001;
        const auto it = std::upper_bound(chords.begin(), chords.end(), limit,
                                         [](double x, const Chord& c) { return x < c.start; });
        return it == chords.begin() ? 0 : static_cast<int>(it - chords.begin()) - 1;
    }

    int floorFor(size_t ci) const { return std::max(highest[ci], 45) + 1; }

    void release(double t)
    {
        for (size_t h : held)
            if (out[h].end > t)
                out[h].end = std::max(t, out[h].start + 0.03);
        held.clear();
    }

    void sound(const std::vector<int>& pitches, double s, double e, int velocity)
    {
        int top = -1;
        for (int pitch : pitches)
        {
            held.push_back(out.size());
            out.push_back({ s, e, pitch, velocity, 2 });
            top = std::max(top, pitch);
        }
        lastTop = top;
    }

    // Whether the style voices this melody note (a new chord always counts).
    bool styleVoices(const Note& m, bool changed) const
    {
        const double d = m.end - m.start;
        switch (p.style)
        {
            case 0:
            case 5: return true;
            case 1: return changed || d >= 0.5 || std::abs(m.start - std::round(m.start)) < 0.06;
            case 2:
            case 3: return changed || d >= 0.95 || std::abs(m.start / 2 - std::round(m.start / 2)) < 0.03;
            case 4: return changed || d >= 0.5 || p.density > 0.8f;
            default: return false;
        }
    }

    void melodyNote(const Note& m, int c)
    {
        const auto ci = static_cast<size_t>(c);
        out.push_back({ m.start, m.end, m.pitch + shift, clampVelocity(std::lround(m.velocity * melodyGain)), 1 });
        lastMelody = m.pitch;
        const double d = m.end - m.start;
        bool voiceIt = styleVoices(m, c != prevChord);
        // A melody note that would meet the held chord revoices it.
        if (!voiceIt)
            voiceIt = !held.empty() && m.pitch + shift <= lastTop + 1;
        if (!voiceIt)
            return;

        release(m.start);
        const int velocity = clampVelocity(std::lround(m.velocity * voicingGain));
        std::vector<int> pitches;
        // At high reharmonisation a short note into the next chord takes that chord's
        // voicing a semitone above, as an approach.
        if ((p.style == 0 || p.style == 4) && p.reharm > 0.5f && d <= 0.5 && ci + 1 < chords.size()
            && std::abs(m.end - chords[ci + 1].start) < 0.07)
        {
            pitches = gen.voice(m.pitch + shift - 1, chords[ci + 1], d, std::max(highest[ci], 45));
            for (auto& x : pitches)
                x += 1;
        }
        else
            pitches = gen.voice(m.pitch + shift, chords[ci], d, floorFor(ci));
        sound(pitches, m.start, p.style == 0 ? m.end : chords[ci].end, velocity);
        prevChord = c;
    }

    void chordBetweenNotes(double t, int c)
    {
        const auto ci = static_cast<size_t>(c);
        if (p.style == 0 && held.empty())
        {
            prevChord = c;
            return;
        }
        const auto first = std::upper_bound(endSoFar.begin(), endSoFar.end(), t + 0.05);
        const Note* sounding = nullptr;
        if (first != endSoFar.end())
        {
            const Note& m = melody[static_cast<size_t>(first - endSoFar.begin())];
            if (m.start < t && m.end > t + 0.05)
                sounding = &m;
        }
        const int top = sounding ? sounding->pitch + shift : lastMelody + shift + 1;
        release(t);
        const auto pitches = gen.voice(top, chords[ci], chords[ci].end - t, floorFor(ci));
        sound(pitches, t, p.style == 0 && sounding ? t + 1.0 : chords[ci].end, chordVelocity);
        prevChord = c;
    }

    const Params& p;
    const Gen& gen;
    const std::vector<Chord>& chords;
    const std::vector<int>& highest;
    const std::vector<Note>& melody;
    std::vector<Note>& out;
    const int shift;
    const double melodyGain, voicingGain;
    const int chordVelocity;
    std::vector<double> endSoFar;
    int lastMelody = 76;
    int prevChord = -1;
    int lastTop = -1;
    std::vector<size_t> held; // indices in `out` of the chord now held
};
} // namespace

Result process(const std::vector<Note>& notes, const Params& params, const Context& context,
               const std::vector<Pedal>& pedals)
{
    Result r;
    std::vector<Note> take = notes.empty() ? std::vector<Note> {} : usableTake(notes);
    if (take.empty())
    {
        r.status = kNoNotes;
        return r;
    }
    const Params p = cleanParams(params);
    const Context ctx = cleanContext(context);
    const double firstOnset = take.front().start;
    double rawEnd = 0.0;
    for (const auto& n : take)
        rawEnd = std::max(rawEnd, n.end);

    Voices voices = splitMelody(take);
    r.melodyCount = static_cast<int>(voices.melody.size());

    // The recorded sustain lengthens the accompaniment, and with it the take.
    const std::vector<Pedal> cleanPedals = pedalsInTime(pedals);
    if (!cleanPedals.empty())
        extendBySustain(voices.acc, cleanPedals);
    double takeEnd = rawEnd;
    for (const auto& n : voices.acc)
        takeEnd = std::max(takeEnd, n.end);

    findHarmony(r, take, voices, ctx, p, firstOnset, takeEnd);
    const auto& chords = r.chords;

    // The left hand first: the right hand's voicings stay above its highest pitch.
    Gen gen(p, chords);
    const int mode = leftHandMode(p, ctx);
    const int avg = averageVelocity(voices.acc);
    LeftHand left(p, mode, r.key, avg);
    r.notes.reserve(take.size() * 4 + chords.size() * 8);
    left.play(gen, r.notes);

    RightHand right(p, gen, chords, left.highest(), voices.melody, avg, r.notes);
    right.play(rightHandEvents(voices.melody, chords));

    // Finishing: timing and velocity, MIDI range, no colliding equal pitches.
    humanize(r.notes, p, gen);
    for (auto& n : r.notes)
        n.pitch = std::clamp(n.pitch, 0, 127);
    r.notes = resolveDuplicates(std::move(r.notes));

    r.pedals = pedalOutput(p, mode, chords, cleanPedals, takeEnd);
    r.status = statusText(r);
    return r;
}
} // namespace qzv
