#pragma once

#include "KitInfo.h"
#include "KitPieceInfo.h"
#include "KitStream.h"

#include <juce_graphics/juce_graphics.h>

/** The ".drm" kit file: its layout, walks over the records of an inflated body, the
    library scan and the factory kit's installation. Nothing here builds drums. */
namespace KitFile
{
/** The first int of every kit body. */
constexpr int magic = -200;
/** A record's first int when it holds several articulations. */
constexpr int multiArticulationMarker = -100;

/** Kit files beyond this size are not read: zlib never makes a body of the largest
    allowed size much larger. */
constexpr juce::int64 maxFileBytes = (juce::int64) KitStream::maxKitBodyBytes + (1 << 20);

/** The factory kit's file name, in the resources and in "Drumkits/". */
constexpr const char* factoryKitFileName = "70s Kit.drm";

/** Reads the body's header (magic, kit name, second header string); false, with the
    strings unread, when the magic is wrong. [any] */
bool readHeader (juce::InputStream& in, juce::String* kitName = nullptr);

/** One record frame as the piece readers see it: where it lies, and its first
    articulation's name, kit name and note (readable is false for skipped records). */
struct RecordFrame
{
    int size = 0;
    juce::int64 contentStart = 0;
    bool readable = false;
    juce::String name, kitName;
    int note = 0;
};

/** Walks the record frames of a kit body whose header was read; visit returns false to
    stop. Frames never move backwards and the walk ends with the data. [any] */
template <typename Visit>
void forEachRecord (juce::MemoryInputStream& in, Visit&& visit)
{
    const int recordCount = KitStream::readInt (in);
    for (int r = 0; r < recordCount && KitStream::remaining (in) > 0; ++r)
    {
        RecordFrame frame;
        frame.size = KitStream::readInt (in);
        frame.contentStart = in.getPosition();
        const int first = KitStream::readInt (in);

        int imageSize = first;
        if (first == multiArticulationMarker)
        {
            KitStream::readInt (in); // articulation count
            KitStream::readInt (in); // first block's size
            imageSize = KitStream::readInt (in);
        }

        frame.readable = first >= 0 || first == multiArticulationMarker;
        if (frame.readable)
        {
            KitStream::skip (in, imageSize);
            frame.name = KitStream::readString (in);
            frame.kitName = KitStream::readString (in);
            frame.note = KitStream::readInt (in);
        }

        if (! visit (frame))
            return;
        in.setPosition (frame.contentStart + juce::jmax (0, frame.size));
    }
}

/** The header of one articulation of a sound record; the stream then stands at its sample count. */
struct ArticulationHead
{
    juce::Image picture;
    juce::String name, kitName;
    int note = 0;
};

/** Walks the articulations of one sound record (single or multi layout). visit gets the
    articulation's index, its head and the stream, and returns false to stop. Only the
    first articulation's picture is decoded (the drum's), within pixelBudget. [any] */
template <typename Visit>
void forEachArticulation (juce::MemoryInputStream& in, juce::int64& pixelBudget, Visit&& visit)
{
    const int first = KitStream::readInt (in);
    const bool multi = first == multiArticulationMarker;
    if (first < 0 && ! multi)
        return;

    const int articulationCount = multi ? KitStream::readInt (in) : 1;
    juce::int64 nextBlock = in.getPosition();

    for (int i = 0; i < articulationCount; ++i)
    {
        int imageSize = first;
        if (multi)
        {
            in.setPosition (nextBlock);
            const bool exhausted = KitStream::remaining (in) <= 0;
            const int blockSize = KitStream::readInt (in);
            nextBlock = in.getPosition() + juce::jmax (0, blockSize);
            imageSize = KitStream::readInt (in);
            if (exhausted && i > 0)
                return; // nothing left: every further block would repeat the empty one
        }

        ArticulationHead head;
        if (imageSize > 0)
        {
            // Decoded where it lies in the record.
            const auto size = (size_t) juce::jmin ((juce::int64) imageSize, KitStream::remaining (in));
            if (i == 0)
                head.picture = KitStream::decodeImage (static_cast<const char*> (in.getData()) + in.getPosition(),
                                                       size, &pixelBudget);
            KitStream::skip (in, (juce::int64) size);
        }
        head.name = KitStream::readString (in);
        head.kitName = KitStream::readString (in);
        head.note = KitStream::readInt (in);
        KitStream::readString (in);

        if (! visit (i, head, in))
            return;
    }
}

/** The drums a kit body offers, in file order, each with kitFile as its source; empty
    for a body that is no kit. [any] */
juce::Array<KitPieceInfo> listPieces (const juce::MemoryBlock& body, const juce::File& kitFile);

/** The kits in folder: every "*.drm" file (extension matched exactly) whose first bytes
    are a kit header, sorted by path. Reads only the headers, only of regular files. [any] */
juce::Array<KitInfo> scanLibrary (const juce::File& folder);

/** Writes the factory kit from the resources to target through a temporary file beside
    it; false, with nothing left behind, when that fails. [message] */
bool installFactoryKit (const juce::File& target);

/** True for the temporary files written beside kits: ours (".<name>-<n>.tmp") and those an
    earlier build left from an interrupted first start ("70s Kit_temp<hex>.drm"). [any] */
bool isTemporaryFile (const juce::String& fileName);

/** Removes temporary kit files in folder that nobody has written to for ten minutes. [message] */
void removeStaleTemporaryFiles (const juce::File& folder);
} // namespace KitFile
