// The interface typeface, embedded as a complete TrueType file.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace fontData
{
/** Montserrat Medium ("MontserratMedium.ttf"), the editor's default face. */
extern const char* const MontserratMedium_ttf;
/** Its real size in bytes. */
extern const int MontserratMedium_ttfSize;

/** Creates the typeface from the whole embedded file; null if it cannot be read. [message] */
juce::Typeface::Ptr createMontserratMedium();
} // namespace fontData
