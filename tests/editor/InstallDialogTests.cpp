// The kit install dialog: its layout, drops and the chooser, what is installed and how,
// and the editor closed while it is open.
#include "EditorFixture.h"
#include "editor/DialogInComponent.h"
#include "editor/KitInstaller.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel::test;

namespace
{
/** The parts of the open install dialog. */
struct InstallDialog
{
    // Finds the dialog and its content, then sorts the content's children by type. Any field whose
    // part is not found stays null, so callers check complete() before using them. If the dialog
    // or its content is missing, the search stops early and every later field stays null.
    explicit InstallDialog (GorsettAudioProcessorEditor& editor)
    {
        dialog = findDialogIn (editor);
        if (dialog == nullptr)
            return;
        content = dynamic_cast<ComponentWithOwnedArrayComponents*> (dialog->getContentComponent());
        if (content == nullptr)
            return;
        for (auto* c : content->children)
        {
            // The first label found becomes the drop label. Every later label is assigned to the
            // message label, so the last label in child order wins that field.
            if (auto* label = dynamic_cast<juce::Label*> (c))
                (dropLabel == nullptr ? dropLabel : messageLabel) = label;
            else if (auto* button = dynamic_cast<juce::TextButton*> (c))
                chooseButton = button;
            else if (auto* image = dynamic_cast<juce::ImageComponent*> (c))
                icon = image;
            else if (auto* d = dynamic_cast<DialogDimmer*> (c))
                dimmer = d;
        }
    }

    // status() must also succeed, so a message label that is not a KitInstallStatus makes the
    // dialog count as incomplete.
    bool complete() const
    {
        return dialog && content && dropLabel && messageLabel && status() && chooseButton && icon && dimmer;
    }

    /** Drops paths and waits until the install they started has ended. A dialog that
        installed something has closed by then and must not be looked at again. */
    void drop (const juce::StringArray& paths)
    {
        content->filesDropped (paths, 12, 34);
        // The result of the wait is dropped. A timed-out install leaves the caller to notice
        // through its own checks.
        waitForInstall();
    }

    /** Waits until no install runs: its result reached the dialog, or the dialog is gone. */
    bool waitForInstall (int timeoutMs = 30000)
    {
        // The SafePointer turns null once the message label is deleted with its dialog. The
        // condition tests it first, so status() is never called on a deleted label.
        juce::Component::SafePointer<juce::Label> safe (messageLabel);
        return pumpUntil ([&]
                          { return safe == nullptr || ! status()->isBusy(); },
                          timeoutMs);
    }

    // Null when the message label is null or of another type.
    KitInstallStatus* status() const { return dynamic_cast<KitInstallStatus*> (messageLabel); }

