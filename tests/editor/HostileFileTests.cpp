// Damaged or hostile files in the user's folders, one table: a stored window size far
// out of range, folders linked back into themselves, FIFOs named like a mapping, a
// pattern or a kit, floods of MIDI events and delta times past what a file can hold.
// The window opens, lists, previews, drags out and installs as it should, and nothing
// blocks: a FIFO is never opened, and a watchdog fails a case that hangs.
#include "EditorFixture.h"
#include "PatternFixture.h"
#include "editor/DialogInComponent.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vantrel::test;

namespace
{
/** Generous: the work takes about half a second in a plain build, and a few times that
    under a sanitizer (whose allocator is slow); reading quadratically took seconds. */
#if defined(VANTREL_TEST_SANITIZED)
constexpr double hostileWorkBoundMs = 30000.0;
#else
constexpr double hostileWorkBoundMs = 2000.0;
#endif

double hostileNowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void writeHostileSettings (const juce::String& w, const juce::String& h)
{
    GorsettAudioProcessorEditor::getSettingsFile().replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Settings w=\"" + w + "\" h=\"" + h + "\" fx=\"1\"/>\r\n");
}

/** Row components a list has built. */
int builtRows (juce::ListBox& list)
{
    auto* rows = list.getViewport()->getViewedComponent();
    return rows != nullptr ? rows->getNumChildComponents() : 0;
}

/** Opens the editor on a stored size; it opens at `w` x `h` and the pattern page builds
    rows for that height only. */
void checkStoredSize (const juce::String& stored, int w, int h)
{
    EditorRig rig (threeDrums (4096), false);
    writeHostileSettings (stored, stored);
    const double t0 = hostileNowMs();
    rig.openEditor();
    EXPECT_LT (hostileNowMs() - t0, hostileWorkBoundMs);
    EXPECT_EQ (rig.editor->getWidth(), w);
    EXPECT_EQ (rig.editor->getHeight(), h);
    auto& patterns = rig.main().midiPlayerComponent;
    for (auto* list : { &patterns.folderList, &patterns.categoryList, &patterns.patternList })
        EXPECT_LE (builtRows (list->listBox), h / 22 + 4);
}

juce::StringArray hostilePresetNames (PresetLoader& loader)
{
    juce::StringArray names;
    for (const auto& f : loader.presetFiles)
        names.add (f.getFileNameWithoutExtension());
    return names;
}

juce::File hostileUserMidiCategory()
{
    auto folder = juce::File (getUserDataFolder() + "MIDI/").getChildFile ("Grooves").getChildFile ("Rock");
    folder.createDirectory();
    return folder;
}

/** A pattern file holding these track bodies (type 0 for one, else type 1). */
juce::File writeHostilePattern (const juce::String& name, const juce::Array<juce::MemoryBlock>& tracks)
{
    return writeBytes (hostileUserMidiCategory().getChildFile (name),
                       midiFileBytes (tracks, tracks.size() == 1 ? 0 : 1));
}

/** Starts a preview that is still running afterwards. */
void startOrdinaryPreview (EditorRig& rig)
{
    const auto ordinary = writePattern (hostileUserMidiCategory().getChildFile ("Ordinary.mid"));
    rig.processor->playMidiFile (ordinary);
    ASSERT_TRUE (rig.processor->playerRunning);
}

int noteOnsIn (const juce::MidiFile& midi)
{
    return (int) noteOnsOf (midi).size();
}

/** Previews and drags out a pattern that must be played and written whole: both within
    the generous bound, every note-on kept. */
void checkPlayedAndWritten (EditorRig& rig, const juce::File& pattern, int noteOns)
{
    double t0 = hostileNowMs();
    rig.processor->playMidiFile (pattern);
    const double preview = hostileNowMs() - t0;
    EXPECT_TRUE (rig.processor->playerRunning);
    EXPECT_EQ (noteOnsIn (rig.processor->playerMidiFile), noteOns);
    EXPECT_LT (preview, hostileWorkBoundMs);

    t0 = hostileNowMs();
    const auto written = rig.editor->exportForDrag (pattern);
    const double drag = hostileNowMs() - t0;
    ASSERT_NE (written, juce::File());
    juce::MidiFile back;
    ASSERT_TRUE (readWholeMidiFile (written, back));
    EXPECT_EQ (noteOnsIn (back), noteOns);
    EXPECT_LT (drag, hostileWorkBoundMs);
    EXPECT_FALSE (rig.editor->messageLine.isVisible()) << "within the budget: " << rig.editor->messageLine.text;
}

