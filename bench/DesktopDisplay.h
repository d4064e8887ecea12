// Makes a virtual X display (Xvfb) look to the framework like a desktop's: a window
// manager's work area on the root window and a monitor mode with real timings. Xvfb
// starts with neither, so the framework finds no refresh rate and runs each window's
// repaint clock at a fallback 100 Hz, where a desktop gives it the monitor's rate.
#pragma once

#include <memory>
#include <string>

namespace vantrel::bench
{
class DesktopDisplay
{
public:
    /** On the display $DISPLAY names, through a connection of its own: when the
        screen's main output has a mode without timings (a virtual display), gives it
        a mode of the same size refreshing at `refreshHz` and makes that current; when
        the root window has no work area, sets one covering the screen, as a window
        manager does. A display whose monitor has timings is left alone: fine when
        they give `refreshHz`, a failure otherwise (a real monitor's mode is never
        changed). Construct it before the framework opens the display: the framework
        reads both once, when it first lists the displays. [message] */
    explicit DesktopDisplay (int refreshHz);

    /** Puts the display back as it was: the mode before, no work area where there was
        none. (The connection stays open until here: an X server that loses its last
        client resets, which would undo the set-up at once.) [message] */
    ~DesktopDisplay();

    /** True when the display now offers the rate and a work area. [any] */
    bool isReady() const noexcept { return ready; }

    /** What was set up, or why it could not be. [any] */
    const std::string& describe() const noexcept { return description; }

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
    bool ready = false;
    std::string description;

    bool setUp (int refreshHz);
};
} // namespace vantrel::bench
