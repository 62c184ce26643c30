/*
 * Works out the editor window's size in whole pixels from the panel's size at a zoom and a host's
 * scale, and the reverse: the largest editor that fits a window the host gives. openingSize reads
 * the zoom saved beside the preset library. A host's resize callback reaches the UI through a
 * thread-local slot: ScopedHostResize fills it while the framework builds the UI on the same
 * thread, and takeHostResize empties it, so the callback is handed over only once.
 */
#include "EditorFrame.h"

#include "editor/EditorSettings.h"
#include "editor/PluginEditor.h"

#include <cmath>

namespace editorFrame
{
    namespace
    {
        constexpr auto panelWidth = Murmex2AudioProcessorEditor::panelWidth;
        constexpr auto panelHeight = Murmex2AudioProcessorEditor::panelHeight;

        // A part of a pixel rounds up, so that the window never cuts the panel.
        int scaled (int length, double scale)
        {
            // The small subtraction keeps a product that is whole except for rounding error from
            // gaining a pixel: 900 × 1.5 stays 1350, while 901 × 1.5 = 1351.5 becomes 1352.
            return (int) std::ceil ((double) length * scale - 1.0e-6);
        }

        // Far beyond the largest zoom, and small enough to compute with.
        int unscaled (int length, double scale)
        {
            // The cap keeps a scale near zero from giving a length too large for an int.
            return (int) std::floor (juce::jmin ((double) length / scale, 1.0e5) + 1.0e-6);
        }

        thread_local HostResize nextHostResize;
    }

    juce::Point<int> windowSize (juce::Point<int> editorSize, double scale)
    {
        return { scaled (editorSize.x, scale), scaled (editorSize.y, scale) };
    }

    juce::Point<int> openingSize (const Murmex2AudioProcessor& processor, double scale)
    {
        const auto zoom = EditorSettings::readZoom (EditorSettings::fileBeside (processor.presetManager.getRoot()));
        return windowSize (Murmex2AudioProcessorEditor::sizeForZoom (zoom), scale);
    }

    juce::Point<int> editorSizeWithin (int windowWidth, int windowHeight, double scale)
    {
        // The window's height also limits the width, through the panel's aspect ratio: a window
        // twice the panel's width but only the panel's height gives panelWidth, that is, zoom 1.
        const auto width = juce::jmin (unscaled (windowWidth, scale), unscaled (windowHeight, scale) * panelWidth / panelHeight);
        return Murmex2AudioProcessorEditor::sizeForZoom ((float) width / (float) panelWidth);
    }

    ScopedHostResize::ScopedHostResize (HostResize resize)
    {
        nextHostResize = std::move (resize);
    }

    ScopedHostResize::~ScopedHostResize()
    {
        nextHostResize = nullptr;
    }

    HostResize takeHostResize()
    {
        return std::exchange (nextHostResize, nullptr);
    }
}