/** Delta times of 0x0FFFFFFF, the largest a file holds, between `count` note-ons. */
juce::MemoryBlock hugeDeltaTrack (int count)
{
    juce::MemoryOutputStream track;
    track.write ("\x00\x99\x24\x64", 4);
    for (int i = 0; i < count; ++i)
        track.write ("\xff\xff\xff\x7f\x99\x26\x64", 7);
    track.write ("\x00\xff\x2f\x00", 4);
    return track.getMemoryBlock();
}

/** Time-signature events, one tick apart, then one note. */
juce::MemoryBlock timeSignatureFloodTrack (int count)
{
    juce::MemoryOutputStream track;
    for (int i = 0; i < count; ++i)
        track.write ("\x01\xff\x58\x04\x04\x02\x18\x08", 8);
    track.write ("\x00\x99\x26\x64", 4);
    track.write ("\x00\xff\x2f\x00", 4);
    return track.getMemoryBlock();
}

} // namespace

namespace hostile_file_table
{
struct HostileCase
{
    const char* name;
    std::function<void()> run;
};

const HostileCase hostileCases[] = {
    { "WindowSizeOf2147483647", []
      { checkStoredSize ("2147483647", 8200, 5420); } },
    { "WindowSizeOf100000000", []
      { checkStoredSize ("100000000", 8200, 5420); } },
    { "WindowSizeOf10000000", []
      { checkStoredSize ("10000000", 8200, 5420); } },

    { "UserPresetsLinkedBackTwice", []
      {
          EditorRig rig;
          const juce::File user (getUserPresetFolder());
          for (auto name : { "A", "B", "C" })
              user.getChildFile (juce::String (name) + ".preset").replaceWithText ("x");
          linkTo (user.getChildFile ("loop1"), user.getFullPathName());
          linkTo (user.getChildFile ("loop2"), user.getFullPathName());

          auto& loader = rig.editor->presetLoader;
          loader.createPresetMenu();
          EXPECT_EQ (hostilePresetNames (loader), juce::StringArray ({ "A", "B", "C" }));
      } },
    { "PresetSubfoldersLinkedIntoEachOther", []
      {
          EditorRig rig;
          const juce::File user (getUserPresetFolder());
          const auto sub = user.getChildFile ("Sub"), deeper = sub.getChildFile ("Deeper");
          deeper.createDirectory();
          user.getChildFile ("A.preset").replaceWithText ("x");
          sub.getChildFile ("S.preset").replaceWithText ("x");
          deeper.getChildFile ("D.preset").replaceWithText ("x");
          linkTo (deeper.getChildFile ("up"), sub.getFullPathName());
          linkTo (sub.getChildFile ("top"), user.getFullPathName());

          auto& loader = rig.editor->presetLoader;
          loader.createPresetMenu();
          EXPECT_EQ (hostilePresetNames (loader), juce::StringArray ({ "D", "S", "A" }));
      } },

    { "MappingFifo", []
      {
          EditorRig rig;
          const auto folder = MidiMapScreen::getUserMappingsFolder();
          folder.createDirectory();
          const auto fifo = folder.getChildFile ("X.map");
          makeFifo (fifo);
          FifoWatch watch (juce::Array<juce::File> { fifo });

          auto menu = rig.main().midiMapScreen.createMappingMenu();
          EXPECT_EQ (findItem (menu, "X"), nullptr) << "a FIFO is no mapping file";
          rig.sampler().midiMap[36]->remappedNote = 50;
          EXPECT_FALSE (rig.main().midiMapScreen.loadMappingFile (fifo));
          EXPECT_EQ (rig.sampler().midiMap[36]->remappedNote.load(), 50);
          EXPECT_EQ (watch.opened.load(), 0);
      } },
    { "PatternFifoInACategory", []
      {
          EditorRig rig;
          makeFifo (hostileUserMidiCategory().getChildFile ("X.mid"));
          writePattern (hostileUserMidiCategory().getChildFile ("Real.mid"));
          auto& page = rig.main().midiPlayerComponent;
          page.showCategoryPatterns (hostileUserMidiCategory());
          ASSERT_EQ (page.patternList.files.size(), 1);
          EXPECT_EQ (page.patternList.files[0].getFileName(), "Real.mid");
      } },
    { "PatternFifoPreviewed", []
      {
          EditorRig rig;
          const auto fifo = hostileUserMidiCategory().getChildFile ("X.mid");
          makeFifo (fifo);
          startOrdinaryPreview (rig);
          FifoWatch watch (juce::Array<juce::File> { fifo });
          rig.editor->onPlayMidiFile (fifo);
          EXPECT_FALSE (rig.processor->playerRunning) << "no preview; the running one ends";
          EXPECT_EQ (watch.opened.load(), 0);
          EXPECT_FALSE (rig.editor->messageLine.isVisible()) << "not too large";
      } },
    { "PatternFifoDraggedOut", []
      {
          EditorRig rig;
          const auto fifo = hostileUserMidiCategory().getChildFile ("X.mid");
          makeFifo (fifo);
          FifoWatch watch (juce::Array<juce::File> { fifo });
          EXPECT_EQ (rig.editor->exportForDrag (fifo), juce::File());
          EXPECT_EQ (watch.opened.load(), 0);
          EXPECT_FALSE (rig.editor->messageLine.isVisible()) << "not too large";
      } },
    { "KitFifoInstalled", []
      {
          EditorRig rig;
          const auto downloads = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
          downloads.createDirectory();
          const auto fifo = downloads.getChildFile ("X.drm");
          makeFifo (fifo);
          FifoWatch watch (juce::Array<juce::File> { fifo });

          rig.editor->showInstallDialog();
          auto* dialog = findDialogIn (*rig.editor);
          ASSERT_NE (dialog, nullptr);
          auto* content = dynamic_cast<ComponentWithOwnedArrayComponents*> (dialog->getContentComponent());
          ASSERT_NE (content, nullptr);
          juce::Label* message = nullptr;
          for (auto* c : content->children)
              if (auto* label = dynamic_cast<juce::Label*> (c))
                  message = label; // the last label says what happened

          content->filesDropped ({ fifo.getFullPathName() }, 0, 0);
          const juce::String refused ("\"X.drm\" is not a drumkit file.");
          EXPECT_TRUE (pumpUntil ([&]
                                  { return message->getText() == refused; },
                                  20000))
              << message->getText();
          EXPECT_FALSE (juce::File (getDrumkitsFolder()).getChildFile ("X.drm").exists());
          EXPECT_EQ (watch.opened.load(), 0);
      } },

    { "NoteOnFloodOf4MBPreviewedAndDraggedOut", []
      {
          EditorRig rig;
          const auto flood = writeHostilePattern ("Flood.mid", { noteOnFloodTrack (4 * 1024 * 1024, true) });
          startOrdinaryPreview (rig);
          rig.processor->playMidiFile (flood);
          EXPECT_FALSE (rig.processor->playerRunning) << "refused; the running preview ends";
          EXPECT_EQ (rig.editor->exportForDrag (flood), juce::File());
          EXPECT_TRUE (rig.editor->messageLine.isVisible());
          EXPECT_TRUE (rig.editor->messageLine.text.contains ("too large")) << rig.editor->messageLine.text;
      } },
    { "NoteOnFloodOf1MBPreviewedAndDraggedOut", []
      {
          // Every status byte written: as many events as a pattern may hold, within its size.
          EditorRig rig;
          const auto track = noteOnFloodTrack (1024 * 1024 - 22, false);
          const auto flood = writeHostilePattern ("Flood.mid", { track });
          ASSERT_LE (flood.getSize(), 1024 * 1024);
          checkPlayedAndWritten (rig, flood, (int) (track.getSize() - 4) / 4);
      } },
    { "TimeSignatureFloodPreviewed", []
      {
          EditorRig rig;
          checkPlayedAndWritten (rig, writeHostilePattern ("Signatures.mid", { timeSignatureFloodTrack (100000) }), 1);
      } },
    { "DeltaTimesPastAnIntDraggedOut", []
      {
          // Nine of the largest delta times: the last note lies past 2^31 ticks.
          EditorRig rig;
          const auto pattern = writeHostilePattern ("Far.mid", { hugeDeltaTrack (9) });
          const auto written = rig.editor->exportForDrag (pattern);
          if (written != juce::File())
          {
              // Written: then exactly as the pattern has it, tick for tick.
              juce::MidiFile source, back;
              ASSERT_TRUE (readWholeMidiFile (pattern, source));
              ASSERT_TRUE (readWholeMidiFile (written, back));
              std::vector<double> expected, got;
              for (auto* e : *source.getTrack (0))
                  if (e->message.isNoteOn())
                      expected.push_back (e->message.getTimeStamp());
              for (int t = 0; t < back.getNumTracks(); ++t)
                  for (auto* e : *back.getTrack (t))
                      if (e->message.isNoteOn())
                          got.push_back (e->message.getTimeStamp());
              EXPECT_EQ (got, expected);
          }
      } },
};

inline void PrintTo (const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostileFiles : public testing::TestWithParam<HostileCase>
{
};
} // namespace hostile_file_table

using hostile_file_table::HostileFiles;

TEST_P (HostileFiles, AreHandledWithoutBlocking)
{
    const Watchdog watchdog (GetParam().name, 120);
    GetParam().run();
}

INSTANTIATE_TEST_SUITE_P (Table, HostileFiles, testing::ValuesIn (hostile_file_table::hostileCases),
                          [] (const testing::TestParamInfo<hostile_file_table::HostileCase>& c)
                          { return std::string (c.param.name); });
