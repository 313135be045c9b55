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
    return inTime(n.start) && inTime(n.end) && n.end > n.start + 0.0001
           && static_cast<unsigned>(n.pitch) <= 127u;
}

// Step 3: the top of each cluster of onsets is the melody, unless it is an inner voice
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

// Step 4: chord notes held by the recorded pedal sound until it lifts.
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

// Step 14: equal pitches that overlap are merged or cut; the melody wins a collision.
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
} // namespace

Result process(const std::vector<Note>& notes, const Params& params, const Context& context,
               const std::vector<Pedal>& pedals)
{
    Result r;
    if (notes.empty())
    {
        r.status = kNoNotes;
        return r;
    }
    const Params p = cleanParams(params);
    const Context ctx = cleanContext(context);

    // Step 2: usable notes, in start order.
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
    if (take.empty())
    {
        r.status = kNoNotes;
        return r;
    }
    std::stable_sort(take.begin(), take.end(), startOrder);
    const double firstOnset = take.front().start;
    double rawEnd = 0.0;
    for (const auto& n : take)
        rawEnd = std::max(rawEnd, n.end);

    // Step 3: melody and accompaniment.
    const auto isMelody = extractMelody(take);
    std::vector<Note> melody, acc;
    for (size_t i = 0; i < take.size(); ++i)
    {
        Note n = take[i];
        n.role = isMelody[i] ? 1 : 3;
        (isMelody[i] ? melody : acc).push_back(n);
    }
    r.melodyCount = static_cast<int>(melody.size());

    // Step 4: the recorded sustain lengthens the accompaniment.
    std::vector<Pedal> cleanPedals;
    cleanPedals.reserve(pedals.size());
    for (const auto& c : pedals)
        if (inTime(c.time))
            cleanPedals.push_back(c);
    if (!cleanPedals.empty())
        extendBySustain(acc, cleanPedals);

    // Step 5.
    double takeEnd = rawEnd;
    for (const auto& n : acc)
        takeEnd = std::max(takeEnd, n.end);

    // Steps 6 and 7: key, then chords.
    estimateKey(takeChroma(take, ctx), r.key, r.minor);
    {
        ChordList found = detectChords(melody, acc, firstOnset, takeEnd, r.key, r.minor, p.beatsPerBar, p.reharm);
        r.chords = std::move(found.chords);
        r.melodyHarmony = found.melodyHarmony;
    }
    if (r.chords.empty())
    {
        // Chord detection always yields a chord; keep the arranger whole if it ever does not.
        const int k = std::max(r.key, 0);
        r.chords.push_back({ k, r.minor ? 4 : 3, k, firstOnset, takeEnd });
    }
    const auto& chords = r.chords;

    // Steps 8 and 9: generator, left hand.
    Gen gen(p, chords);
    const int mode = leftHandMode(p, ctx);
    const int avg = averageVelocity(acc);
    LeftHand left(p, mode, r.key, avg);
    r.notes.reserve(take.size() * 4 + chords.size() * 8);
    left.play(gen, r.notes);
    const auto& highest = left.highest();

    // Step 10: right-hand events, one per melody note and one per chord struck away from them.
    struct Ev
    {
        double time;
        int melodyIndex;
        int chordIndex;
    };
    std::vector<Ev> events;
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
    std::stable_sort(events.begin(), events.end(), [](const Ev& a, const Ev& b) { return a.time < b.time; });

    // The first melody note still sounding at a time: running maximum of the melody ends.
    std::vector<double> endSoFar(melody.size());
    for (size_t k = 0; k < melody.size(); ++k)
        endSoFar[k] = std::max(melody[k].end, k > 0 ? endSoFar[k - 1] : melody[k].end);

    // Step 11: right hand.
    const int shift = p.octave >= 1 ? 12 : p.octave < 0 ? -12 : 0;
    const double melodyGain = 1.0 + 0.3 * p.accent;
    const double voicingGain = 0.88 - 0.3 * p.accent;
    const int chordVelocity = clampVelocity(std::lround((0.9 - 0.25 * p.accent) * avg));
    int lastMelody = 76;
    int prevChord = -1;
    int lastTop = -1;
    std::vector<size_t> held;

    auto chordAt = [&](double t) {
        const double limit = t + 0.03 + 0.000001;
        const auto it = std::upper_bound(chords.begin(), chords.end(), limit,
                                         [](double x, const Chord& c) { return x < c.start; });
        return it == chords.begin() ? 0 : static_cast<int>(it - chords.begin()) - 1;
    };
    auto release = [&](double t) {
        for (size_t h : held)
            if (r.notes[h].end > t)
                r.notes[h].end = std::max(t, r.notes[h].start + 0.03);
        held.clear();
    };
    auto sound = [&](const std::vector<int>& pitches, double s, double e, int velocity) {
        int top = -1;
        for (int pitch : pitches)
        {
            held.push_back(r.notes.size());
            r.notes.push_back({ s, e, pitch, velocity, 2 });
            top = std::max(top, pitch);
        }
        lastTop = top;
    };

    for (const auto& ev : events)
    {
        const double t = ev.time;
        const int c = chordAt(t);
        const auto ci = static_cast<size_t>(c);
        const int floor = std::max(highest[ci], 45) + 1;

        if (ev.melodyIndex >= 0)
        {
            const Note& m = melody[static_cast<size_t>(ev.melodyIndex)];
            r.notes.push_back({ m.start, m.end, m.pitch + shift,
                                clampVelocity(std::lround(m.velocity * melodyGain)), 1 });
            lastMelody = m.pitch;
            const double d = m.end - m.start;
            const bool changed = c != prevChord;
            bool voiceIt = false;
            switch (p.style)
            {
                case 0: case 5: voiceIt = true; break;
                case 1:
                    voiceIt = changed || d >= 0.5 || std::abs(m.start - std::round(m.start)) < 0.06;
                    break;
                case 2: case 3:
                    voiceIt = changed || d >= 0.95 || std::abs(m.start / 2 - std::round(m.start / 2)) < 0.03;
                    break;
                case 4: voiceIt = changed || d >= 0.5 || p.density > 0.8f; break;
                default: break;
            }
            // A melody note that would meet the held chord revoices it.
            if (!voiceIt)
                voiceIt = !held.empty() && m.pitch + shift <= lastTop + 1;
            if (!voiceIt)
                continue;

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
                pitches = gen.voice(m.pitch + shift, chords[ci], d, floor);
            sound(pitches, m.start, p.style == 0 ? m.end : chords[ci].end, velocity);
            prevChord = c;
        }
        else
        {
            if (p.style == 0 && held.empty())
            {
                prevChord = c;
                continue;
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
            const auto pitches = gen.voice(top, chords[ci], chords[ci].end - t, floor);
            sound(pitches, t, p.style == 0 && sounding ? t + 1.0 : chords[ci].end, chordVelocity);
            prevChord = c;
        }
    }

    // Steps 12 to 14.
    humanize(r.notes, p, gen);
    for (auto& n : r.notes)
        n.pitch = std::clamp(n.pitch, 0, 127);
    r.notes = resolveDuplicates(std::move(r.notes));

    // Steps 15 and 16.
    r.pedals = pedalOutput(p, mode, chords, cleanPedals, takeEnd);
    r.status = statusText(r);
    return r;
}
} // namespace qzv
