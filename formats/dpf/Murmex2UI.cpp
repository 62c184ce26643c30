#include "DistrhoUI.hpp"
#include "DistrhoPluginUtils.hpp"
#include "EditorFrame.h"
#include "Murmex2Plugin.h"

START_NAMESPACE_DISTRHO

namespace
{
    // Shown by a second window on the same instance: two panels would both
    // drive the pitch ribbon's gate.
    class PanelOpenElsewhere : public juce::Component
    {
    public:
        PanelOpenElsewhere() { setSize (DISTRHO_UI_DEFAULT_WIDTH, DISTRHO_UI_DEFAULT_HEIGHT); }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xFF0E120E));
            g.setColour (juce::Colour (0xFFAAE0A0));
            g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 16.0f, juce::Font::plain));
            g.drawText ("The Murmex2 panel is open in another window.", getLocalBounds(), juce::Justification::centred);
        }
    };

    // The editor at the host's scale, as one native window the host can hold.
    // The window follows the editor's own size (its zoom), and the editor
    // takes the zoom that fits a window the host resized.
    class EditorWindow : public juce::Component
    {
    public:
        EditorWindow (Murmex2AudioProcessor& processor, uintptr_t parent, double initialScale)
        {
            // JUCE gives a processor one editor at a time.
            if (processor.getActiveEditor() == nullptr)
                editor.reset (processor.createEditorIfNeeded());

            content = editor != nullptr ? static_cast<juce::Component*> (editor.get()) : &elsewhere;
            setName (DISTRHO_PLUGIN_NAME);
            addAndMakeVisible (*content);
            setScale (initialScale);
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
            if (editor != nullptr)
                if (auto* processor = editor->getAudioProcessor())
                    processor->editorBeingDeleted (editor.get());
        }

        bool ownsEditor() const noexcept { return editor != nullptr; }

        void setScale (double newScale)
        {
            scale = newScale;

            if (editor != nullptr)
                editor->setScaleFactor ((float) scale);
            else
                elsewhere.setTransform (juce::AffineTransform::scale ((float) scale));

            fitToContent();
        }

        // A floating window's close button hides it; the host learns of it.
        void userTriedToCloseWindow() override
        {
            setVisible (false);
            closedByUser = true;
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        void resized() override
        {
            if (editor == nullptr)
                return;

            const juce::ScopedValueSetter<bool> following (followingWindow, true);
            const auto size = editorFrame::editorSizeWithin (getWidth(), getHeight(), scale);
            editor->setSize (size.x, size.y);
        }

        void childBoundsChanged (juce::Component* child) override
        {
            if (child != content || followingWindow)
                return;

            fitToContent();

            if (onEditorResized != nullptr)
                onEditorResized (getWidth(), getHeight());
        }

        bool closedByUser = false;

        // The editor chose a new size (a zoom from its menu); the window has it.
        std::function<void (int width, int height)> onEditorResized;

    private:
        void fitToContent()
        {
            const auto size = editorFrame::windowSize ({ content->getWidth(), content->getHeight() }, scale);
            setSize (size.x, size.y);
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        PanelOpenElsewhere elsewhere;
        juce::Component* content = nullptr;
        double scale = 1.0;
        bool followingWindow = false;
    };
}

// The instrument's own editor inside the host's window. The host's UI thread
// runs JUCE's messages while it is open. An LV2 host learns here of the values
// the instrument changed by itself: edits made in the editor as touched port
// writes, other changes as port writes alone. A CLAP host learns of them
// from the plug-in itself.
class Murmex2UI : public UI
{
public:
    Murmex2UI()
        : plugin (static_cast<Murmex2Plugin*> (getPluginInstancePointer())),
          portsFollowInstrument (std::strcmp (getPluginFormatName(), "LV2") == 0)
    {
        if (plugin == nullptr || plugin->getProcessor() == nullptr)
            return;

        window = std::make_unique<EditorWindow> (*plugin->getProcessor(), getParentWindowHandle(), getScaleFactor());
        setSize ((uint) window->getWidth(), (uint) window->getHeight());

        if (hostResize != nullptr)
            hostResize (window->getWidth(), window->getHeight());

        window->onEditorResized = [this] (int width, int height) { editorResized (width, height); };
        constructed = true;
    }

    ~Murmex2UI() override
    {
        if (window == nullptr || ! window->ownsEditor())
            return;

        plugin->getHostUpdates()->endOpenGestures();

        if (portsFollowInstrument)
            tellHost();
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
        {
            const HostUpdates::EditorEvents editorEvents;
            messageLoop.dispatchPending();
        }

        if (window == nullptr)
            return;

        if (std::exchange (window->closedByUser, false))
        {
            hide();
            plugin->editorClosedByUser.store (true);
        }

        if (portsFollowInstrument && window->ownsEditor())
            tellHost();
    }

    void uiScaleFactorChanged (double scale) override
    {
        if (window == nullptr)
            return;

        window->setScale (scale);
        setSize ((uint) window->getWidth(), (uint) window->getHeight());
    }

    // The size the framework holds changed: by the editor, which the host
    // then hears of (CLAP through the framework), or by the host, which the
    // window then takes.
    void sizeChanged (uint width, uint height) override
    {
        if (! constructed)
            return;

        if (editorIsResizing)
            UI::sizeChanged (width, height);
        else
            window->setSize ((int) width, (int) height);
    }

    void visibilityChanged (bool visible) override
    {
        if (window != nullptr)
            window->setVisible (visible);
    }

private:
    void editorResized (int width, int height)
    {
        const juce::ScopedValueSetter<bool> resizing (editorIsResizing, true);
        setSize ((uint) width, (uint) height);

        if (hostResize != nullptr)
            hostResize (width, height);
    }

    void tellHost()
    {
        auto& updates = *plugin->getHostUpdates();

        updates.takeEdits ([this] (const HostUpdates::Edit& edit)
        {
            if (edit.kind == HostUpdates::Edit::valueChange)
                setParameterValue (edit.index, edit.value);
            else
                editParameter (edit.index, edit.kind == HostUpdates::Edit::gestureBegin);
        });

        updates.takeValuesChanged();

        for (const auto index : updates.findValuesUnknownToHost())
        {
            const auto live = updates.getLiveValue (index);
            updates.setKnownValue (index, live);
            setParameterValue (index, live);
        }
    }

    HostDrivenMessageLoop messageLoop;
    Murmex2Plugin* plugin;
    const bool portsFollowInstrument;
    const editorFrame::HostResize hostResize = editorFrame::takeHostResize();
    std::unique_ptr<EditorWindow> window;
    bool constructed = false, editorIsResizing = false;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Murmex2UI)
};

UI* createUI()
{
    return new Murmex2UI();
}

END_NAMESPACE_DISTRHO
