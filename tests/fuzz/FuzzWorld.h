// The world a fuzz target runs in, made once per process: a throwaway home folder with
// two small real kits, and the framework, set up so that it also tears down cleanly when
// libFuzzer exits. The seed tool builds its corpora in the same world.
#pragma once

#include "../engine/KitFileBuilder.h"
#include "engine/UserFolders.h"

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

// libFuzzer's entry point, defined by each fuzz target.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

struct FuzzHome
{
    FuzzHome()
    {
        char pattern[] = "/tmp/vantrel-fuzz-XXXXXX";
        if (mkdtemp (pattern) == nullptr)
            std::abort();
        root = juce::File (pattern);
        root.getChildFile ("home").createDirectory();
        root.getChildFile ("tmp").createDirectory();
        setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        setenv ("TMPDIR", root.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
    }
    ~FuzzHome() { root.deleteRecursively(); }

    juce::File root;
};

/** Makes the framework's list of objects deleted at shutdown exist now. The initialiser
    empties that list when it is destroyed; a list first made later (by a drum's picture
    job, say) is a static that exit destroys before the world, and emptying it then frees
    its storage a second time. Put one before the initialiser. */
struct ShutdownListFirst
{
    ShutdownListFirst()
    {
        struct Probe : juce::DeletedAtShutdown {};
        delete new Probe();
    }
};

namespace FuzzKits
{
using namespace vantrel::test;

/** A small PNG of every colour type and depth the reader knows, its rows filtered with
    each of the five filters in turn. */
inline juce::MemoryBlock png (int width, int height, int colourType, int depth)
{
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const int rowBytes = (width * channels * depth + 7) / 8;
    juce::MemoryOutputStream rows;
    for (int y = 0; y < height; ++y)
    {
        rows.writeByte ((char) (y % 5));
        for (int i = 0; i < rowBytes; ++i)
            rows.writeByte ((char) ((i * 37 + y * 11) & 0xff));
    }

    juce::MemoryOutputStream palette, alpha;
    if (colourType == 3)
    {
        for (int i = 0; i < (1 << depth); ++i)
        {
            palette.writeByte ((char) (i * 40));
            palette.writeByte ((char) (255 - i * 20));
            palette.writeByte ((char) (i * 7));
            alpha.writeByte ((char) (255 - i));
        }
    }
    return KitFileBuilder::handMadePng (width, height, depth, colourType, rows.getMemoryBlock(),
                                        palette.getMemoryBlock(), alpha.getMemoryBlock(), 9);
}

/** A drum of `count` short samples whose values follow the sample and channel. */
inline TestArticulation drum (const juce::String& name, int note, int count, const juce::String& kitName)
{
    auto a = KitFileBuilder::articulation (name, note, count, 24);
    a.kitName = kitName;
    for (size_t k = 0; k < a.samples.size(); ++k)
    {
        const int level = 900 * ((int) k + 1);
        a.samples[k].value = [level] (int c, int i) { return level * (c + 1) - i * 50; };
    }
    return a;
}

/** "Synthetic", the factory kit of the fuzz world: a kick with a picture, a snare, and a
    hi-hat of three articulations. */
inline juce::MemoryBlock factoryBody()
{
    auto kick = drum ("Kick", 35, 9, "Synthetic");
    kick.image = png (6, 5, 6, 8);
    TestRecord hihat { { drum ("Hihat", 46, 6, "Synthetic"), drum ("Hihat Closed", 42, 6, "Synthetic"),
                         drum ("Hihat Pedal", 44, 6, "Synthetic") } };
    return KitFileBuilder::body ("Synthetic", { TestRecord { { kick } }, TestRecord { { drum ("Snare", 38, 9, "Synthetic") } },
                                                hihat });
}

/** "Other Kit", a second kit of the library: a kick, a clap and a snare. */
inline juce::MemoryBlock otherBody()
{
    auto clap = drum ("Clap", 39, 6, "Other Kit");
    clap.image = png (4, 4, 3, 2);
    return KitFileBuilder::body ("Other Kit", { TestRecord { { drum ("Kick", 35, 9, "Other Kit") } }, TestRecord { { clap } },
                                                TestRecord { { drum ("Snare", 38, 9, "Other Kit") } } });
}

/** Writes both kits into the library ("70s Kit.drm" and "Other.drm"). */
inline void install()
{
    const juce::File kits (getDrumkitsFolder());
    KitFileBuilder::write (kits.getChildFile ("70s Kit.drm"), factoryBody());
    KitFileBuilder::write (kits.getChildFile ("Other.drm"), otherBody());
}
} // namespace FuzzKits
