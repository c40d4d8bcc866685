#include "PluginEditor.h"

#include <benchmark/benchmark.h>

namespace
{
    enum class EditorSize { smallest, opening, largest };
}

// A full repaint of the window into an image, as the framework does after a resize. The sizes
// come from the editor itself, so they follow its resize limits.
static void editorFullPaint (benchmark::State& state, EditorSize size)
{
    PitchStrumProcessor processor;
    PitchStrumProcessorEditor editor (processor);

    if (const auto* limits = editor.getConstrainer(); limits != nullptr && size == EditorSize::smallest)
        editor.setSize (limits->getMinimumWidth(), limits->getMinimumHeight());
    else if (limits != nullptr && size == EditorSize::largest)
        editor.setSize (limits->getMaximumWidth(), limits->getMaximumHeight());

    state.SetLabel ((juce::String (editor.getWidth()) + "x" + juce::String (editor.getHeight())).toStdString());

    juce::Image canvas (juce::Image::RGB, editor.getWidth(), editor.getHeight(), false);

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        editor.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (canvas.getPixelAt (0, 0));
    }

    processor.editorBeingDeleted (&editor);
}
BENCHMARK_CAPTURE (editorFullPaint, smallest, EditorSize::smallest)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (editorFullPaint, opening, EditorSize::opening)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (editorFullPaint, largest, EditorSize::largest)->Unit (benchmark::kMicrosecond);
