#pragma once
// The plug-in window: transport and mode buttons, styles, knobs and choices,
// the roll and the bottom row; it re-reads the processor in one refresh.

#include "FixedWindow.h"
#include "Look.h"
#include "MidiDragSource.h"
#include "QuantisePanel.h"
#include "Records.h"
#include "ReferencePanel.h"
#include "VeskRoll.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class QzVeskProcessor;

class QzVeskEditor : public juce::AudioProcessorEditor, public juce::ChangeListener, public juce::Timer
{
public:
    explicit QzVeskEditor(QzVeskProcessor& p);
    ~QzVeskEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    void refresh();

    // Started by the bottom-row and mode buttons; built with their menus and dialogs.
    void importMidi();
    void exportMidi();
    // What the MIDI dialogs do with the file chosen (an empty file: cancelled),
    // and the answer to the question before replacing a file they did not cover.
    void importChosen(const juce::File& file);
    void exportChosen(const juce::String& tempPath, const juce::File& chosen);
    void replaceAnswered(int button);
    // Copies an exported file to the user's place through a hidden sibling, so a
    // failed copy leaves nothing half-written there.
    static bool copyExport(const juce::File& temp, const juce::File& destination);
    void showClickMenu();
    // The click menu as it opens now, and what choosing its item `result` does
    // (0: dismissed).
    juce::PopupMenu clickMenu() const;
    void clickMenuChosen(int result);
    void showInstrumentMenu();
    void openInstrumentWindow();
    // The instrument menu for a list of instruments, and what choosing item
    // `result` of it does (a menu shown and answered without a mouse in tests).
    juce::PopupMenu instrumentMenu(const juce::Array<juce::PluginDescription>& instruments);
    void instrumentChosen(int result, const juce::Array<juce::PluginDescription>& instruments);
    void showPresetMenu();
    void askPresetName();

    // Handlers, public so the window can be driven without a mouse.
    void recClicked();
    void clearClicked();
    void veskChanged();
    void quantiseClicked();
    void referenceClicked();
    void playClicked();
    void tempoChanged();
    void styleClicked(int style);
    void rereadClicked();
    // The preset menu as built for the preset folder (its files, as listed, go
    // to `files`), the handler of its result, and the save dialog's callback.
    juce::PopupMenu presetMenu(juce::Array<juce::File>& files);
    void presetChosen(int id, const juce::Array<juce::File>& files);
    void presetDialogClosed(juce::AlertWindow* dialog, int result);

    // The context line for the side-chain state: bus present, "context" on, what it heard.
    static juce::String contextText(bool sideChainConnected, bool contextOn, const qzv::Context& heard);

    struct Knob
    {
        juce::Slider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    using ComboAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // Members in declaration order; tests read them directly.
    QzVeskProcessor& processor;
    QzVeskLook look;
    juce::Image logo;
    juce::TextButton recButton, clearButton, importButton, veskToggle, liveToggle, clickButton, quantiseButton,
        referenceButton, playButton;
    juce::Slider tempoSlider;
    juce::Label statusLabel;
    juce::OwnedArray<juce::TextButton> styleButtons;
    juce::OwnedArray<Knob> knobs;
    juce::ComboBox leftHandBox, octaveBox, sustainBox;
    juce::Label leftHandLabel, octaveLabel, sustainLabel;
    juce::ToggleButton pedalToggle, contextToggle;
    std::unique_ptr<ComboAttachment> leftHandAttachment, octaveAttachment, sustainAttachment;
    std::unique_ptr<ButtonAttachment> pedalAttachment, contextAttachment, veskAttachment, liveAttachment;
    juce::Label summaryLabel;
    juce::Label contextLabel;
    juce::TextButton rereadButton;
    VeskRoll roll;
    juce::TextButton instrumentButton, openButton, presetButton, savePresetButton, exportButton;
    MidiDragSource dragSource;
    std::unique_ptr<qzqp::Panel> quantisePanel;
    std::unique_ptr<qzrp::Panel> referencePanel;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<juce::AlertWindow> presetDialog;
    int tick = 0;
    int lastTransportState = -1;
    // The question before an export replaces a ".mid" file, and what it replaces.
    std::unique_ptr<juce::AlertWindow> replaceDialog;
    juce::String replaceFrom;
    juce::File replaceTo;
    // Shows the controls' tooltips inside the window, in a host's window too.
    juce::TooltipWindow tooltipWindow { this, 700 };
    // The window is 1000 x 668 and not resizable; the standalone's window keeps that size too.
    FixedWindow fixedWindow { *this };

private:
    bool referenceReady() const;

    float rawValue(const char* id) const;
    void showPresetDialog();

    // What each build's window does differently, defined in a file of its own
    // per build (with the instrument menu's functions above). At construction,
    // the MIDI effect's has no volume, no instrument, and RILEGGI with nothing
    // to re-read; its instrument button, context line and click menu say what
    // the build cannot do.
    void applyBuildDifferences();
    juce::String instrumentButtonText() const;
    bool instrumentHosted() const;
    juce::String contextLine() const;
    void addClickNotice(juce::PopupMenu& menu) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QzVeskEditor)
};
