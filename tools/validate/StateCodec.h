/*
 * Moves the plug-in's own state in and out of the blob a VST3 or LV2 host saves. extract pulls the
 * inner bytes out of a host blob, and wrap puts inner bytes back into a host blob used as a
 * template, so a check can alter the plug-in's state and hand it back in the host's form. Both
 * rely on vst3Component and vst3TrailerSize for VST3, and on lv2Literal for LV2.
 */
#pragma once

#include "Harness.h"

namespace validate
{
    // The plug-in's own state inside each format's state: VST3 keeps it in
    // base 64 under "IComponent", followed by the JUCE wrapper's private data;
    // LV2 keeps it as a base-64 string under the plug-in's one state key.
    struct StateCodec
    {
        static juce::MemoryBlock extract (const Target& target, const juce::MemoryBlock& hostState)
        {
            juce::MemoryBlock inner;

            if (target.isVst3())
            {
                const auto component = vst3Component (hostState);
                // Only the wrapper's trailer is cut off; with no trailer found, the whole
                // component is the plug-in's state.
                inner.append (component.getData(), component.getSize() - vst3TrailerSize (component));
            }
            else
            {
                const auto [start, end] = lv2Literal (hostState.toString());

                if (start >= 0)
                {
                    // The stream writes straight into inner and is destroyed at the end of this
                    // block, which trims inner to the bytes decoded before it is returned.
                    juce::MemoryOutputStream decoded (inner, false);
                    juce::Base64::convertFromBase64 (decoded, hostState.toString().substring (start, end));
                }
            }

            return inner;
        }

        static juce::MemoryBlock wrap (const Target& target, const juce::MemoryBlock& hostTemplate, const juce::MemoryBlock& inner)
        {
            juce::MemoryBlock result;

            if (target.isVst3())
            {
                // The wrapper's private data is the wrapper's business: it stays intact.
                const auto component = vst3Component (hostTemplate);
                const auto trailerSize = vst3TrailerSize (component);
                auto stream = inner;
                // The template's trailer goes after the new inner bytes, so the wrapper reads back
                // the same private data it wrote.
                stream.append (static_cast<const char*> (component.getData()) + component.getSize() - trailerSize, trailerSize);

                // Only the IComponent child is rebuilt; any other children of the template's XML
                // are not carried over.
                juce::XmlElement xml ("VST3PluginState");
                xml.createNewChildElement ("IComponent")->addTextElement (stream.toBase64Encoding());
                juce::AudioProcessor::copyXmlToBinary (xml, result);
            }
            else
            {
                const auto text = hostTemplate.toString();
                const auto [start, end] = lv2Literal (text);
                // Text before the opening quote and from the closing quote on is kept, and only
                // the base-64 between them changes.
                const auto replaced = text.substring (0, start) + juce::Base64::toBase64 (inner.getData(), inner.getSize()) + text.substring (end);
                // The UTF-8 bytes are appended without a terminating zero.
                result.append (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
            }

            return result;
        }

        static juce::MemoryBlock vst3Component (const juce::MemoryBlock& hostState)
        {
            juce::MemoryBlock component;

            if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
                if (auto* element = xml->getChildByName ("IComponent"))
                    component.fromBase64Encoding (element->getAllSubText());

            return component;
        }

        // Zero padding, private data, its size and the magic text, as the wrapper writes them.
        static size_t vst3TrailerSize (const juce::MemoryBlock& component)
        {
            static constexpr char magic[] = "JUCEPrivateData";
            const auto magicSize = sizeof (magic) - 1;
            const auto size = component.getSize();
            const auto* bytes = static_cast<const char*> (component.getData());

            // A component shorter than the smallest trailer, or not ending in the magic text, has
            // no trailer.
            if (size < magicSize + 16 || std::memcmp (bytes + size - magicSize, magic, magicSize) != 0)
                return 0;

            juce::uint64 privateSize = 0;
            std::memcpy (&privateSize, bytes + size - magicSize - 8, 8);
            // The 16 covers the 8-byte size and 8 bytes of padding: a recorded size of 100 gives
            // 100 + 15 + 16 = 131 bytes. The result never exceeds the component's size.
            return juce::jmin (size, (size_t) privateSize + magicSize + 16);
        }

        // The range of the state string's quoted text.
        static std::pair<int, int> lv2Literal (const juce::String& text)
        {
            const auto key = text.indexOf ("urn:distrho:state>");

            if (key < 0)
                return { -1, -1 };

            const auto open = text.indexOfChar (key, '"');
            const auto close = text.indexOfChar (open + 1, '"');
            // For urn:distrho:state> "QUJD" this returns the offset just past the opening quote
            // and the offset of the closing quote, so substring gives QUJD.
            return { open + 1, close };
        }
    };
}
