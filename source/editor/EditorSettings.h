#pragma once

#include <juce_core/juce_core.h>

// The editor's settings that belong to the musician rather than to a project:
// one small XML file per user, beside the preset library. Today it holds the
// zoom that every editor opens at.
namespace EditorSettings
{
    inline constexpr float minZoom = 0.75f;
    inline constexpr float maxZoom = 2.0f;

    // The settings file beside a preset library's root, so that tests and the
    // renderer, with libraries of their own, keep their own settings too.
    juce::File fileBeside (const juce::File& presetRoot);

    // The remembered zoom; 1 where the file is missing or unreadable or holds no
    // zoom in range, so that a broken file never keeps an editor from opening.
    float readZoom (const juce::File& file);

    // Replaces the file whole through a temporary file beside it, so that it is
    // never left cut off; the file's other settings stay. False when it could
    // not be written.
    bool writeZoom (const juce::File& file, float zoom);
}
