/*
 * Renders components into offscreen images, inspects or saves those images, builds synthetic mouse
 * events and pumps the message thread, so tests can drive widgets without a display.
 * paintComponent produces a transparent ARGB image. opaqueBounds, maxAlpha and sameImages scan it
 * pixel by pixel through read-only bitmap data. writeSnapshot stores it as PNG in the folder that
 * snapshotFolder picks.
 */
#include "WidgetTestSupport.h"

#include "support/TestSupport.h"

#include <cstdlib>

namespace vantrel::test
{
juce::Image paintComponent (juce::Component& c)
{
    // Each side is clamped to at least 1, so a zero-sized component still gives a valid image; the
    // final true clears it to transparent, so unpainted areas read as alpha 0.
    juce::Image image (juce::Image::ARGB, juce::jmax (c.getWidth(), 1), juce::jmax (c.getHeight(), 1), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

juce::Rectangle<int> opaqueBounds (const juce::Image& image, int threshold)
{
    // Starts with an inverted box (minimum at the far edge, maximum at -1), so the first opaque
    // pixel sets all four values; a 10x10 image with only (3,4) above the threshold gives {3, 4,
    // 1, 1}.
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (data.getPixelColour (x, y).getAlpha() > threshold)
            {
                x0 = juce::jmin (x0, x);
                y0 = juce::jmin (y0, y);
                x1 = juce::jmax (x1, x);
                y1 = juce::jmax (y1, y);
            }
    // If x1 is still -1, no pixel passed the threshold.
    if (x1 < 0)
        return {};
    return { x0, y0, x1 - x0 + 1, y1 - y0 + 1 };
}

juce::MouseEvent mouseEvent (juce::Component& c, juce::ModifierKeys mods, juce::Point<float> position, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    // The event and originator components are both c, and the mouse-down position and time equal
    // the current ones, so the event reads as a fresh press at position that was not dragged.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, position,
                             now, clicks, false);
}

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    // A size mismatch returns false before any pixel is read; the colour comparison includes
    // alpha.
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                return false;
    return true;
}

juce::File snapshotFolder()
{
    // An unset or empty variable falls back to the temporary root.
    if (const char* env = std::getenv ("VANTREL_SNAPSHOT_DIR"); env != nullptr && *env != 0)
        return juce::File (juce::String::fromUTF8 (env));
    return processTempRoot().getChildFile ("snapshots");
}

juce::File writeSnapshot (const juce::Image& image, const juce::String& fileName)
{
    const auto folder = snapshotFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (fileName);
    // FileOutputStream appends to an existing file, so deleting it first keeps old bytes from
    // trailing after a shorter PNG.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

int maxAlpha (const juce::Image& image)
{
    // Starting at 0 means an empty image reports 0.
    int best = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            best = juce::jmax (best, (int) data.getPixelColour (x, y).getAlpha());
    return best;
}
} // namespace vantrel::test

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // the framework's own, linux
}

namespace vantrel::test
{
// Passes true and sleeps 1 ms whenever the dispatch call returns false, so an idle queue does not
// spin the CPU.
void runMessageLoopFor (int milliseconds)
{
    // The deadline is measured on the millisecond counter; with 50, messages are dispatched until
    // the counter has advanced 50, however many arrive.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

juce::Image solidImage (int side, juce::Colour colour)
{
    // Passing true clears the image first; clear then fills every pixel with colour, alpha
    // included.
    juce::Image image (juce::Image::ARGB, side, side, true);
    image.clear (image.getBounds(), colour);
    return image;
}
} // namespace vantrel::test
