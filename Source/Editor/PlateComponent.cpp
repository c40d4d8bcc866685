#include "PlateComponent.h"

namespace kestrix
{
PlateComponent::PlateComponent (const ParameterHandle& platePosition)
    : plate (platePosition)
{
    setTitle ("Plate");
    setDescription ("Drag across to strum the held chord");
}

PlateComponent::~PlateComponent()
{
    if (isDraggingPlate)
        plate.object.endChangeGesture();
}

void PlateComponent::mouseDown (const juce::MouseEvent& event)
{
    if (! getLocalBounds().contains (event.getPosition()))
        return;

    // A second finger, or a press after a release the window never saw, joins the drag
    // already going rather than opening a second gesture.
    if (! std::exchange (isDraggingPlate, true))
        plate.object.beginChangeGesture();

    strumToMouseX ((float) event.getPosition().x);
}

void PlateComponent::mouseDrag (const juce::MouseEvent& event)
{
    if (! isDraggingPlate)
        return;

    // The drag goes on wherever the mouse goes; the plate's edges hold the position.
    const auto x = (float) event.getPosition().x;
    strumToMouseX (x < 0.0f ? 0.0f : juce::jmin (x, (float) getWidth()));
}

void PlateComponent::mouseUp (const juce::MouseEvent&)
{
    if (! isDraggingPlate)
        return;

    plate.object.endChangeGesture();
    isDraggingPlate = false;
}

void PlateComponent::strumToMouseX (float x)
{
    // The left edge is the start of the plate's range.
    const auto position = x * (float) ParameterSet::plateMaximum / (float) getWidth() + plate.definition.minimum;
    plate.setNotifyingHost (position);
}
}
