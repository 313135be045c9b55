#pragma once
// Whether two note lists are the same, note by note: times, pitch and velocity.

#include "Records.h"

#include <vector>

namespace qzvtest
{
inline bool sameNotes(const std::vector<qzv::Note>& a, const std::vector<qzv::Note>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].start != b[i].start || a[i].end != b[i].end || a[i].pitch != b[i].pitch
            || a[i].velocity != b[i].velocity)
            return false;
    return true;
}
} // namespace qzvtest
