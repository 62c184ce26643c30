#include "DistrhoUI.hpp"
#include "Murmex2Plugin.h"

START_NAMESPACE_DISTRHO

namespace
{
    // The editor at the host's scale, as one native window the host can hold.
    class EditorWindow : public juce::Component
    {
    public:
        EditorWindow (Murmex2AudioProcessor& processor, uintptr_t parent, double scale)
            : editor (processor.createEditorIfNeeded())
        {
            addAndMakeVisible (*editor);
            setScale (scale);
            setOpaque (true);

            if (parent != 0)
                addToDesktop (0, reinterpret_cast<void*> (parent));
            else
                addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton
                              | juce::ComponentPeer::windowAppearsOnTaskbar);

            setVisible (true);
        }

        ~EditorWindow() override
        {
            if (auto* processor = editor->getAudioProcessor())
                processor->editorBeingDeleted (editor.get());
        }

        void setScale (double scale)
        {
            editor->setScaleFactor ((float) scale);
            const auto area = getLocalArea (editor.get(), editor->getLocalBounds());
            setSize (area.getWidth(), area.getHeight());
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    private:
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };
}

// The instrument's own editor inside the host's window. The host's UI thread
// runs JUCE's messages while it is open, and the window tells the host about
// every value the instrument changed by itself.
class Murmex2UI : public UI
{
public:
    Murmex2UI()
        : UI (DISTRHO_UI_DEFAULT_WIDTH, DISTRHO_UI_DEFAULT_HEIGHT),
          plugin (static_cast<Murmex2Plugin*> (getPluginInstancePointer()))
    {
        if (plugin == nullptr || plugin->getProcessor() == nullptr)
            return;

        window = std::make_unique<EditorWindow> (*plugin->getProcessor(), getParentWindowHandle(), getScaleFactor());
        setSize ((uint) window->getWidth(), (uint) window->getHeight());
    }

    uintptr_t getNativeWindowHandle() const noexcept override
    {
        return window != nullptr ? reinterpret_cast<uintptr_t> (window->getWindowHandle()) : 0;
    }

protected:
    // The editor follows the processor itself.
    void parameterChanged (uint32_t, float) override {}
    void stateChanged (const char*, const char*) override {}

    void uiIdle() override
    {
        messageLoop.dispatchPending();

        if (window == nullptr)
            return;

        for (uint32_t i = 0; i < numParameters; ++i)
        {
            const auto live = plugin->getLiveValue (i);

            if (live != plugin->getHostValue (i))
            {
                plugin->setHostValue (i, live);
                setParameterValue (i, live);
            }
        }
    }

    void uiScaleFactorChanged (double scale) override
    {
        if (window == nullptr)
            return;

        window->setScale (scale);
        setSize ((uint) window->getWidth(), (uint) window->getHeight());
    }

    void visibilityChanged (bool visible) override
    {
        if (window != nullptr)
            window->setVisible (visible);
    }

private:
    HostDrivenMessageLoop messageLoop;
    Murmex2Plugin* plugin;
    std::unique_ptr<EditorWindow> window;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Murmex2UI)
};

UI* createUI()
{
    return new Murmex2UI();
}

END_NAMESPACE_DISTRHO
