#pragma once
// Piano roll of the take or of the arrangement, under the chord names.

#include "Look.h"

class QzVeskProcessor;

class VeskRoll : public juce::Component
{
public:
    explicit VeskRoll(QzVeskProcessor& p);

    void paint(juce::Graphics& g) override;

    QzVeskProcessor& processor;
    bool showOriginal = false; // true: the quantised take; false: the arrangement
};
