/*
 * Checks dropped kit files and copies them into the kit folder, and runs that work off the message
 * thread for the install dialog. install tests each path in turn (absolute, existing, ".drm", kit
 * magic in the inflated body, size) and copies it through replaceFileWithCopy, sorting the names
 * into the Result lists; describeFailure turns those lists into one line. Job runs install on its
 * own thread, asks keepGoing before each chunk, and posts the result back to the message thread
 * through a weak reference. KitInstallStatus owns the Job, so destroying the label stops and joins
 * the thread.
 */
#include "KitInstaller.h"
#include "engine/FileWriting.h"

#include "engine/KitFile.h"
#include "engine/KitStream.h"
#include "engine/RegularFile.h"
#include "widgets/NativeGUI/NativeTheme.h"

#include <mutex>

using NativeGUI::NativeTheme;

namespace KitInstaller
{
namespace
{
// Guards the one process-wide chunk observer: setChunkObserver may swap it on any thread while an
// install thread copies it.
std::mutex observerLock;
std::function<void()>& chunkObserver()
{
    static std::function<void()> observer;
    return observer;
}
} // namespace

bool isKitFile (const juce::File& file)
{
    if (file.getFileExtension() != ".drm")
        return false;

    auto fileStream = RegularFile::open (file, KitFile::maxFileBytes);
    if (fileStream == nullptr)
        return false;
    // The decompressor does not own fileStream; it is declared after it, so it is destroyed first.
    juce::GZIPDecompressorInputStream body (fileStream.get(), false, juce::GZIPDecompressorInputStream::zlibFormat);
    // Only the first int of the inflated body is compared; the rest of the kit is not checked
    // here.
    return KitStream::readInt (body) == KitFile::magic;
}

Result install (const juce::StringArray& paths, const juce::File& folder, const std::function<bool()>& keepGoing)
{
    Result result;
    for (const auto& path : paths)
    {
        // Asked before every file as well as before every chunk; a stop breaks out, so the later
        // paths land in no list at all.
        if (keepGoing && ! keepGoing())
            break;

        if (! juce::File::isAbsolutePath (path))
        {
            ++result.ignored;
            continue;
        }

        const juce::File source (path);
        // Folders and other extensions count as ignored, not as notKits, and the test is
        // case-sensitive: "KIT.DRM" is ignored.
        if (! source.existsAsFile() || source.getFileExtension() != ".drm")
        {
            ++result.ignored;
            continue;
        }

        const auto name = source.getFileName();
        // The order of the tests decides the list: a non-kit is never size-checked, and an
        // oversized kit is never copied.
        if (! isKitFile (source))
            result.notKits.add (name);
        else if (source.getSize() > KitFile::maxFileBytes)
            result.tooLarge.add (name);
        else if (replaceFileWithCopy (source, folder.getChildFile (name), KitFile::maxFileBytes, keepGoing))
            result.installed.add (name);
        else
            result.failed.add (name);
    }
    return result;
}

juce::String describeFailure (const Result& result)
{
    // Only the first name of one list is shown, in this order: one failed and two notKits give the
    // failed name.
    if (! result.failed.isEmpty())
        return "Could not copy \"" + result.failed[0] + "\" into the Drumkits folder.";
    if (! result.tooLarge.isEmpty())
        return "\"" + result.tooLarge[0] + "\" is too large for a drumkit file.";
    if (! result.notKits.isEmpty())
        return "\"" + result.notKits[0] + "\" is not a drumkit file.";
    // Reached when every path was ignored or none was given.
    return "Nothing installed: drumkit files end in \".drm\".";
}

Job::Job (juce::StringArray p, juce::File f, std::function<void (const Result&)> done)
    : juce::Thread ("Vantrel kit install"), paths (std::move (p)), folder (std::move (f)), onDone (std::move (done))
{
    // Made here, on the message thread, which alone checks it.
    self = this;
    // self is set before the thread starts, so run never copies an empty weak reference.
    startThread();
}

Job::~Job()
{
    // The copy looks at the flag before every chunk. Never killed: waiting is bounded by
    // one chunk, and a killed thread would leave its temporary file behind.
    signalThreadShouldExit();
    // A timeout of -1 waits as long as the thread takes.
    stopThread (-1);
}

std::function<void()> Job::setChunkObserver (std::function<void()> observer)
{
    const std::lock_guard<std::mutex> lock (observerLock);
    // The old observer comes back through the parameter, so a caller can restore it later.
    std::swap (chunkObserver(), observer);
    return observer;
}

void Job::run()
{
    auto keepGoing = [this]
    {
        // Copied under the lock and called outside it, so a slow observer never holds the lock
        // while setChunkObserver swaps.
        std::function<void()> observer;
        {
            const std::lock_guard<std::mutex> lock (observerLock);
            observer = chunkObserver();
        }
        if (observer)
            observer();
        return ! threadShouldExit();
    };
    auto result = install (paths, folder, keepGoing);
    // A stopped install posts nothing; the destructor is waiting on this thread.
    if (threadShouldExit())
        return;

    // The result is captured by value; weak is cleared when the Job is destroyed, and then
    // delivery does nothing.
    auto deliver = [weak = self, result]
    {
        // The job may be gone (the dialog closed); onDone may destroy it: a copy runs.
        if (auto* job = weak.get())
            if (auto done = job->onDone)
                done (result);
    };
    juce::MessageManager::callAsync (std::move (deliver));
}
} // namespace KitInstaller

KitInstallStatus::KitInstallStatus()
{
    setJustificationType (juce::Justification::centred);
    setFont (juce::Font (13.0f));
    setMinimumHorizontalScale (1.0f);
}

KitInstallStatus::~KitInstallStatus() = default;

void KitInstallStatus::start (const juce::StringArray& paths, const juce::File& folder,
                              std::function<void (const KitInstaller::Result&)> onDone)
{
    setBusy (true);
    juce::Component::SafePointer<KitInstallStatus> safe (this);
    auto finished = [safe, onDone] (const KitInstaller::Result& result)
    {
        if (auto* status = safe.getComponent())
        {
            status->setBusy (false);
            // Destroying the job from inside its own delivery is allowed because deliver calls a
            // copy of onDone; run has already posted, so the join is short.
            status->job.reset();
        }
        // Called after setBusy(false) has cleared the line, so a showProblem in onDone is not
        // wiped again.
        if (onDone)
            onDone (result);
    };
    // A second start would destroy the running job (stopping it); the dialog checks isBusy first.
    job = std::make_unique<KitInstaller::Job> (paths, folder, std::move (finished));
}

bool KitInstallStatus::isBusy() const
{
    // Busy means a job is held, not that its thread runs: it stays true from start until the
    // result is delivered.
    return job != nullptr;
}

void KitInstallStatus::showProblem (const juce::String& text)
{
    setColour (juce::Label::textColourId, NativeTheme::findThemeColour (*this, NativeTheme::errorTextColourId));
    setText (text, juce::dontSendNotification);
}

void KitInstallStatus::setBusy (bool busy)
{
    // Faded as well: the theme draws a disabled button like an enabled one.
    for (auto& control : busyControls)
        if (control != nullptr)
        {
            // A control already deleted leaves a null SafePointer and is skipped.
            control->setEnabled (! busy);
            control->setAlpha (busy ? 0.4f : 1.0f);
        }
    // Restores the normal colour after showProblem's error colour.
    setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.75f));
    setText (busy ? "Installing ..." : juce::String(), juce::dontSendNotification);
}
