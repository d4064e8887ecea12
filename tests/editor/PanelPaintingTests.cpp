// The drawing the drum edit page and the effects page share: the panel face, the picture
// well and the drum picture, painted into images.
#include "editor/PanelPainting.h"

#include <gtest/gtest.h>
#include <functional>

namespace
{
const juce::Colour untouched = juce::Colours::transparentBlack;

juce::Image canvas()
{
    return juce::Image (juce::Image::ARGB, 60, 60, true, juce::SoftwareImageType());
}

juce::Image solid (int size, juce::Colour colour)
{
    juce::Image picture (juce::Image::ARGB, size, size, false, juce::SoftwareImageType());
    picture.clear (picture.getBounds(), colour);
    return picture;
}
} // namespace

// Each face or well fills its place with its colour and leaves the pixels outside it alone.
TEST (PanelPainting, FacesAndWellsFillTheirPlace)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::Graphics&)> paint;
        juce::Colour fill;
        juce::Point<int> inside, outside;
    };
    const juce::Component panel; // colours as a panel without a theme finds them
    const Case cases[] = {
        { "panel face", [&panel] (juce::Graphics& g)
          { PanelPainting::paintPanelBackground (panel, g, { 0.0f, 0.0f, 40.0f, 30.0f }); },
          juce::Colour (0xFF151514),
          { 20, 15 },
          { 50, 15 } },
        { "page face, left margin", [&panel] (juce::Graphics& g)
          { PanelPainting::paintPageBackground (panel, g, { 0, 0, 60, 40 }); },
          juce::Colour (0xFF0E0E0E),
          { 30, 20 },
          { 4, 20 } },
        { "page face, bottom margin", [&panel] (juce::Graphics& g)
          { PanelPainting::paintPageBackground (panel, g, { 0, 0, 60, 40 }); },
          juce::Colour (0xFF0E0E0E),
          { 30, 20 },
          { 30, 36 } },
        { "well, left", [&panel] (juce::Graphics& g)
          { PanelPainting::paintWell (panel, g, { 10, 10, 40, 40 }); },
          juce::Colour (0xFF0D0D0D),
          { 30, 30 },
          { 5, 30 } },
        { "well, right", [&panel] (juce::Graphics& g)
          { PanelPainting::paintWell (panel, g, { 10, 10, 40, 40 }); },
          juce::Colour (0xFF0D0D0D),
          { 30, 30 },
          { 55, 30 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto image = canvas();
        {
            juce::Graphics g (image);
            c.paint (g);
        }
        EXPECT_EQ (image.getPixelAt (c.inside.x, c.inside.y), c.fill);
        EXPECT_EQ (image.getPixelAt (c.outside.x, c.outside.y), untouched);
    }
}

// A picture is centred 4 px inside the area, shrunk to fit but never enlarged, and drawn
// opaque whatever colour the text before it left in the context.
TEST (PanelPainting, PictureIsCentredOpaqueAndNeverEnlarged)
{
    struct Case
    {
        int pictureSize;
        juce::Point<int> inside, outside;
    };
    const Case cases[] = {
        { 10, { 30, 30 }, { 23, 30 } },   // 10 px in a 32 px space: columns 25..34
        { 100, { 15, 30 }, { 12, 30 } },  // shrunk to the 32 px space from 14 to 45
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pictureSize);
        auto image = canvas();
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white.withAlpha (0.3f));
            PanelPainting::drawPicture (g, solid (c.pictureSize, juce::Colours::red), { 10, 10, 40, 40 });
        }
        EXPECT_EQ (image.getPixelAt (c.inside.x, c.inside.y), juce::Colours::red);
        EXPECT_EQ (image.getPixelAt (c.outside.x, c.outside.y), untouched);
    }
}

TEST (PanelPainting, NoPictureDrawsNothing)
{
    auto image = canvas();
    {
        juce::Graphics g (image);
        PanelPainting::drawPicture (g, juce::Image(), { 10, 10, 40, 40 });
    }
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y), untouched) << x << "," << y;
}