    InComponentDialog* dialog = nullptr;
    ComponentWithOwnedArrayComponents* content = nullptr;
    juce::Label* dropLabel = nullptr;
    juce::Label* messageLabel = nullptr;
    juce::TextButton* chooseButton = nullptr;
    juce::ImageComponent* icon = nullptr;
    DialogDimmer* dimmer = nullptr;
};

// Wraps the path the fixture reports for the library folder.
juce::File drumkits() { return juce::File (getDrumkitsFolder()); }

/** A folder outside the library that kits are dropped from. */
juce::File downloads()
{
    // Created if absent, so tests can write into it on a fresh home folder.
    auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
    folder.createDirectory();
    return folder;
}

/** A kit file named fileName holding one drum; frames of noise make it large. */
juce::File makeKit (const juce::File& folder, const juce::String& fileName, const juce::String& kitName,
                    int frames = 256, int magic = -200)
{
    // One articulation with the given number of frames. Its kit name is set, then its sample
    // values are replaced by the noise below.
    auto drum = KitFileBuilder::articulation ("Clap", 39, 1, frames);
    drum.kitName = kitName;
    // A deterministic value per channel and frame. The hash is shifted right by 17, giving 0 to
    // 32767, then lowered by 16384, so every sample lies in -16384..16383.
    drum.samples[0].value = [] (int c, int i)
    { return (int) (((juce::uint32) i * 2654435761u + (juce::uint32) c * 40503u) >> 17) - 16384; };
    const auto file = folder.getChildFile (fileName);
    // The magic is passed through to the builder. The default of -200 yields a kit the installer
    // accepts, while the tests pass -100 for a file it must refuse.
    KitFileBuilder::write (file, KitFileBuilder::body (kitName, { TestRecord { { drum } } }, magic));
    return file;
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    // Reads the whole file into the block that is returned.
    f.loadFileAsData (b);
    return b;
}

/** Every file name in the library folder, hidden ones included, sorted. */
juce::StringArray libraryFiles()
{
    juce::StringArray names;
    // Non-recursive. Without the ignoreHiddenFiles flag, dot files such as an install's
    // temporaries are listed too.
    for (const auto& f : drumkits().findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    // A case-sensitive sort, so equality checks against a fixed list do not depend on directory
    // order.
    names.sort (false);
    return names;
}

// Reads the main view's kit list, which the tests refresh by calling its timerCallback.
juce::StringArray kitListNames (MainComponent& main)
{
    juce::StringArray names;
    for (const auto& kit : main.drumVelocityControl.kitList.kits)
        names.add (kit.name);
    return names;
}

bool dialogGone (GorsettAudioProcessorEditor& editor)
{
    // Both conditions are needed. A closing dialog can leave the editor while its deletion is
    // still pending, and numAlive() counts it until then.
    return findDialogIn (editor) == nullptr && InComponentDialog::numAlive() == 0;
}

/** Holds the chooser's callback until the test answers. */
struct DeferredChooser
{
    // The last callback the editor handed to the chooser. Each new launch replaces it.
    EditorSeams::ChooserCallback pending;
    DeferredChooser()
    {
        // Swaps in a presenter that only stores the callback. The one it replaces is kept in
        // previous and put back by the destructor.
        previous = EditorSeams::setChooserPresenter ([this] (juce::FileChooser&, int, EditorSeams::ChooserCallback done)
                                                     { pending = std::move (done); });
    }
    ~DeferredChooser() { EditorSeams::setChooserPresenter (std::move (previous)); }
    void answer (const juce::File& f)
    {
        // The callback is moved out first, so pending is empty while it runs and afterwards.
        auto callback = std::move (pending);
        callback (juce::Array<juce::File> { f });
    }

private:
    EditorSeams::ChooserPresenter previous;
};

/** Notes where each chooser starts, and cancels it. */
struct ChooserStarts
{
    juce::File startedAt;
    int launches = 0;
    ChooserStarts()
    {
        // Every launch goes through launched(), which answers at once.
        previous = EditorSeams::setChooserPresenter ([this] (EditorSeams::Chooser& chooser, int, EditorSeams::ChooserCallback done)
                                                     { launched (chooser, std::move (done)); });
    }
    // Counts the launch, records the start folder, then answers with an empty array. The tests
    // treat that answer as a cancel, and the dialog stays open.
    void launched (EditorSeams::Chooser& chooser, EditorSeams::ChooserCallback done)
    {
        ++launches;
        startedAt = chooser.startsAt;
        done ({});
    }
    ~ChooserStarts() { EditorSeams::setChooserPresenter (std::move (previous)); }

private:
    EditorSeams::ChooserPresenter previous;
};

/** Writes beyond `bytes` fail (as on a full disk) while alive. */
struct ScopedFileSizeLimit
{
    // The limit is process-wide, so it also holds for the install's copy thread.
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        // The current limits are saved so the destructor can restore them.
        getrlimit (RLIMIT_FSIZE, &previous);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // test process.
        oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        // Starts from the saved limits, so only the soft limit changes and the hard limit stays as
        // it was.
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        // The limit is restored before the old handler, so no write can raise the signal under the
        // default handler while the limit is still low.
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, oldHandler);
    }
    rlimit previous {};
    void (*oldHandler) (int) = nullptr;
};
/** A kit file of `bytes` bytes: a real kit followed by zeros the disk does not store. */
juce::File makeSparseKit (const juce::File& folder, const juce::String& fileName, juce::int64 bytes)
{
    // A small valid kit of 64 frames, then extended by truncate to the full size. The added bytes
    // read as zeros and take no disk space. For example, 24 << 20 gives a 25165824-byte file.
    const auto file = makeKit (folder, fileName, "Large Kit", 64);
    EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) bytes), 0);
    return file;
}

/** Slows every chunk of an install's copy down while alive, and counts the job's
    progress checks (one per file before it starts, then one per chunk) and those that
    ran on the message thread. */
struct SlowInstallCopy
{
    explicit SlowInstallCopy (int msPerChunk)
    {
        // The job calls the observer on whatever thread runs it. The observer counts each call,
        // notes calls made on the message thread, then sleeps to stretch the copy.
        previous = KitInstaller::Job::setChunkObserver ([this, msPerChunk]
                                                        {
                                                            ++checks;
                                                            if (juce::MessageManager::existsAndIsCurrentThread())
                                                                ++checksOnMessageThread;
                                                            juce::Thread::sleep (msPerChunk);
                                                        });
    }
    ~SlowInstallCopy() { KitInstaller::Job::setChunkObserver (std::move (previous)); }
    std::function<void()> previous;
    // Atomic because the job's thread increments these while the message thread reads them.
    std::atomic<int> checks { 0 }, checksOnMessageThread { 0 };
};

/** Notes how far a copy had come at each tick of a timer on the message thread. */
struct ProgressAtTicks : private juce::Timer
{
    // Samples the counter every 10 ms from the message thread. The referenced counter must outlive
    // this object.
    explicit ProgressAtTicks (const std::atomic<int>& copyProgress) : progress (copyProgress) { startTimer (10); }
    ~ProgressAtTicks() override { stopTimer(); }
    // The set keeps each distinct value seen, so many values mean the message thread ran at many
    // points of the copy.
    void timerCallback() override { seen.insert (progress.load()); }
    const std::atomic<int>& progress;
    std::set<int> seen;
};

/** The hidden temporary files an install leaves beside its targets while it copies. */
juce::Array<juce::File> installTemporaries()
{
    // Hidden names that start with a dot and end in .tmp, searched in the library folder only.
    return drumkits().findChildFiles (juce::File::findFiles, false, ".*.tmp");
}

/** One copy is writing its temporary file, and has written more than a mebibyte. */
bool copyIsUnderWay()
{
    const auto temporaries = installTemporaries();
    // Exactly one temporary of more than 1048576 bytes. Before the copy starts, or after it ends
    // or is cleaned up, this is false.
    return temporaries.size() == 1 && temporaries[0].getSize() > (1 << 20);
}
} // namespace

