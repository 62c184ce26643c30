/*
 * Checks that EditorSettings writes the zoom to a file and reads it back exactly, keeps the file's
 * other attributes, and falls back to a zoom of 1 for any file it cannot use. Each test gets a
 * fresh temporary folder with the settings file inside.
 */
#include "TestSupport.h"

#include "editor/EditorSettings.h"

namespace
{
    struct EditorSettingsTest : public testing::Test
    {
        TempFolder home;
        const juce::File file = home.base.getChildFile ("Murmex2.settings");
    };
}

TEST_F (EditorSettingsTest, ZoomRoundTripsWhateverTheLocaleAndKeepsTheOtherSettings)
{
    // Held for the whole test, so a decimal comma, if the formatting followed the locale, would
    // break the round trip.
    const CommaLocale comma;

    // The last value has no short decimal form, so an exact match shows no digits are lost.
    for (const auto zoom : { 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 1000.0f / 900.0f })
    {
        ASSERT_TRUE (EditorSettings::writeZoom (file, zoom)) << zoom;
        EXPECT_EQ (EditorSettings::readZoom (file), zoom);
    }

    // Replaced in place: no temporary file is left beside it.
    EXPECT_EQ (home.base.findChildFiles (juce::File::findFiles, false), juce::Array<juce::File> ({ file }));

    ASSERT_TRUE (file.replaceWithText (R"(<Murmex2EditorSettings theme="dark" zoom="1.5"/>)"));
    ASSERT_TRUE (EditorSettings::writeZoom (file, 2.0f));
    EXPECT_EQ (EditorSettings::readZoom (file), 2.0f);
    EXPECT_EQ (juce::parseXML (file)->getStringAttribute ("theme"), "dark");
}

TEST_F (EditorSettingsTest, AMissingOrBrokenFileOrAZoomOutOfRangeMeans100Percent)
{
    EXPECT_EQ (EditorSettings::readZoom (file), 1.0f) << "missing";

    struct Case { const char* situation; const char* text; };

    // 0.74 and 2.01 failing while 0.75 and 2.0 round-trip above puts the accepted range at 0.75 to
    // 2.0.
    const Case cases[] {
        { "empty", "" },
        { "cut off", R"(<Murmex2EditorSettings zoom="1.)" },
        { "not XML", "zoom=1.5" },
        { "another file", R"(<Murmex2 zoom="1.5"/>)" },
        { "no zoom", "<Murmex2EditorSettings/>" },
        { "not a number", R"(<Murmex2EditorSettings zoom="large"/>)" },
        { "not finite", R"(<Murmex2EditorSettings zoom="nan"/>)" },
        { "too small", R"(<Murmex2EditorSettings zoom="0.74"/>)" },
        { "too large", R"(<Murmex2EditorSettings zoom="2.01"/>)" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithText (c.text)) << c.situation;
        EXPECT_EQ (EditorSettings::readZoom (file), 1.0f) << c.situation;
    }

    // A file that cannot be written says so, and leaves what is there.
    ASSERT_TRUE (file.deleteFile());
    // A directory now stands at the settings path, with a child so it is not empty.
    ASSERT_TRUE (file.getChildFile ("in the way").createDirectory().wasOk());
    EXPECT_FALSE (EditorSettings::writeZoom (file, 1.5f));
    EXPECT_TRUE (file.getChildFile ("in the way").isDirectory());
}
