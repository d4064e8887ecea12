/*
 * Turns a virtual X display into one that reports a desktop's refresh rate and work area, and
 * undoes that on destruction. The constructor opens a private connection and runs setUp, which
 * picks the main output, checks its current mode's timings, and either accepts a monitor already
 * at the rate or creates, attaches and selects a timed mode. It then sets _NET_WORKAREA if the
 * root window lacks one. Each change is recorded in Connection, whose destructor calls putBack to
 * reverse only what was recorded before closing the connection.
 */
#include "DesktopDisplay.h"

#include "x11support/X11Support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Xlib's macros (None, Bool, Status...) clash with the framework's names: its
// headers come last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace vantrel::bench
{
struct DesktopDisplay::Connection
{
    // The display is null when XOpenDisplay fails; setUp reports that, and the destructor then
    // does nothing.
    Connection() : display (XOpenDisplay (nullptr)) {}

    ~Connection()
    {
        if (display == nullptr)
            return;

        // Restoring first and syncing before close makes the server carry out the undo requests
        // while this client is still connected.
        putBack();
        XSync (display, False);
        XCloseDisplay (display);
    }

    /** Undoes what was set up: the work area set, the mode made current (and made). */
    void putBack()
    {
        const auto root = DefaultRootWindow (display);

        if (workAreaSet)
            XDeleteProperty (display, root, XInternAtom (display, "_NET_WORKAREA", False));

        // A zero modeSet means the monitor already ran at the rate, so no mode was touched.
        if (modeSet == 0)
            return;

        // A zero crtcId means the mode was never made current (for example, the server refused
        // it), so only the mode's creation and attachment are undone.
        if (auto* resources = crtcId != 0 ? XRRGetScreenResources (display, root) : nullptr)
        {
            if (auto* crtc = XRRGetCrtcInfo (display, resources, crtcId))
            {
                // The previous mode is restored only if the CRTC still shows the mode set here, so
                // a mode changed since then by someone else is left alone.
                if (crtc->mode == modeSet)
                    XRRSetCrtcConfig (display, resources, crtcId, CurrentTime, crtc->x, crtc->y, modeBefore,
                                      crtc->rotation, crtc->outputs, crtc->noutput);

                XRRFreeCrtcInfo (crtc);
            }

            XRRFreeScreenResources (resources);
        }

        // The mode is detached only if it was added here, and destroyed only if it was created
        // here; a mode that already existed by name survives.
        if (modeAdded)
            XRRDeleteOutputMode (display, outputId, modeSet);

        if (modeCreated)
            XRRDestroyMode (display, modeSet);
    }

    Display* const display;
    bool workAreaSet = false;
    RRCrtc crtcId = 0;
    RROutput outputId = 0;
    RRMode modeBefore = 0, modeSet = 0;
    bool modeAdded = false, modeCreated = false;
};

namespace
{
// A deleter that calls the matching Xrandr free function, so the unique_ptr aliases below release
// their results on every early return.
template <typename Info, void (*release) (Info*)>
struct Freed
{
    void operator() (Info* info) const { release (info); }
};

using ScreenResources = std::unique_ptr<XRRScreenResources, Freed<XRRScreenResources, XRRFreeScreenResources>>;
using OutputInfo = std::unique_ptr<XRROutputInfo, Freed<XRROutputInfo, XRRFreeOutputInfo>>;
using CrtcInfo = std::unique_ptr<XRRCrtcInfo, Freed<XRRCrtcInfo, XRRFreeCrtcInfo>>;

/** The refresh rate a mode's timings give, as the framework computes it; zero
    without timings. */
double refreshOf (const XRRModeInfo& mode)
{
    // A mode with no dot clock or totals, as Xvfb gives, has no rate; setUp treats zero as a
    // virtual display's mode.
    if (mode.dotClock == 0 || mode.hTotal == 0 || mode.vTotal == 0)
        return 0.0;

    return (double) mode.dotClock / ((double) mode.hTotal * (double) mode.vTotal);
}

template <typename Predicate>
const XRRModeInfo* findMode (const XRRScreenResources& resources, Predicate&& predicate)
{
    const XRRModeInfo* const end = resources.modes + resources.nmode;
    // A linear search over the screen's modes; it returns null when none matches.
    const auto* found = std::find_if (static_cast<const XRRModeInfo*> (resources.modes), end, predicate);
    return found != end ? found : nullptr;
}

/** A mode of the given size at `hz` with a flat panel's reduced blanking: 160
    pixels per line, and at least 460 us per frame in whole lines. The pixel clock
    is the exact product, so the rate comes out as `hz` exactly. */
XRRModeInfo desktopMode (unsigned int width, unsigned int height, int hz, std::string& name)
{
    // For hz 60 and height 1080: share 0.0276, 1080 × 0.0276 / 0.9724 = 30.65, so 31 blank lines.
    // vTotal is 1111 and hTotal 2080 for a width of 1920, giving a dot clock of 2080 × 1111 × 60 =
    // 138,652,800 and exactly 60 Hz.
    const double blankShare = 460e-6 * hz;
    const auto blankLines = (unsigned int) std::max (10.0, std::ceil (height * blankShare / (1.0 - blankShare)));
    // The name, such as 1920x1080_60, lets setUp find a mode created earlier; mode.name points
    // into the caller's string, which must outlive the mode's use.
    name = std::to_string (width) + "x" + std::to_string (height) + "_" + std::to_string (hz);

    XRRModeInfo mode {};
    mode.width = width;
    mode.height = height;
    mode.hSyncStart = width + 48;
    mode.hSyncEnd = width + 80;
    mode.hTotal = width + 160;
    mode.vSyncStart = height + 3;
    mode.vSyncEnd = height + 9;
    mode.vTotal = height + blankLines;
    mode.dotClock = (unsigned long) mode.hTotal * mode.vTotal * (unsigned long) hz;
    mode.modeFlags = RR_HSyncPositive | RR_VSyncNegative;
    mode.name = name.data();
    mode.nameLength = (unsigned int) name.size();
    return mode;
}

/** True when the root window carries a work area the framework accepts. */
bool hasWorkArea (Display* display, Window root, Atom workArea)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The request asks for four 32-bit items (x, y, width, height); the returned buffer is freed
    // whether or not it matches.
    const auto status = XGetWindowProperty (display, root, workArea, 0, 4, False, XA_CARDINAL, &type, &format,
                                            &items, &remaining, &data);

    if (data != nullptr)
        XFree (data);

    return status == Success && type == XA_CARDINAL && format == 32 && items == 4;
}

std::string hertz (double hz)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.2f Hz", hz);
    return text;
}
} // namespace

