/*
 * Installs a counting Xlib error handler and reads screen pixels back into JUCE images, with
 * helpers to test and save those grabs. Each grab opens its own short-lived Connection, places the
 * area on the root window and clips it to the screen. It then converts the server's packed pixel
 * values to RGB through per-channel masks. initialiseXlib has to run before any display is opened,
 * and errorCount reads the shared atomic counter that the handler increments.
 */
#include "X11Support.h"

#include <atomic>
#include <cstdio>

// Xlib's macros (None, Bool, Status...) clash with the framework's names: its
// headers come last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vantrel::x11
{
namespace
{
// Atomic so that errorCount, callable from any thread, reads a consistent count while the handler
// increments it.
std::atomic<int> errors { 0 };

constexpr int errorsLogged = 3;

int onXError (Display* display, XErrorEvent* event)
{
    // The pre-increment result numbers this error, so exactly the first three are printed, and the
    // third carries the note that later ones go unlogged.
    const auto seen = ++errors;

    if (seen <= errorsLogged)
    {
        char text[128] = {};
        XGetErrorText (display, event->error_code, text, (int) sizeof (text));
        std::fprintf (stderr, "X error ignored: %s (request %d.%d, resource 0x%lx)%s\n", text,
                      (int) event->request_code, (int) event->minor_code, event->resourceid,
                      seen == errorsLogged ? "; further X errors are ignored silently" : "");
    }

    // Returning, rather than exiting as the default handler does, keeps the process alive.
    return 0;
}

/** An own connection to the display for reading pixels; closed when done. */
struct Connection
{
    // XOpenDisplay(nullptr) uses $DISPLAY; display stays null when the display cannot be opened,
    // and each caller checks for that.
    Connection() : display (XOpenDisplay (nullptr)) {}
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display;
};

/** Position of one colour channel inside a pixel value, from its mask. */
struct Channel
{
    // Derives shift and width from a contiguous mask: 0x00ff00 shifts 8 times, giving shift 8 and
    // max 0xff; a zero mask leaves max at 0, so of() returns 0.
    explicit Channel (unsigned long mask)
    {
        if (mask == 0)
            return;

        while ((mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }

        max = mask;
    }

    juce::uint8 of (unsigned long pixel) const
    {
        // Scales the channel to 0..255: with a 5-bit mask (max 31), the value 16 becomes 16*255/31
        // = 131.
        return max == 0 ? 0 : (juce::uint8) (((pixel >> shift) & max) * 255 / max);
    }

    int shift = 0;
    unsigned long max = 0;
};

juce::Image grabRootArea (Display* display, juce::Rectangle<int> area)
{
    const auto screen = DefaultScreen (display);
    const juce::Rectangle<int> screenArea (0, 0, DisplayWidth (display, screen), DisplayHeight (display, screen));
    // Clipping keeps the request within the root window's bounds; an area lying wholly off screen
    // becomes empty and yields a null image.
    area = area.getIntersection (screenArea);

    if (area.isEmpty())
        return {};

    // A server flush first, so drawing requests of other connections that already
    // arrived are on the screen.
    XSync (display, False);
    // ZPixmap with AllPlanes returns packed pixel values that XGetPixel reads back one at a time.
    auto* ximage = XGetImage (display, RootWindow (display, screen), area.getX(), area.getY(),
                              (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

    if (ximage == nullptr)
        return {};

    // Using the image's own masks lets both 16-bit and 24-bit layouts map to 8-bit channels.
    const Channel red (ximage->red_mask), green (ximage->green_mask), blue (ximage->blue_mask);
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

    {
        // Scoped so the bitmap data is released before the image is returned.
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (ximage, x, y);
                pixels.setPixelColour (x, y, juce::Colour (red.of (pixel), green.of (pixel), blue.of (pixel)));
            }
    }

    // XGetImage allocated the XImage, so it is destroyed once its pixels are copied.
    XDestroyImage (ximage);
    return image;
}
} // namespace

void initialiseXlib()
{
    // A second call returns at once, so thread support and the handler are set up only once.
    static bool done = false;

    if (done)
        return;

    done = true;
    XInitThreads();
    XSetErrorHandler (onXError);
}

int errorCount()
{
    return errors.load();
}

bool displayAvailable()
{
    Connection connection;
    return connection.display != nullptr;
}

juce::Image grabWindow (unsigned long windowId)
{
    Connection connection;

    if (connection.display == nullptr || windowId == 0)
        return {};

    XWindowAttributes attributes {};

    // A window that cannot be queried, or is not viewable (unmapped, or with an unmapped
    // ancestor), gives a null image.
    if (XGetWindowAttributes (connection.display, (Window) windowId, &attributes) == 0
        || attributes.map_state != IsViewable)
        return {};

    int rootX = 0, rootY = 0;
    Window child = 0;
    // Converts the window's top-left corner to root coordinates, because the grab reads from the
    // root window; the child window it reports is not used.
    XTranslateCoordinates (connection.display, (Window) windowId, attributes.root, 0, 0, &rootX, &rootY, &child);
    return grabRootArea (connection.display, { rootX, rootY, attributes.width, attributes.height });
}

juce::Image grabScreenArea (juce::Rectangle<int> area)
{
    Connection connection;

    if (connection.display == nullptr)
        return {};

    return grabRootArea (connection.display, area);
}

bool isSingleColour (const juce::Image& image)
{
    // A null image counts as single-coloured; otherwise the first pixel is the reference.
    if (! image.isValid())
        return true;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto first = pixels.getPixelColour (0, 0);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pixels.getPixelColour (x, y) != first)
                return false;

    return true;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid())
        return false;

    file.getParentDirectory().createDirectory();
    // Writing to a temporary file beside the target and moving it over the target afterwards
    // leaves the old file whole if writing fails; on the early returns, the temporary is deleted.
    juce::TemporaryFile temporary (file);

    {
        auto out = temporary.getFile().createOutputStream();

        if (out == nullptr || ! juce::PNGImageFormat().writeImageToStream (image, *out))
            return false;

        // Flushing before the status check surfaces write errors that are still buffered.
        out->flush();

        if (out->getStatus().failed())
            return false;
    }

    // The inner scope has already closed the stream, so the file is complete when it replaces the
    // target.
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace vantrel::x11
