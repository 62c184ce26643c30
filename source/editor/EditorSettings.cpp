#include "EditorSettings.h"

#include <charconv>

namespace
{
    const juce::String rootTag { "Murmex2EditorSettings" };
    const juce::Identifier zoomAttribute { "zoom" };

    // JUCE writes a double in the C++ locale's form, which may be "1,5".
    juce::String formatZoom (float zoom)
    {
        char text[32];
        const auto written = std::to_chars (std::begin (text), std::end (text), zoom);
        return { text, (size_t) (written.ptr - text) };
    }
}

juce::File EditorSettings::fileBeside (const juce::File& presetRoot)
{
    return presetRoot.getParentDirectory().getChildFile ("Murmex2.settings");
}

float EditorSettings::readZoom (const juce::File& file)
{
    const auto xml = juce::parseXMLIfTagMatches (file, rootTag);
    const auto zoom = xml != nullptr ? xml->getDoubleAttribute (zoomAttribute, 1.0) : 1.0;

    return zoom >= minZoom && zoom <= maxZoom ? (float) zoom : 1.0f;
}

bool EditorSettings::writeZoom (const juce::File& file, float zoom)
{
    auto xml = juce::parseXMLIfTagMatches (file, rootTag);

    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (rootTag);

    xml->setAttribute (zoomAttribute, formatZoom (zoom));

    // XmlElement writes a temporary file and renames it over the old one.
    return xml->writeTo (file);
}