TEST (InstallDialog, InstallButtonOpensItInsideTheWindowOverADimmedEditor)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    // Counted before the click, so a dialog that opened its own native window would raise the
    // count.
    const int peersBefore = juce::ComponentPeer::getNumPeers();

    editor.installButton.triggerClick();
    // The click may open the dialog asynchronously, hence the wait.
    ASSERT_TRUE (pumpUntil ([&] { return findDialogIn (editor) != nullptr; }, 2000));
    InstallDialog d (editor);
    ASSERT_TRUE (d.complete());

    EXPECT_EQ (juce::ComponentPeer::getNumPeers(), peersBefore) << "no desktop window of its own";
    EXPECT_EQ (d.dialog->getParentComponent(), &editor);
    EXPECT_EQ (d.dialog->getName(), "Install Drumkit");
    EXPECT_FALSE (d.dialog->isResizable());
    EXPECT_EQ (d.dialog->getBackgroundColour(), juce::Colours::white.withMultipliedBrightness (0.1f));
    EXPECT_EQ (d.content->getBounds().getWidth(), 400);
    EXPECT_EQ (d.content->getBounds().getHeight(), 308);
    // Centred horizontally in an 820-pixel-wide area, with integer halves.
    EXPECT_EQ (d.dialog->getX(), 820 / 2 - d.dialog->getWidth() / 2);
    // Centred vertically in a 542-pixel-high area.
    EXPECT_EQ (d.dialog->getY(), 542 / 2 - d.dialog->getHeight() / 2);

    EXPECT_EQ (d.icon->getBounds(), juce::Rectangle<int> (150, 50, 100, 100));
    EXPECT_TRUE (d.icon->getImage().isValid());
    EXPECT_EQ (d.dropLabel->getText(), "Drop Drumkit Files Here");
    EXPECT_EQ (d.dropLabel->getBounds(), juce::Rectangle<int> (130, 174, 140, 40));
    EXPECT_EQ (d.chooseButton->getButtonText(), "Choose Drumkit File ...");
    EXPECT_EQ (d.chooseButton->getBounds(), juce::Rectangle<int> (120, 218, 160, 28));
    EXPECT_TRUE (d.messageLabel->getText().isEmpty());
    // Any path is accepted for dragging. Filtering happens only after the drop.
    EXPECT_TRUE (d.content->isInterestedInFileDrag ({ "/anything" }));

    // The dimmer covers the whole editor, the top bar included: no second dialog.
    editor.setVisible (true); // as in a host; hit tests see visible components only
    EXPECT_EQ (d.dimmer->getParentComponent(), &editor);
    EXPECT_EQ (d.dimmer->getBounds(), editor.getLocalBounds());
    // Hit tests at the install button, the preset loader and a lower corner all land on the
    // dimmer, so none of the editor's controls can be reached while the dialog is open.
    EXPECT_EQ (editor.getComponentAt (editor.installButton.getBounds().getCentre()), d.dimmer);
    EXPECT_EQ (editor.getComponentAt (editor.presetLoader.getBounds().getCentre()), d.dimmer);
    EXPECT_EQ (editor.getComponentAt (10, 500), d.dimmer);
}

TEST (InstallDialog, DropZoneIsADashedRoundedFrameAroundTheIcon)
{
    EditorRig rig;
    rig.editor->showInstallDialog();
    InstallDialog d (*rig.editor);
    ASSERT_TRUE (d.complete());

    // Matches the content's 400 by 308 size. The true argument clears it to transparent, so only
    // what onPaint draws has alpha.
    juce::Image image (juce::Image::ARGB, 400, 308, true);
    {
        juce::Graphics g (image);
        // Paints the content alone, without the dialog's background, so every non-transparent
        // pixel comes from the frame or the icon's surroundings drawn here.
        d.content->onPaint (g);
    }

    // The frame: the icon's bounds grown by 20 (130, 30, 140, 140), corner 20, stroke 2.
    const juce::Rectangle<float> frame (130.0f, 30.0f, 140.0f, 140.0f);
    // For a point, returns its distance to the rounded outline. Points in a corner square are
    // measured against the arc. Any other point is measured against the nearest straight side.
    auto distanceToFrame = [&] (float x, float y)
    {
        // Distance to the outline of a rounded rectangle of radius 20.
        const float r = 20.0f;
        // cx and cy form the nearest point of the inner rectangle shrunk by the radius. In a
        // corner this is the arc's centre.
        const float cx = juce::jlimit (frame.getX() + r, frame.getRight() - r, x);
        const float cy = juce::jlimit (frame.getY() + r, frame.getBottom() - r, y);
        const bool inCorner = (x < frame.getX() + r || x > frame.getRight() - r)
                              && (y < frame.getY() + r || y > frame.getBottom() - r);
        if (inCorner)
            return std::abs (std::hypot (x - cx, y - cy) - r);
        const float dx = std::min (std::abs (x - frame.getX()), std::abs (x - frame.getRight()));
        const float dy = std::min (std::abs (y - frame.getY()), std::abs (y - frame.getBottom()));
        const bool insideX = x >= frame.getX() && x <= frame.getRight();
        const bool insideY = y >= frame.getY() && y <= frame.getBottom();
        // Inside the frame, the nearer side counts. Beside it, only one axis counts. Diagonally
        // outside, both axes count.
        return insideX && insideY ? std::min (dx, dy) : (insideX ? dy : (insideY ? dx : std::hypot (dx, dy)));
    };

    int painted = 0, topPainted = 0, topGaps = 0, strongest = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (p.getAlpha() == 0)
                continue;
            ++painted;
            strongest = juce::jmax (strongest, (int) p.getAlpha());
            // Sampled at pixel centres. The 2.5 bound allows a stroke of 2 plus antialiasing.
            EXPECT_LE (distanceToFrame ((float) x + 0.5f, (float) y + 0.5f), 2.5f) << x << "," << y;
            // Every painted pixel must be white, as the red channel shows.
            EXPECT_GT (p.getFloatRed(), 0.95f);
        }
    // Columns 152 to 247 of row 30 lie between the top corners' arcs, which end at 150 and 250.
    // Each of the 96 pixels counts as dash or gap by an alpha above 50.
    for (int x = 152; x < 248; ++x) // the straight top side
        (image.getPixelAt (x, 30).getAlpha() > 50 ? topPainted : topGaps)++;

    EXPECT_GT (painted, 300);
    // The strongest alpha must be near 102, which is 0.4 × 255, within 3.
    EXPECT_NEAR (strongest, 0.4 * 255, 3.0) << "white at alpha 0.4";
    EXPECT_GT (topPainted, 30) << "dashes";
    EXPECT_GT (topGaps, 20) << "and gaps between them";
}

