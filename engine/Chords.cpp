#include "Chords.h"

namespace qzv
{
ChordList detectChords(const std::vector<Note>& melody, const std::vector<Note>& accompaniment,
                       double firstOnset, double takeEnd, int key, bool minor,
                       double beatsPerBar, float reharm)
{
    return {};
}
} // namespace qzv
