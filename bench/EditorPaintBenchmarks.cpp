#include "PluginEditor.h"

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

// A full repaint of the window into an image of the pixels it covers on a display of the given
// scale, as the framework does after a resize. The sizes come from the editor itself, so they
// follow its resize limits.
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

    // The first paint at a size scales the background for it; the loop times the repaints after.
    paintAll();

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