TEST (InstallDialog, DroppedKitIsInstalledAndTheTextFileIgnored)
{
    EditorRig rig;
    rig.editor->showInstallDialog();
    InstallDialog d (*rig.editor);
    ASSERT_TRUE (d.complete());
    rig.main().timerCallback(); // the start-up scan is consumed

    const auto kit = makeKit (downloads(), "New.drm", "New Kit");
    const auto text = downloads().getChildFile ("notes.txt");
    text.replaceWithText ("not a kit");

    // The text file comes first, so the drop label shows a path that is not installed.
    d.content->filesDropped ({ text.getFullPathName(), kit.getFullPathName() }, 12, 34);
    EXPECT_EQ (d.dropLabel->getText(), text.getFullPathName()) << "the first dropped path";
    // filesDropped returns with the install still running, so the dialog is busy right after it.
    EXPECT_TRUE (d.status()->isBusy());
    EXPECT_FALSE (d.chooseButton->isEnabled()) << "while the copy runs";

    // The dialog closes once the copy is done.
    juce::Component::SafePointer<InComponentDialog> dialog (d.dialog);
    // The dialog's deletion is deferred, so isClosing() is accepted as closed. The SafePointer
    // covers the case where it was already deleted.
    ASSERT_TRUE (pumpUntil ([&]
                            { return dialog == nullptr || dialog->isClosing(); },
                            30000));
    EXPECT_EQ (bytesOf (drumkits().getChildFile ("New.drm")), bytesOf (kit));
    EXPECT_EQ (libraryFiles(), juce::StringArray ({ "70s Kit.drm", "New.drm" })) << "no text file, no temporary file";
    // The scan raised the flag, unless the main view's own timer took it meanwhile.
    EXPECT_TRUE (SamplerTestAccess (rig.sampler()).kitListChanged || kitListNames (rig.main()).contains ("New Kit"));
    // The dialog must be gone from the editor and no longer alive anywhere.
    EXPECT_TRUE (pumpUntil ([&]
                            { return dialogGone (*rig.editor); },
                            2000));

    // The main view's next tick shows the new kit.
    rig.main().timerCallback();
    EXPECT_TRUE (kitListNames (rig.main()).contains ("New Kit"));
}

