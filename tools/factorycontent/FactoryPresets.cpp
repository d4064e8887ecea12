/*
 * Renders the factory presets by running the real processor on the factory kit and saving its host
 * state. makePresets points HOME at an empty temporary folder. For each recipe it then builds a
 * fresh processor, waits for the kit, applies the recipe to every drum and stores the
 * getStateInformation bytes under the preset name. Recipes classify each drum with partOf and set
 * channel-strip parameters through set. room, bigHall and tape all begin with dry and add their
 * own settings on top.
 */
#include "FactoryPresets.h"

#include "engine/PluginProcessor.h"
#include "tests/support/SamplerTestAccess.h"

#include <cstdlib>
#include <functional>

namespace factorycontent
{
namespace
{
/** Points HOME at a new empty folder while alive, then puts it back and deletes the folder. */
struct ScopedTemporaryHome
{
    // The old HOME is saved so the destructor can restore it; an unset HOME leaves previous empty.
    ScopedTemporaryHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        // Picks a name not yet present in the temp folder, so leftovers from an earlier run are
        // never reused.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("vantrel-factory-home", {}, false);
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedTemporaryHome()
    {
        // An empty previous value unsets HOME, so a HOME that was unset or empty before ends up
        // unset.
        if (previous.isNotEmpty())
            ::setenv ("HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");
        // Deleted after HOME is restored, taking with it anything the processor wrote there.
        folder.deleteRecursively();
    }
    juce::String previous;
    juce::File folder;
};

enum class Part { kick, snare, toms, hats, cymbals, master };

// Checks the name first, so the master strip is never taken for a drum whatever its note. Any note
// not listed here, such as 49 or 51, counts as a cymbal.
Part partOf (const DrumBrain& drum)
{
    if (drum.name == "Master")
        return Part::master;
    switch (drum.note)
    {
        case 35: return Part::kick;
        case 38: return Part::snare;
        case 43: case 45: return Part::toms;
        case 42: case 44: case 46: return Part::hats;
        default: return Part::cymbals;
    }
}

// Sets each named property with no undo manager. ValueTree is a shared handle, so the change lands
// in the processor's own parameter tree.
void set (juce::ValueTree tree, std::initializer_list<std::pair<const char*, juce::var>> values)
{
    for (const auto& [name, value] : values)
        tree.setProperty (name, value, nullptr);
}

/** The tight, close-miked sound every preset starts from: kick and snare compressed, the
    kick's box tone taken out. */
void dry (DrumBrain& drum)
{
    auto& strip = drum.channelStrip;
    // Only kick and snare change here. Every other part keeps the processor's defaults, so the Dry
    // preset is the default sound with these two strips set.
    switch (partOf (drum))
    {
        case Part::kick:
            set (strip.compProcessor.tree, { { "threshold", -20.0 }, { "ratio", 4.0 }, { "attack", 15.0 },
                                             { "release", 120.0 }, { "knee", 6.0 }, { "makeup", 4.0 } });
            strip.compProcessor.power = true;
            // The kick uses EQ bands 1, 3 and 5: a lift of 3 at frequency 60, a cut of 4 at 400
            // with q 1.2, and a lift of 2 at 5000.
            set (strip.eqProcessor.tree.getChildWithName ("BandData1"), { { "frequency", 60.0 }, { "gain", 3.0 } });
            set (strip.eqProcessor.tree.getChildWithName ("BandData3"),
                 { { "frequency", 400.0 }, { "q", 1.2 }, { "gain", -4.0 } });
            set (strip.eqProcessor.tree.getChildWithName ("BandData5"), { { "frequency", 5000.0 }, { "gain", 2.0 } });
            strip.eqProcessor.power = true;
            break;
        case Part::snare:
            set (strip.compProcessor.tree, { { "threshold", -22.0 }, { "ratio", 3.0 }, { "attack", 8.0 },
                                             { "release", 150.0 }, { "knee", 6.0 }, { "makeup", 3.0 } });
            strip.compProcessor.power = true;
            break;
        case Part::toms:
        case Part::hats:
        case Part::cymbals:
        case Part::master:
            break;
    }
}

/** Reverb of one mode on every drum, the mix per part (bass-heavy drums get less). */
void reverb (DrumBrain& drum, int mode, double decay, double size, double predelay, double damp,
             const std::map<Part, double>& mix)
{
    const auto part = partOf (drum);
    // The master strip gets no reverb, and neither does any part missing from mix.
    if (part == Part::master || mix.count (part) == 0)
        return;
    auto& verb = drum.channelStrip.verbProcessor;
    // The kick's high-pass sits at 250 instead of 150. The mix comes from the per-part table, so
    // in Room the kick gets 10 and the snare 25.
    set (verb.tree, { { "mode", mode }, { "decay", decay }, { "size", size }, { "predelay", predelay },
                      { "damp", damp }, { "hp", part == Part::kick ? 250.0 : 150.0 }, { "lp", 9000.0 },
                      { "width", 80.0 }, { "mix", mix.at (part) } });
    verb.power = true;
}

void room (DrumBrain& drum)
{
    dry (drum);
    // Mode 8 with size 0 and the shortest decay and predelay; snare and toms get the most reverb.
    reverb (drum, 8, 45.0, 0.0, 8.0, 40.0,
            { { Part::kick, 10.0 }, { Part::snare, 25.0 }, { Part::toms, 22.0 }, { Part::hats, 10.0 },
              { Part::cymbals, 12.0 } });
}

void bigHall (DrumBrain& drum)
{
    dry (drum);
    // Mode 6 with longer decay and predelay than Room, and every part's mix raised, the snare's
    // from 25 to 35.
    reverb (drum, 6, 80.0, 50.0, 30.0, 30.0,
            { { Part::kick, 15.0 }, { Part::snare, 35.0 }, { Part::toms, 32.0 }, { Part::hats, 14.0 },
              { Part::cymbals, 20.0 } });
}

/** Dry, through a tape machine at 15 ips on the master, with a gentle limiter after it. */
void tape (DrumBrain& drum)
{
    dry (drum);
    auto& dyn = drum.channelStrip.dynProcessor;
    // The master gets tape plus limiter. Kick and snare get tape alone at lower gain. Toms, hats
    // and cymbals stay as dry left them.
    switch (partOf (drum))
    {
        case Part::master:
            set (dyn.tree, { { "powerTape", true }, { "gain", 8.0 }, { "bias", 55.0 }, { "ips", 2 }, { "trim", -4.0 },
                             { "powerLimiter", true }, { "input", 2.0 }, { "ceiling", -1.0 }, { "release", 120.0 } });
            dyn.power = true;
            break;
        case Part::kick:
        case Part::snare:
            set (dyn.tree, { { "powerTape", true }, { "gain", 5.0 }, { "bias", 50.0 }, { "ips", 1 }, { "trim", -2.0 } });
            dyn.power = true;
            break;
        case Part::toms:
        case Part::hats:
        case Part::cymbals:
            break;
    }
}
} // namespace

bool makePresets (std::map<juce::String, juce::MemoryBlock>& presets, juce::String& error)
{
    // The recipes are rendered in this order; the map they go into sorts by name anyway.
    const std::pair<const char*, std::function<void (DrumBrain&)>> recipes[] = {
        { "Dry", dry }, { "Room", room }, { "Big Hall", bigHall }, { "Tape", tape }
    };

    // Must outlive every processor below, so none of them ever sees the real HOME.
    ScopedTemporaryHome home;
    for (const auto& [name, recipe] : recipes)
    {
        // A fresh processor for each: every preset starts from the defaults.
        GorsettAudioProcessor processor;
        // Waits for pending loads before checking the kit, so both the check and the saved state
        // see the loaded kit.
        processor.sampler.waitForPendingLoads (60000);
        // Fails unless the expected factory kit is current with at least two drums, so a kit that
        // did not load gives an error instead of an empty preset.
        if (processor.sampler.currentKitName != "70s Kit" || SamplerTestAccess (processor.sampler).drums.size() < 2)
        {
            error = "the factory kit did not load";
            return false;
        }
        // Each recipe is handed every drum, the master strip included, and partOf decides what
        // applies.
        for (auto* drum : SamplerTestAccess (processor.sampler).drums)
            recipe (*drum);
        // Set before saving so the name is stored in the state.
        processor.presetName = name;

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        // A repeated name would replace the earlier state; the four recipe names differ.
        presets[name] = state;
    }
    return true;
}
} // namespace factorycontent
