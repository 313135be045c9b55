#pragma once
// Which build this is, and the texts of the MIDI-effect build's window: both
// builds compile the same processor and editor, and these are their differences.

namespace qzfx
{
#if QZV_FX_BUILD
inline constexpr bool kMidiEffect = true;
#else
inline constexpr bool kMidiEffect = false;
#endif

// The instrument button's caption: the sound comes from the host's track.
inline constexpr const char* kInstrumentCaption = "MIDI FX: il suono lo fa lo strumento della traccia";
// The context line: no side-chain in this build.
inline constexpr const char* kNoContext = "Contesto non disponibile nella versione MIDI FX";
// The click menu's first item, never chosen.
inline constexpr const char* kNoClick = "Il click c'\xc3\xa8 solo nella versione strumento (non in Qz Vesk FX)";
inline constexpr int kNoClickItemId = -1;
} // namespace qzfx