TEST (InstallDialog, NothingInstallableKeepsTheDialogOpenAndSaysWhy)
{
    EditorRig rig;
    const auto folder = downloads();
    // A kit with an upper-case extension, which the dialog does not take as a kit (see the cases
    // below).
    const auto upperCase = makeKit (folder, "Shout.DRM", "Shout");
    // 64 frames and magic -100 make a file that is a valid stream but not a kit.
    const auto noMagic = makeKit (folder, "Fake.drm", "Fake", 64, -100);
    const auto plainText = folder.getChildFile ("Text.drm");
    plainText.replaceWithText ("hello, I am no zlib stream");
    const auto folderNamedLikeAKit = folder.getChildFile ("Folder.drm");
    folderNamedLikeAKit.createDirectory();
    const auto emptyKit = folder.getChildFile ("Empty.drm");
    emptyKit.create();

    struct Case { const char* label; juce::StringArray paths; const char* message; };
    // Each case drops onto the same dialog, because none of them installs anything and so the
    // dialog never closes. The empty drop comes last so the drop label's final text can be
    // checked.
    const Case cases[] = {
        { "upper-case extension", { upperCase.getFullPathName() }, "Nothing installed" },
        { "no kit magic", { noMagic.getFullPathName() }, "\"Fake.drm\" is not a drumkit file." },
        { "not a zlib stream", { plainText.getFullPathName() }, "\"Text.drm\" is not a drumkit file." },
        { "empty file", { emptyKit.getFullPathName() }, "\"Empty.drm\" is not a drumkit file." },
        { "a folder", { folderNamedLikeAKit.getFullPathName() }, "Nothing installed" },
        { "missing file", { folder.getChildFile ("Gone.drm").getFullPathName() }, "Nothing installed" },
        { "relative path", { "New.drm" }, "Nothing installed" },
        { "empty drop", {}, "Nothing installed" },
    };

    rig.editor->showInstallDialog();
    InstallDialog d (*rig.editor);
    ASSERT_TRUE (d.complete());
    const auto before = libraryFiles();

    for (const auto& c : cases)
    {
        // drop() waits for the install to end. The pump below gives a wrongly scheduled close the
        // chance to run.
        d.drop (c.paths);
        pumpMessages (20);
        EXPECT_EQ (findDialogIn (*rig.editor), d.dialog) << c.label;
        EXPECT_TRUE (d.dialog->isVisible()) << c.label;
        EXPECT_TRUE (d.dimmer->isVisible()) << c.label;
        // A prefix match, since the message may go on after the reason.
        EXPECT_TRUE (d.messageLabel->getText().startsWith (c.message)) << c.label << ": " << d.messageLabel->getText();
        EXPECT_TRUE (d.chooseButton->isEnabled()) << c.label;
        // Full alpha shows the button was drawn as enabled again once the install ended.
        EXPECT_EQ (d.chooseButton->getAlpha(), 1.0f) << c.label;
        EXPECT_EQ (libraryFiles(), before) << c.label;
    }
    EXPECT_EQ (d.dropLabel->getText(), "") << "an empty drop shows an empty path";
}

TEST (InstallDialog, AnExistingKitIsReplacedByRenameOnly)
{
    EditorRig rig;
    const auto target = drumkits().getChildFile ("Other.drm");
    makeKit (drumkits(), "Other.drm", "Old Other");
    const auto oldBytes = bytesOf (target);

    // A second name for the old file: a write into the old file would show through it.
    const auto keep = drumkits().getChildFile ("old-other.bin");
    // A hard link to the old file. A copy written into the same file would change it, while a
    // rename only repoints the name.
    ASSERT_EQ (::link (target.getFullPathName().toRawUTF8(), keep.getFullPathName().toRawUTF8()), 0);

    // 2048 frames, so its bytes differ from the old kit's.
    const auto newer = makeKit (downloads(), "Other.drm", "New Other", 2048);
    ASSERT_NE (bytesOf (newer), oldBytes);

    rig.editor->showInstallDialog();
    InstallDialog d (*rig.editor);
    ASSERT_TRUE (d.complete());
    // drop() waits until the install ended, so the checks below see the finished result.
    d.drop ({ newer.getFullPathName() });

    EXPECT_EQ (bytesOf (target), bytesOf (newer));
    // The link still holds the old bytes.
    EXPECT_EQ (bytesOf (keep), oldBytes) << "the old file was replaced, not overwritten";
    rig.main().timerCallback();
    const auto names = kitListNames (rig.main());
    EXPECT_TRUE (names.contains ("New Other"));
    EXPECT_FALSE (names.contains ("Old Other"));
    EXPECT_TRUE (pumpUntil ([&] { return dialogGone (*rig.editor); }, 2000));
}

TEST (InstallDialog, AFailedCopyKeepsTheOldKitAndTheDialogOpen)
{
    EditorRig rig;
    const auto factory = drumkits().getChildFile ("70s Kit.drm");
    const auto oldFactoryBytes = bytesOf (factory);
    // 64 frames keeps this kit under the size limit set below.
    makeKit (drumkits(), "Other.drm", "Old Other", 64);
    const auto oldOtherBytes = bytesOf (drumkits().getChildFile ("Other.drm"));

    // Kits bigger than the writes allowed below, as on a full disk.
    const auto bigOther = makeKit (downloads(), "Other.drm", "New Other", 60000);
    const auto bigFactory = makeKit (downloads(), "70s Kit.drm", "New Factory", 60000);
    ASSERT_GT (bigOther.getSize(), 100000);
    ASSERT_GT (bigFactory.getSize(), 100000);
    const auto before = libraryFiles();

    rig.editor->showInstallDialog();
    InstallDialog d (*rig.editor);
    ASSERT_TRUE (d.complete());
    {
        // The limit is lifted as the block ends. drop() has already waited for the install, so
        // every write of this install ran under the limit.
        ScopedFileSizeLimit limit (50000);
        d.drop ({ bigOther.getFullPathName(), bigFactory.getFullPathName() });
    }

    EXPECT_EQ (bytesOf (drumkits().getChildFile ("Other.drm")), oldOtherBytes);
    EXPECT_EQ (bytesOf (factory), oldFactoryBytes);
    // Equal to the listing before, so the failed copies left no hidden temporary.
    EXPECT_EQ (libraryFiles(), before) << "no temporary file is left";
    // The message names Other.drm, the first dropped file, and neither target was changed.
    EXPECT_EQ (d.messageLabel->getText(), "Could not copy \"Other.drm\" into the Drumkits folder.");
    pumpMessages (20);
    // After a failure the dialog is still the editor's dialog, so it stayed open.
    EXPECT_EQ (findDialogIn (*rig.editor), d.dialog);

    // The same drop with room to write installs both.
    d.drop ({ bigOther.getFullPathName(), bigFactory.getFullPathName() });
    EXPECT_EQ (bytesOf (drumkits().getChildFile ("Other.drm")), bytesOf (bigOther));
    EXPECT_EQ (bytesOf (factory), bytesOf (bigFactory));
    EXPECT_TRUE (pumpUntil ([&] { return dialogGone (*rig.editor); }, 2000));
}

