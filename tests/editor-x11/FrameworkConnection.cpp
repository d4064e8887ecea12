// The framework's own X display connection. Its X11 declarations bring Xlib's macros
// (None, Bool, Status...), which clash with other headers: this file includes nothing else.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::x11test
{
void readFrameworkEventsIntoXlibsQueue()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xSync (display, False);
}
} // namespace vantrel::x11test
