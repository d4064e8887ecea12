// vantrel_make_factory_kit: writes the factory kit "70s Kit.drm".
//
//   vantrel_make_factory_kit [--soundfont <Red_Zeppelin_4_LV2.sf2>] [--pictures <folder>] <output .drm>
//
// The same SoundFont always gives the same bytes. --pictures also writes the drum pictures
// as PNG files into a folder, for looking at them.

#include "DrumPictures.h"
#include "FactoryKitBuilder.h"
#include "PngEncoder.h"

#include <cstdio>

namespace
{
// Exit code 2 marks a command-line error, kept apart from the 1 that main returns when building or
// writing fails.
int usage()
{
    std::fprintf (stderr, "usage: vantrel_make_factory_kit [--soundfont <file.sf2>] [--pictures <folder>] <output.drm>\n");
    return 2;
}

// Writes one 100-pixel PNG per drum plus sheet.png into the folder, creating the folder first.
// Returns false at the first file that cannot be written, leaving any files already written.
bool writePictures (const juce::File& folder)
{
    using Kind = kittool::DrumPictures::Kind;
    const std::pair<Kind, const char*> pictures[] = { { Kind::kick, "Kick" }, { Kind::snare, "Snare" },
                                                      { Kind::hiHat, "Hihat" }, { Kind::crash, "Crash" },
                                                      { Kind::ride, "Ride" }, { Kind::rackTom, "Tom 1" },
                                                      { Kind::floorTom, "Tom 2" } };
    if (! folder.createDirectory())
        return false;

    // Also one sheet with every picture on the pads' dark ground, at full size and shrunk
    // into a 64-pixel pad as the drum view shows them.
    juce::Image sheet (juce::Image::ARGB, 7 * 110, 190, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xFF0E0E0E));

    // Each drum gets a 110-pixel column: the full picture at (x + 5, 5), and below it the shrunk
    // copy centred in a 64-pixel box at x + 23, which leaves 23 pixels on either side (23 + 64 +
    // 23 = 110).
    int x = 0;
    for (auto& [kind, name] : pictures)
    {
        const auto image = kittool::DrumPictures::draw (kind, 100);
        const auto png = kittool::PngEncoder::encode (image);
        if (! folder.getChildFile (juce::String (name) + ".png").replaceWithData (png.getData(), png.getSize()))
            return false;
        g.drawImageAt (image, x + 5, 5);
        // onlyReduceInSize lets the 100-pixel picture shrink into the 64-pixel box but never
        // enlarges a smaller one.
        g.drawImageWithin (image, x + 23, 115, 64, 64, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        x += 110;
    }
    const auto png = kittool::PngEncoder::encode (sheet);
    return folder.getChildFile ("sheet.png").replaceWithData (png.getData(), png.getSize());
}
} // namespace

int main (int argc, char* argv[])
{
    juce::File soundFont = kittool::FactoryKitBuilder::defaultSoundFont();
    juce::File output, pictures;

    // Any argument starting with "-" that is not a flag with a value, and any second positional
    // path, ends in the usage error.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // A flag takes the next argument as its path, resolved against the working directory; a
        // flag given last has no value and falls through to the usage error.
        if ((arg == "--soundfont" || arg == "--pictures") && i + 1 < argc)
        {
            const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[++i]));
            (arg == "--soundfont" ? soundFont : pictures) = path;
        }
        else if (arg.startsWith ("-") || output != juce::File())
            return usage();
        else
            output = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
    }
    // The output path is the one required argument.
    if (output == juce::File())
        return usage();

    const auto start = juce::Time::getMillisecondCounterHiRes();

    juce::MemoryBlock kit;
    juce::String error;
    juce::StringArray report;
    // The kit is built in memory first, so a failed build leaves no output file.
    if (! kittool::FactoryKitBuilder::build (soundFont, kit, error, &report))
    {
        std::fprintf (stderr, "vantrel_make_factory_kit: %s\n", error.toRawUTF8());
        return 1;
    }
    if (! output.replaceWithData (kit.getData(), kit.getSize()))
    {
        std::fprintf (stderr, "vantrel_make_factory_kit: cannot write %s\n", output.getFullPathName().toRawUTF8());
        return 1;
    }
    // Pictures are written only after the kit file, so a failure here leaves the kit in place but
    // still makes the exit code 1.
    if (pictures != juce::File() && ! writePictures (pictures))
    {
        std::fprintf (stderr, "vantrel_make_factory_kit: cannot write pictures to %s\n", pictures.getFullPathName().toRawUTF8());
        return 1;
    }

    // The builder's report is printed only on success, followed by the time since start, which
    // covers building and every write.
    for (auto& line : report)
        std::printf ("%s\n", line.toRawUTF8());
    std::printf ("wrote %s in %.1f s\n", output.getFullPathName().toRawUTF8(),
                 (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
    return 0;
}