TEST (InstallDialog, ChooserCancelKeepsTheDialogOpenAndAChoiceInstallsAndCloses)
{
    EditorRig rig;
    // Scripted answers come from the fixture. Until an answer is set, a launch is cancelled.
    ScriptedChooser chooser;
    const auto kit = makeKit (downloads(), "Chosen.drm", "Chosen Kit");

    rig.editor->showInstallDialog();
    InstallDialog d (*rig.editor);
    ASSERT_TRUE (d.complete());

    d.chooseButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return chooser.launches == 1; }, 2000));
    // Opens existing files only; directories are not selectable.
    EXPECT_EQ (chooser.lastFlags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    pumpMessages (20);
    EXPECT_EQ (findDialogIn (*rig.editor), d.dialog) << "cancelled: still open";
    EXPECT_TRUE (d.messageLabel->getText().isEmpty());
    EXPECT_FALSE (drumkits().getChildFile ("Chosen.drm").exists());

    // A chosen file that is no kit: the dialog stays open and says so.
    chooser.answer = makeKit (downloads(), "Chosen Fake.drm", "Fake", 64, -100);
    rig.editor->chooseKitFile (*d.content); // what the button calls; answered at once
    ASSERT_TRUE (d.waitForInstall());
    EXPECT_EQ (d.messageLabel->getText(), "\"Chosen Fake.drm\" is not a drumkit file.");
    EXPECT_FALSE (drumkits().getChildFile ("Chosen Fake.drm").exists());
    pumpMessages (20);
    EXPECT_EQ (findDialogIn (*rig.editor), d.dialog);

    chooser.answer = kit;
    rig.editor->chooseKitFile (*d.content);
    // A chosen file takes the same path as a drop, so the drop label shows it before the install
    // ends.
    EXPECT_EQ (d.dropLabel->getText(), kit.getFullPathName()) << "the road of a drop";
    ASSERT_TRUE (d.waitForInstall());
    // Three launches: the button click and the two direct calls.
    EXPECT_EQ (chooser.launches, 3);
    EXPECT_EQ (bytesOf (drumkits().getChildFile ("Chosen.drm")), bytesOf (kit));
    EXPECT_TRUE (pumpUntil ([&] { return dialogGone (*rig.editor); }, 2000));
    rig.main().timerCallback();
    EXPECT_TRUE (kitListNames (rig.main()).contains ("Chosen Kit"));
}

TEST (InstallDialog, TheChooserStartsInAFolderThatExistsSoItsFileFieldStaysEmpty)
{
    EditorRig rig;
    rig.editor->showInstallDialog();
    InstallDialog d (*rig.editor);
    ASSERT_TRUE (d.complete());

    // Installed after the dialog is shown, so only the launches below are counted.
    ChooserStarts chooser;

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto documents = home.getChildFile ("Documents");
    const auto papers = home.getChildFile ("Papers");
    const auto userDirs = home.getChildFile (".config").getChildFile ("user-dirs.dirs");
    ASSERT_TRUE (home.isDirectory());
    ASSERT_FALSE (documents.exists()) << "a fresh home has none";

    struct Case
    {
        const char* label;
        std::function<void()> arrange;
        juce::File expected;
    };
    // The cases run in order, and each builds on the folders the earlier ones left.
    const Case cases[] = {
        { "no documents folder", [] {}, home },
        { "a file named like it", [&]
          { documents.replaceWithText ("x"); },
          home },
        { "a documents folder", [&]
          {
              documents.deleteFile();
              // The plain file from the previous case is replaced by a folder.
              documents.createDirectory();
          },
          documents },
        // The desktop's own documents folder, as the framework reads it.
        { "the desktop's documents folder elsewhere", [&]
          {
              papers.createDirectory();
              userDirs.getParentDirectory().createDirectory();
              // ~/Documents still exists from the previous case, and the configured folder is
              // preferred over it. $HOME is left for the framework to expand.
              userDirs.replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
          },
          papers },
    };
    for (const auto& c : cases)
    {
        c.arrange();
        rig.editor->chooseKitFile (*d.content);
        EXPECT_EQ (chooser.startedAt.getFullPathName(), c.expected.getFullPathName()) << c.label;
        EXPECT_TRUE (chooser.startedAt.isDirectory()) << c.label;
    }

    // No home folder at all: still a folder that exists.
    const auto homePath = home.getFullPathName();
    ::setenv ("HOME", home.getChildFile ("gone").getFullPathName().toRawUTF8(), 1);
    rig.editor->chooseKitFile (*d.content);
    ::setenv ("HOME", homePath.toRawUTF8(), 1);
    EXPECT_EQ (chooser.startedAt.getFullPathName(), juce::String ("/"));
    // Four cases plus this call.
    EXPECT_EQ (chooser.launches, 5);

    EXPECT_EQ (findDialogIn (*rig.editor), d.dialog) << "cancelled: still open";
}

