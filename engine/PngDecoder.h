#pragma once

#include <juce_graphics/juce_graphics.h>

/** A small, strict PNG reader of our own: kit pictures come from files anyone can
    write, and the system's PNG library must never see a damaged one. Non-interlaced
    images of every colour type and bit depth are read; anything else gives no image. [any] */
namespace PngDecoder
{
/** The largest width or height decoded. */
constexpr int maxSide = 4096;

/** Decodes the PNG in data; damaged, interlaced, oversized or non-PNG data gives no
    image. With a pixel budget, a picture with more pixels than are left gives no image
    (checked before anything is inflated), and a decoded one takes its pixels from it.
    [any] */
juce::Image decode (const juce::uint8* data, size_t size, juce::int64* pixelBudget = nullptr);
} // namespace PngDecoder
