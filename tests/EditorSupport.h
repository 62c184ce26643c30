#pragma once

// What the tests of the editor share: its controls found as a musician tells
// them apart, and a processor on a library of its own for it to show.

#include "TestSupport.h"

#include "editor/PluginEditor.h"

// The controls live on the panel, the editor's one child, which it scales.
inline juce::Component& panelOf (juce::Component& editor)
{
    return *editor.getChildComponent (0);
}

template <typename Predicate>
juce::Component& findChild (juce::Component& editor, const juce::String& what, Predicate&& matches)
{
    for (auto* child : panelOf (editor).getChildren())
        if (matches (*child))
            return *child;

    throw std::runtime_error ("no child " + what.toStdString());
}

inline juce::Component& withTooltip (juce::Component& editor, const juce::String& tip)
{
    return findChild (editor, tip, [&] (juce::Component& c)
    {
        auto* client = dynamic_cast<juce::SettableTooltipClient*> (&c);
        return client != nullptr && client->getTooltip() == tip;
    });
}

inline juce::Component& named (juce::Component& editor, const juce::String& name)
{
    return findChild (editor, name, [&] (juce::Component& c) { return c.getName() == name; });
}

template <typename Type>
Type& nthOfType (juce::Component& editor, int n = 0)
{
    return dynamic_cast<Type&> (findChild (editor, typeid (Type).name(), [&n] (juce::Component& c)
    {
        return dynamic_cast<Type*> (&c) != nullptr && n-- == 0;
    }));
}

// A button's click as the panel's own handler takes it.
inline void click (juce::Component& editor, const juce::String& buttonName)
{
    dynamic_cast<juce::Button&> (named (editor, buttonName)).onClick();
}

// A processor on an empty temporary preset library, prepared for playing.
class EditorFixture : public testing::Test
{
protected:
    EditorFixture()
    {
        processor->prepareToPlay (44100.0, 512);
    }

    float raw (const char* id) const { return processor->apvts.getRawParameterValue (id)->load(); }

    TempFolder root;
    std::unique_ptr<Murmex2AudioProcessor> processor = std::make_unique<Murmex2AudioProcessor> (root.folder);
};