TEST (InstallDialog, ALateChooserAnswerAfterTheDialogOrTheEditorClosedDoesNothing)
{
    const auto kitName = juce::String ("Late.drm");

    // The dialog closed by Escape while the chooser was open.
    {
        EditorRig rig;
        DeferredChooser chooser;
        const auto kit = makeKit (downloads(), kitName, "Late Kit");
        rig.editor->showInstallDialog();
        InstallDialog d (*rig.editor);
        ASSERT_TRUE (d.complete());
        rig.editor->chooseKitFile (*d.content);
        ASSERT_TRUE (chooser.pending != nullptr);
        // Escape closes the dialog while the chooser still holds its callback.
        d.dialog->escapeKeyPressed();
        chooser.answer (kit);
        // Checked before pumping, while the dialog's deletion is still pending.
        EXPECT_FALSE (drumkits().getChildFile (kitName).exists()) << "answer before the deletion ran";
        pumpMessages (20);
        EXPECT_TRUE (dialogGone (*rig.editor));
    }

    // The editor closed while the chooser was open.
    {
        EditorRig rig;
        DeferredChooser chooser;
        const auto kit = makeKit (downloads(), kitName, "Late Kit");
        rig.editor->showInstallDialog();
        InstallDialog d (*rig.editor);
        ASSERT_TRUE (d.complete());
        rig.editor->chooseKitFile (*d.content);
        // A copy of the callback, so it can still be called after the editor is gone.
        auto pending = chooser.pending;
        rig.closeEditor();
        // Closing the editor deleted the dialog at once.
        EXPECT_EQ (InComponentDialog::numAlive(), 0);
        pending (juce::Array<juce::File> { kit });
        EXPECT_FALSE (drumkits().getChildFile (kitName).exists());
    }
}

TEST (InstallDialog, EditorClosedWithTheDialogOpenTakesItAlong)
{
    EditorRig rig;
    rig.editor->showInstallDialog();
    // Exactly one dialog is alive while it is open.
    ASSERT_EQ (InComponentDialog::numAlive(), 1);
    rig.closeEditor();
    EXPECT_EQ (InComponentDialog::numAlive(), 0);
    pumpMessages (20);

    // Closed (deletion pending) and then the editor closed.
    rig.openEditor();
    rig.editor->showInstallDialog();
    // The close button only schedules deletion. Closing the editor right after must still delete
    // the dialog.
    findDialogIn (*rig.editor)->closeButtonPressed();
    rig.closeEditor();
    EXPECT_EQ (InComponentDialog::numAlive(), 0);
    pumpMessages (20);

    // A new editor opens a new dialog.
    rig.openEditor();
    rig.editor->showInstallDialog();
    // One alive: nothing was left over from the earlier editors.
    EXPECT_EQ (InComponentDialog::numAlive(), 1);
}

TEST (InstallDialog, ALargeKitIsCopiedOffTheMessageThreadWhileTheDialogSaysItIsBusy)
{
    EditorRig rig;
    const auto kit = makeSparseKit (downloads(), "Large.drm", 24 << 20);
    // Chunks of 64 KiB, since 25165824 bytes divided by 384 is 65536. At 2 ms a chunk, that is
    // about 0.77 s.
    SlowInstallCopy slow (2); // 384 chunks: the copy takes about a second
    rig.editor->showInstallDialog();
    InstallDialog d (*rig.editor);
    ASSERT_TRUE (d.complete());
    juce::Component::SafePointer<InComponentDialog> dialog (d.dialog);
    ProgressAtTicks ticks (slow.checks);

    d.content->filesDropped ({ kit.getFullPathName() }, 0, 0);
    // Read right after the drop returns. It is small only if the copy runs on another thread.
    const int checksWhenTheDropReturned = slow.checks.load();

    EXPECT_TRUE (d.status()->isBusy());
    EXPECT_EQ (d.messageLabel->getText(), "Installing ...");
    EXPECT_FALSE (d.chooseButton->isEnabled());
    // A second drop while the copy runs is ignored.
    const auto other = makeKit (downloads(), "Other.drm", "Other Kit");
    d.content->filesDropped ({ other.getFullPathName() }, 0, 0);
    // The drop label still shows the first kit, so the second drop was not taken.
    EXPECT_EQ (d.dropLabel->getText(), kit.getFullPathName());

    ASSERT_TRUE (pumpUntil ([&]
                            { return dialog == nullptr || dialog->isClosing(); },
                            60000));

    // The copy ran on a thread of its own, and the drop returned before it was done.
    const int checks = slow.checks.load();
    // Close to 385 checks: one before the file and one per chunk.
    EXPECT_GT (checks, 300);
    EXPECT_EQ (slow.checksOnMessageThread.load(), 0);
    EXPECT_LT (checksWhenTheDropReturned, checks / 2);
    // The window kept answering all through the copy: its ticks came at many points of it.
    const auto duringTheCopy = std::count_if (ticks.seen.begin(), ticks.seen.end(),
                                              [&] (int n) { return n > checksWhenTheDropReturned && n < checks; });
    EXPECT_GE (duringTheCopy, 10) << "the message thread stalled while the copy ran";

    EXPECT_EQ (bytesOf (drumkits().getChildFile ("Large.drm")), bytesOf (kit));
    EXPECT_FALSE (drumkits().getChildFile ("Other.drm").exists());
    EXPECT_TRUE (installTemporaries().isEmpty());
    EXPECT_TRUE (pumpUntil ([&]
                            { return dialogGone (*rig.editor); },
                            2000));
}

