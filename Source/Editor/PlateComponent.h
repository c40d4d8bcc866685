#pragma once

#include "ParameterSet.h"

namespace kestrix
{
//==============================================================================
/**
    The plate: a strip of the background picture on which a press and a drag move the plate
    position, 0 at the left edge and 16383 at the right, and so strum the held chord. It draws
    nothing of its own; the picture behind it shows the plate.

    Each press-to-release is one change gesture. Every press and drag sends its value, even one
    equal to the last, as hosts that record a gesture expect; juce::ParameterAttachment would
    drop those, so the plate talks to its parameter directly.

    Thread: the message thread; its writes reach the audio thread only as the parameter's
    live value.
*/
class PlateComponent final : public juce::Component
{
public:
    explicit PlateComponent (const ParameterHandle& platePosition);

    /** A drag still going ends its gesture: a host must never be left with the plate touched. */
    ~PlateComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isDragging() const noexcept { return isDraggingPlate; }

private:
    void strumToMouseX (float x);

    const ParameterHandle& plate;
    bool isDraggingPlate = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlateComponent)
};
}
