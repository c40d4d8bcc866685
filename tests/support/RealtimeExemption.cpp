#include "RealtimeExemption.h"

// juce::AudioProcessorParameter::setValueNotifyingHost (float), as the linker names it. A program
// linked with --wrap of this name (tests/CMakeLists.txt) calls the function below wherever its
// own code, the plug-in's included, calls the framework's; the framework's own calls inside its
// module stay as they are. The framework tells the host and every listener from inside the call,
// on the thread that makes it, and may block there: the checks count that apart. Hidden, so a
// library linked with it exports no more than it did.
extern "C" void __real__ZN4juce23AudioProcessorParameter21setValueNotifyingHostEf (void* parameter, float newValue);

extern "C" __attribute__ ((visibility ("hidden"))) void __wrap__ZN4juce23AudioProcessorParameter21setValueNotifyingHostEf (void* parameter, float newValue)
{
    const ScopedRealtimeExemption frameworkNotification ("parameter change notification");
    __real__ZN4juce23AudioProcessorParameter21setValueNotifyingHostEf (parameter, newValue);
}
