// Compiles the native theme as one unit.
#include "include_NativeGUI.h"

#include "NativeGUI/FontData.cpp"
#include "NativeGUI/NativeTheme.cpp"
