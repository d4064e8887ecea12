// The native theme and the interface typeface.
#pragma once

#include "NativeGUI/FontData.h"
#include "NativeGUI/NativeTheme.h"