TEST (InstallDialog, AKitLargerThanAnyKitTheLibraryReadsIsRefusedAtOnce)
{
    EditorRig rig;
    // 3 GiB, sparse so it takes no disk space.
    const auto huge = makeSparseKit (downloads(), "Huge.drm", (juce::int64) 3 << 30);
    rig.editor->showInstallDialog();
    InstallDialog d (*rig.editor);
    ASSERT_TRUE (d.complete());

    // A 0 ms delay only counts checks; it does not slow anything.
    SlowInstallCopy watch (0);
    d.content->filesDropped ({ huge.getFullPathName() }, 0, 0);
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! d.status()->isBusy(); },
                            60000));
    // Refused by its size alone: the job looked once before the file and copied no chunk of it.
    EXPECT_LE (watch.checks.load(), 1);
    EXPECT_EQ (watch.checksOnMessageThread.load(), 0);
    EXPECT_EQ (d.messageLabel->getText(), "\"Huge.drm\" is too large for a drumkit file.");
    EXPECT_FALSE (drumkits().getChildFile ("Huge.drm").exists());
    EXPECT_TRUE (installTemporaries().isEmpty());
}

TEST (InstallDialog, ClosingTheDialogOrTheWindowDuringACopyStopsItAndLeavesNoPartialKit)
{
    for (const bool closeWindow : { false, true })
    {
        SCOPED_TRACE (closeWindow ? "window closed" : "dialog closed");
        EditorRig rig;
        const auto kit = makeSparseKit (downloads(), "Large.drm", 24 << 20);
        // About 1.9 s for 384 chunks at 5 ms each, leaving time to close mid-copy.
        SlowInstallCopy slow (5);
        rig.editor->showInstallDialog();
        InstallDialog d (*rig.editor);
        ASSERT_TRUE (d.complete());
        d.content->filesDropped ({ kit.getFullPathName() }, 0, 0);

        // Well into the copy: its temporary file is there and growing.
        ASSERT_TRUE (pumpUntil (copyIsUnderWay, 20000));
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        if (closeWindow)
            rig.closeEditor();
        else
            d.dialog->escapeKeyPressed();
        pumpMessages (20);
        // Timed from the close through the pump, so the job must notice the close within about a
        // chunk.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 1000.0) << "the copy stops within a chunk";
        EXPECT_EQ (InComponentDialog::numAlive(), 0);

        // Nothing is left, and nothing comes later.
        EXPECT_TRUE (installTemporaries().isEmpty());
        EXPECT_FALSE (drumkits().getChildFile ("Large.drm").exists());
        // A longer pump catches a late rename or a temporary written after the close.
        pumpMessages (200);
        EXPECT_TRUE (installTemporaries().isEmpty());
        EXPECT_FALSE (drumkits().getChildFile ("Large.drm").exists());
    }
}

TEST (InstallDialog, Snapshot)
{
    EditorRig rig (std::vector<TestRecord> {}); // the factory kit
    rig.editor->showInstallDialog();
    InstallDialog d (*rig.editor);
    ASSERT_TRUE (d.complete());
    // Taken with the dialog open and kept for the brightness check at the end.
    const auto image = rig.editor->createComponentSnapshot (rig.editor->getLocalBounds(), true, 1.0f);
    writeSnapshot (image, "editor-install-dialog.png");

    // A refused drop: the path under the icon, why nothing was installed below the button.
    const auto fake = makeKit (downloads(), "Not A Kit.drm", "Fake", 64, -100);
    d.drop ({ fake.getFullPathName() });
    writeSnapshot (rig.editor->createComponentSnapshot (rig.editor->getLocalBounds(), true, 1.0f),
                   "editor-install-dialog-refused.png");

    // A copy running: the dialog says so and its button is off.
    {
        // At the 64 KiB chunk size above, 4 MiB is 64 chunks. At 20 ms each, that is about 1.3 s,
        // so the busy state lasts long enough to be captured.
        SlowInstallCopy slow (20);
        const auto large = makeSparseKit (downloads(), "Large Kit.drm", 4 << 20);
        d.content->filesDropped ({ large.getFullPathName() }, 0, 0);
        ASSERT_TRUE (d.status()->isBusy());
        writeSnapshot (rig.editor->createComponentSnapshot (rig.editor->getLocalBounds(), true, 1.0f),
                       "editor-install-dialog-busy.png");
        d.dialog->escapeKeyPressed(); // stops the copy
        pumpMessages (20);
        rig.editor->showInstallDialog();
        // The old parts were deleted with the closed dialog, so the new dialog is looked up again.
        d = InstallDialog (*rig.editor);
        ASSERT_TRUE (d.complete());
    }

    // Dimmed outside the dialog: darker than the same spot without it.
    const auto dimmedSpot = image.getPixelAt (20, 20).getBrightness();
    d.dialog->escapeKeyPressed();
    pumpMessages (20);
    // Taken after the dialog is closed, so the same spot is undimmed.
    const auto plain = rig.editor->createComponentSnapshot (rig.editor->getLocalBounds(), true, 1.0f);
    EXPECT_LT (dimmedSpot, plain.getPixelAt (20, 20).getBrightness());
}
