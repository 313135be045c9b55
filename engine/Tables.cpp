#include "Tables.h"

namespace qzv
{
const std::vector<int>& tmpl(int quality)
{
    // Built once, on the first call from whichever thread; read-only afterwards.
    static const std::vector<int> t[15] = {
        { 0, 4, 7 },     // major
        { 0, 3, 7 },     // m
        { 0, 4, 7, 10 }, // 7
        { 0, 4, 7, 11 }, // maj7
        { 0, 3, 7, 10 }, // m7
        { 0, 3, 6, 10 }, // m7b5
        { 0, 3, 6, 9 },  // dim7
        { 0, 3, 6 },     // dim
        { 0, 4, 8 },     // aug
        { 0, 5, 7 },     // sus4
        { 0, 2, 7 },     // sus2
        { 0, 5, 7, 10 }, // 7sus4
        { 0, 4, 7, 9 },  // 6
        { 0, 3, 7, 9 },  // m6
        { 0, 3, 7, 11 }, // m(maj7)
    };
    static const std::vector<int> none;
    return quality >= 0 && quality < 15 ? t[quality] : none;
}

std::vector<int> tensionsOf(int quality, float amount)
{
    switch (quality)
    {
        case 0:
        case 3:
        case 12:
            // The sharp eleventh only joins the major qualities at higher amounts.
            if (amount > 0.5f)
                return { 2, 9, 6 };
            return { 2, 9 };
        case 2:
        {
            // Altered tensions of the dominant: b9, #9, b13, then #11.
            std::vector<int> v { 2, 9 };
            if (amount > 0.4f)
                v.insert(v.end(), { 1, 3, 8 });
            if (amount > 0.7f)
                v.push_back(6);
            return v;
        }
        case 1:
        case 4:
        case 14: return { 2, 5, 9 };
        case 5: return { 5, 8, 2 };
        case 6:
        case 7: return { 2, 5, 8, 11 };
        case 8: return { 2, 10 };
        case 9:
        case 10:
        case 11: return { 2, 9 };
        case 13: return { 2, 5 };
        default: return {};
    }
}

std::vector<int> blockSet(int quality, float amount)
{
    // As the amount rises the ninth takes the root's place.
    switch (quality)
    {
        case 0: return amount > 0.65f ? std::vector<int> { 2, 4, 7, 9 } : std::vector<int> { 0, 4, 7, 9 };
        case 1:
        case 4: return amount > 0.65f ? std::vector<int> { 2, 3, 7, 10 } : std::vector<int> { 0, 3, 7, 10 };
        case 2:
            // The dominant trades its fifth for the thirteenth first, then its root for the ninth.
            if (amount > 0.75f)
                return { 2, 4, 9, 10 };
            if (amount > 0.4f)
                return { 0, 4, 9, 10 };
            return { 0, 4, 7, 10 };
        case 3: return amount > 0.65f ? std::vector<int> { 2, 4, 7, 11 } : std::vector<int> { 0, 4, 7, 11 };
        case 5: return { 0, 3, 6, 10 };
        case 6:
        case 7: return { 0, 3, 6, 9 };
        case 8: return { 0, 4, 8, 10 };
        case 9: return { 0, 2, 5, 7 };
        case 10: return { 0, 2, 7, 9 };
        case 11: return amount > 0.5f ? std::vector<int> { 2, 5, 7, 10 } : std::vector<int> { 0, 5, 7, 10 };
        case 12: return { 0, 4, 7, 9 };
        case 13: return { 0, 3, 7, 9 };
        case 14: return { 0, 3, 7, 11 };
        default: return {};
    }
}
} // namespace qzv
