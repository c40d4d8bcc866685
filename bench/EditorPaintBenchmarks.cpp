#include "PluginEditor.h"

#include <benchmark/benchmark.h>

// A full repaint of the window into an image, as the framework does after a resize.
static void editorFullPaint (benchmark::State& state)
{
    PitchStrumProcessor processor;
    PitchStrumProcessorEditor editor (processor);
    editor.setSize ((int) state.range (0), (int) state.range (1));

    juce::Image canvas (juce::Image::RGB, editor.getWidth(), editor.getHeight(), false);

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        editor.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (canvas.getPixelAt (0, 0));
    }

    processor.editorBeingDeleted (&editor);
}
BENCHMARK (editorFullPaint)->Args ({ 672, 384 })->Args ({ 2688, 1536 })->Unit (benchmark::kMicrosecond);
