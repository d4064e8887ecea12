/*
 * Deletes the owned children one at a time from the end, and hands painting and file drops to
 * whichever handlers are set; drags are declined when no drop handler exists.
 */
#include "ComponentWithOwnedArrayComponents.h"

ComponentWithOwnedArrayComponents::~ComponentWithOwnedArrayComponents()
{
    while (! children.isEmpty())
        children.removeLast (1, true);
}

void ComponentWithOwnedArrayComponents::paint (juce::Graphics& g)
{
    if (onPaint)
        onPaint (g);
}

bool ComponentWithOwnedArrayComponents::isInterestedInFileDrag (const juce::StringArray&)
{
    return onFilesDropped != nullptr;
}

void ComponentWithOwnedArrayComponents::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (onFilesDropped)
        onFilesDropped (files, x, y);
}
