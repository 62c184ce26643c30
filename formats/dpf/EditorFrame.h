#pragma once

// The editor's window in a host: the panel at the musician's zoom times the
// host's scale, in whole pixels, and the host's means to resize that window.

#include <juce_graphics/juce_graphics.h>

#include <functional>

class Murmex2AudioProcessor;

namespace editorFrame
{
    // The window that shows an editor of the given size at a host's scale.
    juce::Point<int> windowSize (juce::Point<int> editorSize, double scale);

    // The window a new editor opens in, at the zoom the musician chose last.
    juce::Point<int> openingSize (const Murmex2AudioProcessor& processor, double scale);

    // The largest editor whose window fits in the given one, within the
    // zoom's limits (a window below them gets the smallest).
    juce::Point<int> editorSizeWithin (int windowWidth, int windowHeight, double scale);

    // A host's means to resize the window that holds the editor.
    using HostResize = std::function<void (int width, int height)>;

    // Hands a host's resize to the UI that the framework makes while this
    // lives, on the same thread.
    class ScopedHostResize
    {
    public:
        explicit ScopedHostResize (HostResize resize);
        ~ScopedHostResize();
    };

    // The resize handed over for the UI being made, if any.
    HostResize takeHostResize();
}
