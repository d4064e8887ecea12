// A processor with its editor open, headless: menus and choosers are recorded, folders
// and web pages are not opened, and the message loop is pumped by hand.
#pragma once

#include "engine/ProcessorFixture.h"
#include "widgets/WidgetTestSupport.h"
#include "editor/EditorSeams.h"
#include "editor/PluginEditor.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>
#include <memory>

namespace vantrel::test
{
/** Runs the message loop until pred holds or timeoutMs passed; returns pred(). */
template <typename Pred>
bool pumpUntil (Pred&& pred, int timeoutMs = 20000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! pred() && juce::Time::getMillisecondCounter() < until)
        pumpMessages (5);
    return pred();
}

/** Records the folders and pages the editor asks the desktop to open. */
struct RecordedOpens
{
    juce::StringArray opened;
    RecordedOpens()
    {
        previous = EditorSeams::setOpener ([this] (const juce::String& t) { opened.add (t); });
    }
    ~RecordedOpens() { EditorSeams::setOpener (std::move (previous)); }

private:
    EditorSeams::Opener previous;
};

/** Answers file choosers: each launch gets `answer` (an empty file means cancel). */
struct ScriptedChooser
{
    juce::File answer;
    int launches = 0;
    int lastFlags = 0;

    ScriptedChooser()
    {
        previous = EditorSeams::setChooserPresenter (
            [this] (juce::FileChooser&, int flags, EditorSeams::ChooserCallback done)
            {
                ++launches;
                lastFlags = flags;
                juce::Array<juce::File> chosen;
                if (answer != juce::File())
                    chosen.add (answer);
                done (chosen);
            });
    }
    ~ScriptedChooser() { EditorSeams::setChooserPresenter (std::move (previous)); }

private:
    EditorSeams::ChooserPresenter previous;
};

/** The item with this text anywhere in the menu (submenus included); null when none. */
inline const juce::PopupMenu::Item* findItem (juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

/** Runs the action of the item with this text; false when there is none. */
inline bool chooseItem (juce::PopupMenu& menu, const juce::String& text)
{
    if (auto* item = findItem (menu, text))
    {
        if (item->action)
            item->action();
        return true;
    }
    return false;
}

/** A processor on a small kit (or the factory kit) with its editor open. */
struct EditorRig
{
    ScopedFreshHome home;
    RecordedMenus menus;
    RecordedOpens opens;
    std::unique_ptr<GorsettAudioProcessor> processor;
    std::unique_ptr<GorsettAudioProcessorEditor> editor;

    /** With records: they become the factory kit; without: the real factory kit. */
    explicit EditorRig (const std::vector<TestRecord>& records = threeDrums (4096), bool open = true)
    {
        if (! records.empty())
            installAsFactoryKit (records);
        processor = std::make_unique<GorsettAudioProcessor>();
        processor->setRateAndBufferSizeDetails (44100.0, 512);
        processor->prepareToPlay (44100.0, 512);
        if (open)
            openEditor();
    }

    ~EditorRig()
    {
        editor.reset();
        pumpMessages (10);
        processor.reset();
    }

    GorsettAudioProcessorEditor& openEditor()
    {
        editor.reset (dynamic_cast<GorsettAudioProcessorEditor*> (processor->createEditor()));
        return *editor;
    }

    void closeEditor() { editor.reset(); }

    MainComponent& main() { return editor->mainComponent; }
    Sampler& sampler() { return processor->sampler; }

    /** Waits until the main view rebuilt after a load (its timer consumed kitLoaded). */
    bool waitForRebuild (int timeoutMs = 20000)
    {
        auto& tree = main().mainTree;
        const auto before = tree;
        return pumpUntil ([&] { return main().mainTree != before; }, timeoutMs);
    }

    DrumBrain* drum (const juce::String& name)
    {
        for (auto* d : SamplerTestAccess (processor->sampler).drums)
            if (d->name == name)
                return d;
        return nullptr;
    }
};
} // namespace vantrel::test
