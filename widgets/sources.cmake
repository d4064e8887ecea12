# The widget library; the theme compiles through include_NativeGUI.cpp.
set (VANTREL_WIDGETS_SOURCES)
