#include "MixerView.h"

#include "engine/Sampler.h"

MixerView::MixerView (DrumFXControl& fx) : drumFXControl (fx)
{
    startTimerHz (30);
}

MixerView::~MixerView() = default;

void MixerView::setDrumData (juce::ValueTree tree, Sampler* s)
{
    mainTree = tree;
    sampler = s;
    levels.clearQuick();
    levels.insertMultiple (0, 0.0f, mainTree.getNumChildren());
}

float MixerView::getStripLevel (int index) const
{
    return juce::isPositiveAndBelow (index, levels.size()) ? levels.getUnchecked (index) : 0.0f;
}

void MixerView::readMeters()
{
    if (sampler == nullptr)
        return;

    // Drums are found by position under the list lock; no pointer outlives the walk.
    const juce::ScopedLock sl (sampler->drumListLock);
    for (int i = 0; i < levels.size(); ++i)
        levels.setUnchecked (i, i < sampler->drums.size()
                                    ? sampler->drums.getUnchecked (i)->channelStrip.meterLevel.load()
                                    : 0.0f);
}
