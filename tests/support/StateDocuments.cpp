#include "StateDocuments.h"
#include "ParameterSet.h"

#include <juce_core/juce_core.h>

using namespace kestrix;

namespace
{
    std::string withEntitiesUpTo (std::string start, size_t numBytes, const char* end)
    {
        while (start.size() < numBytes)
            start += "&amp;";

        return start + end;
    }
}

std::string unknownEntityDocument (size_t numBytes)
{
    return withEntitiesUpTo ("<Parameters a=\"&Z\">;", numBytes, "\"/>");
}

std::string quoteInCommentDocument (size_t numBytes)
{
    return withEntitiesUpTo ("<Parameters <!-- \" --> b=\"", numBytes, "\"/>");
}

std::string stateDocumentOfSize (size_t numBytes)
{
    const auto withNote = [] (size_t noteBytes)
    {
        juce::XmlElement root ("Parameters");

        for (const auto* definition : ParameterSet::all)
        {
            auto* param = root.createNewChildElement ("PARAM");
            param->setAttribute ("id", definition->id);
            param->setAttribute ("value", "5.000000000000000000000000000000");
        }

        root.createNewChildElement ("NOTE")->setAttribute ("text", juce::String::repeatedString ("x", (int) noteBytes));
        return root.toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
    };

    return withNote (numBytes - withNote (0).size());
}
