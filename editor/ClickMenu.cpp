// The click menu: when the click sounds, on which beats, its subdivision and
// its volume, each choice setting one click parameter.
#include "VeskEditor.h"
#include "VeskProcessor.h"

#include <cmath>

namespace
{
struct Section
{
    const char* header;
    const char* param;
    int firstId; // item k of the section has the id firstId + k
    int count;
    const char* items[4];
};
const Section kSections[] = {
    { "QUANDO", qzvp::id::clickMode, 100, 3, { "Spento", "Solo in registrazione", "Sempre in play" } },
    { "SUI TEMPI", qzvp::id::clickBeats, 200, 3, { "Tutti i quarti", "Solo 2 e 4 (jazz)", "Solo il primo" } },
    { "SUDDIVISIONE", qzvp::id::clickSub, 300, 4, { "Nessuna", "Crome", "Terzine", "Crome swing (66%)" } },
};

// Volume items: their id is kVolumeIds plus the dB below zero.
constexpr int kVolumeIds = 400;
constexpr int kVolumeSteps[] = { 0, -3, -6, -9, -12, -15, -18, -24, -30 };
// A volume item is ticked when "click_vol" is closer than this to it, in dB.
constexpr float kVolumeTickDb = 0.6f;

juce::String dbText(int db) { return juce::String(db) + " dB"; }
} // namespace

juce::PopupMenu QzVeskEditor::clickMenu() const
{
    juce::PopupMenu menu;
    addClickNotice(menu);
    for (const auto& section : kSections)
    {
        menu.addSectionHeader(section.header);
        const int current = qzvp::roundedIndex(rawValue(section.param));
        for (int k = 0; k < section.count; ++k)
            menu.addItem(section.firstId + k, section.items[k], true, k == current);
    }

    const float volume = rawValue(qzvp::id::clickVol);
    juce::PopupMenu volumes;
    for (int db : kVolumeSteps)
        volumes.addItem(kVolumeIds - db, dbText(db), true, std::abs(volume - (float) db) < kVolumeTickDb);
    menu.addSubMenu("Volume: " + dbText(qzvp::roundedIndex(volume)), volumes, true);
    return menu;
}

void QzVeskEditor::showClickMenu()
{
    auto menu = clickMenu();
    menu.setLookAndFeel(&look);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&clickButton),
                       [safe = juce::Component::SafePointer<QzVeskEditor>(this)](int result)
                       {
                           if (safe != nullptr)
                               safe->clickMenuChosen(result);
                       });
}

void QzVeskEditor::clickMenuChosen(int result)
{
    if (result <= 0)
        return; // dismissed

    const char* id = nullptr;
    float value = 0.0f;
    for (const auto& section : kSections)
        if (result >= section.firstId && result < section.firstId + 100)
        {
            id = section.param;
            value = (float) (result - section.firstId);
        }
    if (result >= kVolumeIds)
    {
        id = qzvp::id::clickVol;
        value = (float) -(result - kVolumeIds);
    }

    if (id != nullptr)
        qzvp::setPlain(processor.parameters, id, value);
    refresh();
}
