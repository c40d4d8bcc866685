#include "PluginEditor.h"
#include "support/MessagePump.h"

#include <benchmark/benchmark.h>

namespace
{
enum class EditorSize
{
    smallest,
    opening,
    largest
};
}

// A full repaint of the window, settled at its size, into an image of the pixels it covers on a
// display of the given scale, as the framework does when the whole window shows again. The sizes
// come from the editor itself, so they follow its resize limits.
static void editorFullPaint (benchmark::State& state, EditorSize size, float displayScale)
{
    PitchStrumProcessor processor;
    PitchStrumProcessorEditor editor (processor);

    if (const auto* limits = editor.getConstrainer(); limits != nullptr && size == EditorSize::smallest)
        editor.setSize (limits->getMinimumWidth(), limits->getMinimumHeight());
    else if (limits != nullptr && size == EditorSize::largest)
        editor.setSize (limits->getMaximumWidth(), limits->getMaximumHeight());

    const auto width = juce::roundToInt ((float) editor.getWidth() * displayScale);
    const auto height = juce::roundToInt ((float) editor.getHeight() * displayScale);
    state.SetLabel ((juce::String (width) + "x" + juce::String (height)).toStdString());

    juce::Image canvas (juce::Image::RGB, width, height, false);

    const auto paintAll = [&] {
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (displayScale));
        editor.paintEntireComponent (g, false);
    };

    // The first paint at a size, and the message loop's turns after it, settle the background
    // for it; the loop times the repaints after.
    paintAll();
    pumpMessages (500);

    for (auto _ : state)
    {
        paintAll();
        benchmark::DoNotOptimize (canvas.getPixelAt (0, 0));
    }

    processor.editorBeingDeleted (&editor);
}
BENCHMARK_CAPTURE (editorFullPaint, smallest, EditorSize::smallest, 1.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (editorFullPaint, opening, EditorSize::opening, 1.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (editorFullPaint, largest, EditorSize::largest, 1.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (editorFullPaint, smallestAtScale2, EditorSize::smallest, 2.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (editorFullPaint, openingAtScale2, EditorSize::opening, 2.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (editorFullPaint, largestAtScale2, EditorSize::largest, 2.0f)->Unit (benchmark::kMicrosecond);

// One step of a live drag of the resizer corner at the largest size, on a display of the given
// scale: the window's width goes back and forth by a few pixels, and each step repaints it whole.
static void editorLiveResizeStep (benchmark::State& state, float displayScale)
{
    PitchStrumProcessor processor;
    PitchStrumProcessorEditor editor (processor);
    const auto* limits = editor.getConstrainer();
    const auto largest = limits->getMaximumWidth();
    editor.setSize (largest, limits->getMaximumHeight());

    juce::Image canvas (juce::Image::RGB, juce::roundToInt ((float) editor.getWidth() * displayScale),
                        juce::roundToInt ((float) editor.getHeight() * displayScale), false);
    state.SetLabel ((juce::String (canvas.getWidth()) + "x" + juce::String (canvas.getHeight())).toStdString());
    int step = 0;

    for (auto _ : state)
    {
        editor.setSize (largest - 8 * (step++ % 2), 1);
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (displayScale));
        editor.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (canvas.getPixelAt (0, 0));
    }

    processor.editorBeingDeleted (&editor);
}
BENCHMARK_CAPTURE (editorLiveResizeStep, largest, 1.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorLiveResizeStep, largestAtScale2, 2.0f)->Unit (benchmark::kMillisecond);

// The window opened from nothing, as at the application's start: the artwork decoded (the image
// cache is emptied first), the editor built and laid out, and its first paint.
static void editorOpening (benchmark::State& state)
{
    PitchStrumProcessor processor;
    juce::Image canvas (juce::Image::RGB, 672, 384, false);

    for (auto _ : state)
    {
        juce::ImageCache::releaseUnusedImages();
        PitchStrumProcessorEditor editor (processor);
        juce::Graphics g (canvas);
        editor.paintEntireComponent (g, false);
        processor.editorBeingDeleted (&editor);
    }
}
BENCHMARK (editorOpening)->Unit (benchmark::kMillisecond);
