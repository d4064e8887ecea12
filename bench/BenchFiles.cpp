// What hostile files in the user's folders cost the window: opening it on a stored size
// far out of range, the preset menu over linked folders, previewing and dragging out
// floods of note-ons, and the message thread while a large kit is installed.
#include "BenchRegistry.h"
#include "editor/ComponentWithOwnedArrayComponents.h"
#include "editor/DialogInComponent.h"
#include "editor/KitInstaller.h"
#include "editor/PluginEditor.h"
#include "editor/PresetLoader.h"
#include "engine/PluginProcessor.h"
#include "tests/support/MidiBytes.h"

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace juce
{
// The framework's own single-message dispatcher (modal loops are off).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** Runs the message loop for about this long. */
void pumpFor (int milliseconds)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < until);
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** A kit file's first bytes (a zlib stream starting with the kit magic) followed by zeros
    up to `bytes`, without using the disk for the zeros. */
bool writeSparseKit (const juce::File& file, juce::int64 bytes)
{
    juce::MemoryOutputStream body;
    {
        juce::GZIPCompressorOutputStream zip (body, 6);
        zip.writeInt (-200);
        zip.writeString ("Large");
        zip.writeString ("");
    }
    file.deleteFile();
    if (! file.replaceWithData (body.getData(), body.getDataSize()))
        return false;
    return ::truncate (file.getFullPathName().toRawUTF8(), (off_t) bytes) == 0;
}

/** The editor's install dialog content, or null. */
ComponentWithOwnedArrayComponents* installContent (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* dialog = dynamic_cast<InComponentDialog*> (child))
            return dynamic_cast<ComponentWithOwnedArrayComponents*> (dialog->getContentComponent());
    return nullptr;
}

/** True while the install dialog is open with an install running. */
bool installRunning (juce::Component& editor)
{
    if (auto* content = installContent (editor))
        for (auto* child : content->children)
            if (auto* status = dynamic_cast<KitInstallStatus*> (child))
                return status->isBusy();
    return false;
}

/** The process's resident memory now, in MiB. */
double residentMiB()
{
    const auto text = juce::File ("/proc/self/statm").loadFileAsString();
    return juce::StringArray::fromTokens (text, " ", "")[1].getDoubleValue() * (double) ::sysconf (_SC_PAGESIZE)
        / (1024.0 * 1024.0);
}
} // namespace

VANTREL_BENCH ("files-editor")
{
    auto processor = std::make_unique<GorsettAudioProcessor>();
    for (auto stored : { "820", "2147483647", "100000000", "-5", "NaN", "abc" })
    {
        GorsettAudioProcessorEditor::getSettingsFile().replaceWithText (
            juce::String ("<Settings w=\"") + stored + "\" h=\"" + stored + "\" fx=\"1\"/>");
        const double before = residentMiB();
        const double t0 = nowMs();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        const double openMs = nowMs() - t0;
        std::printf ("editor open, stored size %s: %.0f ms at %d x %d, %.0f MiB more resident\n", stored, openMs,
                     editor->getWidth(), editor->getHeight(), residentMiB() - before);
        editor.reset();
    }
}

VANTREL_BENCH ("files-presets")
{
    // Two links in "User Presets" back to the folder itself.
    const juce::File user (getUserPresetFolder());
    for (auto name : { "A", "B", "C" })
        user.getChildFile (juce::String (name) + ".preset").replaceWithText ("x");
    for (auto name : { "loop1", "loop2" })
        ::symlink (user.getFullPathName().toRawUTF8(), user.getChildFile (name).getFullPathName().toRawUTF8());

    PresetLoader loader;
    const double t0 = nowMs();
    loader.createPresetMenu();
    std::printf ("preset menu, two links back to \"User Presets\": %.1f ms, %d presets listed\n", nowMs() - t0,
                 loader.presetFiles.size());
    user.deleteRecursively (false);
}

VANTREL_BENCH ("files-preview")
{
    auto processor = std::make_unique<GorsettAudioProcessor>();
    std::unique_ptr<GorsettAudioProcessorEditor> editor (
        dynamic_cast<GorsettAudioProcessorEditor*> (processor->createEditor()));
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    for (size_t kib : { (size_t) 512, (size_t) 4096 })
    {
        const auto file = folder.getChildFile ("flood-" + juce::String ((int) kib) + ".mid");
        const auto bytes = vantrel::test::midiFileBytes ({ vantrel::test::noteOnFloodTrack (kib * 1024 - 22, true) });
        file.replaceWithData (bytes.getData(), bytes.getSize());

        double t0 = nowMs();
        processor->playMidiFile (file);
        const double preview = nowMs() - t0;
        t0 = nowMs();
        const auto dragged = editor->exportForDrag (file);
        const double drag = nowMs() - t0;
        std::printf ("note-on flood of %d KiB: preview %.0f ms (%s), drag-out %.0f ms (%s)\n", (int) kib, preview,
                     processor->playerRunning ? "playing" : "refused", drag,
                     dragged == juce::File() ? "refused" : "written");
        file.deleteFile();
    }
    editor.reset();
}

VANTREL_BENCH ("files-install")
{
    auto processor = std::make_unique<GorsettAudioProcessor>();
    std::unique_ptr<GorsettAudioProcessorEditor> editor (
        dynamic_cast<GorsettAudioProcessorEditor*> (processor->createEditor()));
    const auto downloads = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("downloads");
    downloads.createDirectory();

    for (juce::int64 mib : { (juce::int64) 200, (juce::int64) 3072 })
    {
        const auto kit = downloads.getChildFile ("Large " + juce::String (mib) + ".drm");
        if (! writeSparseKit (kit, mib * 1024 * 1024))
            continue;

        editor->showInstallDialog();
        auto* content = installContent (*editor);
        if (content == nullptr)
            continue;

        // The drop itself, then every turn of the message loop until the dialog is gone.
        double t0 = nowMs();
        content->filesDropped ({ kit.getFullPathName() }, 0, 0);
        double longest = nowMs() - t0;
        const double until = nowMs() + 120000.0;
        while (installRunning (*editor) && nowMs() < until)
        {
            t0 = nowMs();
            pumpFor (2);
            longest = juce::jmax (longest, nowMs() - t0 - 2.0);
        }
        pumpFor (20); // the dialog closes after a whole install
        const auto installed = juce::File (getDrumkitsFolder()).getChildFile (kit.getFileName());
        std::printf ("kit install of %d MiB: longest message-thread stall %.0f ms (%s)\n", (int) mib, longest,
                     installed.existsAsFile() ? "installed" : "refused");
        installed.deleteFile();
        kit.deleteFile();
        // A refused kit leaves the dialog open.
        if (auto* open = installContent (*editor))
            if (auto* dialog = open->findParentComponentOfClass<juce::DialogWindow>())
                dialog->closeButtonPressed();
        pumpFor (20);
    }
    editor.reset();
}
