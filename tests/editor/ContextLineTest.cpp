// The window's context line and RILEGGI on a processor whose side-chain bus is
// on: what the listener heard shows within half a second, and RILEGGI makes it
// start again.
#include "Key.h"
#include "VeskEditor.h"
#include "VeskProcessor.h"

#include <gtest/gtest.h>

namespace
{
juce::String u(const char* s) { return juce::String::fromUTF8(s); }

struct ContextLineTest : ::testing::Test
{
    QzVeskProcessor processor;
    std::unique_ptr<QzVeskEditor> editor;

    ContextLineTest()
    {
        processor.stopTimer();
        auto buses = processor.getBusesLayout();
        buses.inputBuses.getReference(1) = juce::AudioChannelSet::mono();
        EXPECT_TRUE(processor.setBusesLayout(buses));
        processor.prepareToPlay(48000.0, 512);
        editor = std::make_unique<QzVeskEditor>(processor);
    }

    // Half a second of the window's timer: the line is rewritten once in it.
    juce::String lineAfterHalfASecond()
    {
        for (int i = 0; i < 15; ++i)
            editor->timerCallback();
        return editor->contextLabel.getText();
    }
};
} // namespace

TEST_F(ContextLineTest, ShowsWhatTheSideChainHeardAndRereadStartsAgain)
{
    EXPECT_EQ(lineAfterHalfASecond(), u("In ascolto del sidechain... (fai suonare l'arrangiamento)"));

    // Heard: an A minor chord over a bass.
    auto& heard = processor.sideChain;
    for (int pc : { 9, 0, 4 })
        heard.chroma[(size_t) pc] = 0.6f;
    heard.chroma[9] = 0.9f;
    heard.bassEnergy = 3.0f;
    heard.totalEnergy = 10.0f;
    int key = -1;
    bool minor = false;
    qzv::estimateKey(heard.toContext().chroma, key, minor);
    EXPECT_EQ(lineAfterHalfASecond(),
              "Il contesto suona in " + u(qzv::keyName(key, minor).c_str())
                  + u("  ·  c'è già un basso: mano sinistra senza fondamentale"));

    heard.bassEnergy = 1.0f; // presence 0.25
    EXPECT_TRUE(lineAfterHalfASecond().endsWith(u("  ·  niente basso, la sinistra fa la fondamentale")));

    auto* context = processor.parameters.getParameter(qzvp::id::context);
    context->setValueNotifyingHost(0.0f);
    EXPECT_EQ(lineAfterHalfASecond(), "Contesto ignorato");
    context->setValueNotifyingHost(1.0f);

    // RILEGGI forgets it all and asks for a re-arrangement.
    processor.reprocessPending = false;
    editor->rereadButton.onClick();
    EXPECT_TRUE(processor.reprocessPending.load());
    EXPECT_EQ(heard.totalEnergy.load(), 0.0f);
    EXPECT_EQ(heard.bassEnergy.load(), 0.0f);
    for (const auto& c : heard.chroma)
        EXPECT_EQ(c.load(), 0.0f);
    EXPECT_EQ(lineAfterHalfASecond(), u("In ascolto del sidechain... (fai suonare l'arrangiamento)"));
}
