/*
 * Two look-and-feels paint round buttons by stretching a picture from the binary resources over
 * the whole button. Where the button is on (LookButton, for toggles) or held down (LookButtonW,
 * for text buttons), they lay an ellipse over the central three quarters. That ellipse is a fill,
 * then a radial sheen fading to transparent, then a thin rim. Both hand their tooltips to the
 * shared skin tooltip.
 */
#include "LookButton.h"

#include "BinaryData.h"
#include "LookKnob.h"

namespace
{
    // The whole picture is scaled to the button's bounds, whatever the button's aspect ratio.
    void drawPicture (juce::Graphics& g, const juce::Image& picture, const juce::Component& button)
    {
        g.drawImage (picture, 0, 0, button.getWidth(), button.getHeight(),
                     0, 0, picture.getWidth(), picture.getHeight());
    }

    // A filled centre with a faint sheen towards the upper left and a thin rim.
    void drawInset (juce::Graphics& g, const juce::Component& button,
                    juce::Colour fill, juce::Colour sheen, juce::Colour rim)
    {
        const auto r = LookButton::insetArea (button.getWidth(), button.getHeight());

        g.setColour (fill);
        g.fillEllipse (r);

        // Radial gradient centred a quarter across and a fifth down the inset. It is fully
        // transparent at the point half across and 0.6 down, which leaves a soft spot towards the
        // upper left.
        g.setGradientFill (juce::ColourGradient (sheen, r.getX() + 0.25f * r.getWidth(), r.getY() + 0.2f * r.getHeight(),
                                                 juce::Colour (0x00000000), r.getX() + 0.5f * r.getWidth(), r.getY() + 0.6f * r.getHeight(),
                                                 true));
        g.fillEllipse (r);

        g.setColour (rim);
        // Moved in half a pixel and narrowed by one, so the 0.8-pixel stroke falls inside r and is
        // not cut at its edge.
        g.drawEllipse (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f, 0.8f);
    }
}

juce::Rectangle<float> LookButton::insetArea (int width, int height)
{
    const auto w = (float) width;
    const auto h = (float) height;

    // For example, a 40 by 40 button gives x 5, y 5, width 30 and height 30: an eighth of margin
    // on every side.
    return { 0.125f * w, 0.125f * h, 0.75f * w, 0.75f * h };
}

void LookButton::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    drawPicture (g, juce::ImageCache::getFromMemory (BinaryData::button_black_png, BinaryData::button_black_pngSize), button);

    // Only the toggle state picks the inset; the highlight and down flags are ignored, so hover or
    // press alone changes nothing.
    if (button.getToggleState())
        drawInset (g, button, juce::Colour (0xD9000000), juce::Colour (0x2EFFFFFF), juce::Colour (0x1FFFFFFF));
}

void LookButton::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    drawSkinTooltip (g, text, width, height);
}

void LookButtonW::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    drawPicture (g, juce::ImageCache::getFromMemory (BinaryData::button_grey_png, BinaryData::button_grey_pngSize), button);

    // Follows the button's own state, so the inset goes with the first repaint
    // after release.
    if (button.getState() == juce::Button::buttonDown)
        drawInset (g, button, juce::Colour (0xCC808080), juce::Colour (0x33FFFFFF), juce::Colour (0x26FFFFFF));
}

void LookButtonW::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    drawSkinTooltip (g, text, width, height);
}
