// A left and a right processor of the same kind.
#pragma once

#include <juce_core/juce_core.h>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/** Two processors built as T(type 0, 20000 Hz, q 0.7, gain 0): the first filters the left channel,
    the last the right. Users reach them through `processors`. */
template <typename T>
class StereoProcessor
{
public:
    /** [message or loader] allocates. */
    StereoProcessor()
    {
        processors.add (new T (0, 20000.0f, 0.7f, 0.0f));
        processors.add (new T (0, 20000.0f, 0.7f, 0.0f));
    }

    juce::OwnedArray<T> processors;

    JUCE_DECLARE_NON_COPYABLE (StereoProcessor)
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
