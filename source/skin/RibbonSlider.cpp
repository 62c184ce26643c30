/*
 * A slider driven by pointer position along a ribbon picture. x between stripStart and stripEnd,
 * as fractions of the width, maps linearly onto the range. A press calls onTouch, emplaces gesture
 * and sets the value. A release calls onTouch, snaps back to the minimum and only then resets
 * gesture. Paint shows a red dot at the value while it is above the minimum.
 */
#include "RibbonSlider.h"

#include "BinaryData.h"

RibbonSlider::RibbonSlider()
    : ribbonImage (juce::ImageCache::getFromMemory (BinaryData::ribbon_png, BinaryData::ribbon_pngSize))
{
}

double RibbonSlider::valueAtX (int x) const
{
    const auto width = (float) getWidth();
    const auto left = width * stripStart;
    const auto right = width * stripEnd;
    // For example, width 200, stripStart 0.1 and stripEnd 0.9 give x = 10 clamped to 20,
    // proportion 0. x = 120 gives (120 − 20) / 160 = 0.625.
    const auto clamped = (float) x < left ? left : juce::jmin (right, (float) x);
    const auto proportion = (clamped - left) / (right - left);
    const auto start = getMinimum();

    // Cast through float, so the value carries float precision.
    return (double) (float) (proportion * (getMaximum() - start) + start);
}

void RibbonSlider::mouseDown (const juce::MouseEvent& e)
{
    if (onTouch)
        onTouch (true);

    gesture.emplace (*this);
    setValue (valueAtX (e.x), juce::sendNotificationSync);
}

void RibbonSlider::mouseDrag (const juce::MouseEvent& e)
{
    setValue (valueAtX (e.x), juce::sendNotificationSync);
}

void RibbonSlider::mouseUp (const juce::MouseEvent&)
{
    if (onTouch)
        onTouch (false);

    // Letting go always returns the value to the minimum, with listeners told at once.
    setValue (getMinimum(), juce::sendNotificationSync);
    gesture.reset();
}

void RibbonSlider::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    g.drawImage (ribbonImage, 0, 0, getWidth(), getHeight(), 0, 0, ribbonImage.getWidth(), ribbonImage.getHeight());

    const auto value = getValue();
    const auto start = getMinimum();

    // No dot at or below the minimum.
    if (! (value > start))
        return;

    // The dot sits on the strap's middle line, a third of the way down the picture.
    const auto left = width * stripStart;
    const auto right = width * stripEnd;
    const auto mx = (float) ((value - start) / (getMaximum() - start)) * (right - left) + left;
    const auto my = (height * 0.5f) / 1.4f;

    g.setColour (juce::Colours::red);
    g.fillEllipse (mx - 5.0f, my - 5.0f, 10.0f, 10.0f);
}
