#include "PrivateDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// The test runner owns the JUCE runtime, so value trees, timers and
// components work without a host. Without a display it starts one of its
// own where it can: JUCE's alert windows measure the screen as they are built.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    if (std::getenv ("DISPLAY") == nullptr)
        testDisplay::startPrivateDisplay();

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    return RUN_ALL_TESTS();
}
