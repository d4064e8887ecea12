#include "FontData.h"

#include "BinaryData.h"

namespace fontData
{
const char* const MontserratMedium_ttf = BinaryData::MontserratMedium_ttf;
const int MontserratMedium_ttfSize = BinaryData::MontserratMedium_ttfSize;

juce::Typeface::Ptr createMontserratMedium()
{
    // The whole file: its glyph and kerning tables lie well past the first 200 KB.
    return juce::Typeface::createSystemTypefaceFor (MontserratMedium_ttf, (size_t) MontserratMedium_ttfSize);
}
} // namespace fontData