DesktopDisplay::DesktopDisplay (int refreshHz)
    : connection (std::make_unique<Connection>())
{
    // X errors arrive asynchronously, so the count is compared only after XSync has made the
    // server answer every request.
    const auto errorsBefore = x11::errorCount();
    ready = setUp (refreshHz);

    if (connection->display != nullptr)
        XSync (connection->display, False);

    // Server errors turn an apparent success into a failure.
    if (ready && x11::errorCount() != errorsBefore)
    {
        ready = false;
        description = "the X server reported errors while the display was set up";
    }
}

DesktopDisplay::~DesktopDisplay() = default;

bool DesktopDisplay::setUp (int refreshHz)
{
    auto* const display = connection->display;

    if (display == nullptr)
    {
        description = "cannot open the X display";
        return false;
    }

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    // The RandR version must be at least 1.2: 1.1 fails, while 1.2 and 2.0 pass.
    if (! XRRQueryExtension (display, &eventBase, &errorBase) || ! XRRQueryVersion (display, &major, &minor)
        || major < 1 || (major == 1 && minor < 2))
    {
        description = "the X display has no RandR 1.2, through which the framework reads refresh rates";
        return false;
    }

    const auto root = DefaultRootWindow (display);
    const ScreenResources resources (XRRGetScreenResources (display, root));

    if (resources == nullptr)
    {
        description = "the X display lists no screen resources";
        return false;
    }

    // The output the framework takes for the main display: the primary one, else the
    // first that shows something.
    const auto showing = [&] (RROutput id)
    {
        OutputInfo info (id != 0 ? XRRGetOutputInfo (display, resources.get(), id) : nullptr);
        // Yields output info only for a non-zero id whose output drives a CRTC; otherwise it
        // yields an empty pointer.
        return info != nullptr && info->crtc != 0 ? std::move (info) : OutputInfo();
    };

    RROutput outputId = XRRGetOutputPrimary (display, root);
    auto output = showing (outputId);

    // The assignment inside the call keeps outputId naming whichever output was finally chosen.
    for (int i = 0; output == nullptr && i < resources->noutput; ++i)
        output = showing (outputId = resources->outputs[i]);

    const CrtcInfo crtc (output != nullptr ? XRRGetCrtcInfo (display, resources.get(), output->crtc) : nullptr);

    if (crtc == nullptr || crtc->width == 0 || crtc->height == 0)
    {
        description = "the X display has no output showing a picture";
        return false;
    }

    const auto* current = findMode (*resources, [id = crtc->mode] (const XRRModeInfo& mode)
                                    { return mode.id == id; });
    const double currentHz = current != nullptr ? refreshOf (*current) : 0.0;

    if (currentHz > 0.0)
    {
        // Rounding lets a 59.94 Hz monitor count as 60; any other rate is left unchanged and
        // reported as a failure.
        if (std::lround (currentHz) != refreshHz)
        {
            description = "the display's monitor runs at " + hertz (currentHz)
                + "; only a virtual display's mode (one without timings, as Xvfb's) is changed";
            return false;
        }

        description = "the monitor of output " + std::string (output->name) + " already runs at " + hertz (currentHz);
    }
    else
    {
        std::string name;
        auto wanted = desktopMode (crtc->width, crtc->height, refreshHz, name);
        const auto* existing = findMode (*resources, [&name] (const XRRModeInfo& mode)
                                         { return mode.name != nullptr && name == mode.name; });
        // A mode left by name from an earlier run is reused; modeCreated is set only when it is
        // created here, so putBack never destroys a mode it did not create.
        const RRMode modeId = existing != nullptr ? existing->id : XRRCreateMode (display, root, &wanted);
        connection->modeCreated = existing == nullptr;
        connection->outputId = outputId;
        connection->modeSet = modeId;

        // The mode is attached to the output only if missing from its list, and modeAdded is
        // recorded so the detach matches it.
        if (std::find (output->modes, output->modes + output->nmode, modeId) == output->modes + output->nmode)
        {
            XRRAddOutputMode (display, outputId, modeId);
            connection->modeAdded = true;
        }

        if (XRRSetCrtcConfig (display, resources.get(), output->crtc, CurrentTime, crtc->x, crtc->y, modeId,
                              crtc->rotation, crtc->outputs, crtc->noutput)
            != RRSetConfigSuccess)
        {
            description = "the X server refused the mode " + name;
            return false;
        }

        // These are recorded only after the server accepts the change, so putBack reverts only a
        // switch that happened.
        connection->crtcId = output->crtc;
        connection->modeBefore = crtc->mode;

        description = "mode " + name + " (" + hertz (refreshOf (wanted)) + ") on output " + std::string (output->name);
    }

    const auto workArea = XInternAtom (display, "_NET_WORKAREA", False);

    if (hasWorkArea (display, root, workArea))
    {
        description += "; the work area already on the root window";
    }
    else
    {
        const int screen = DefaultScreen (display);
        // Format 32 property data is passed as longs, as Xlib requires; the area spans the default
        // screen's full size.
        long area[4] = { 0, 0, DisplayWidth (display, screen), DisplayHeight (display, screen) };
        XChangeProperty (display, root, workArea, XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<unsigned char*> (area), 4);
        connection->workAreaSet = true;
        description += "; a work area covering the screen";
    }

    return true;
}
} // namespace vantrel::bench
