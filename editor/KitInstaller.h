// Copies kit files into the kit library folder.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace KitInstaller
{
/** What one install did, by file name. */
struct Result
{
    juce::StringArray installed; ///< copied into the folder (or already the file there)
    juce::StringArray notKits;   ///< ".drm" files that are no regular file or whose kit body does not start with the kit magic
    juce::StringArray tooLarge;  ///< kits larger than any kit the library reads
    juce::StringArray failed;    ///< kits whose copy failed (unreadable, disk full, stopped); the old file stays
    int ignored = 0;             ///< other files and folders, and paths that are not absolute
};

/** True for a regular file (links followed; a FIFO or a device is never opened) whose
    name ends in ".drm" (lower case) and whose kit body (the inflated zlib stream)
    starts with `KitFile::magic`. [any] */
bool isKitFile (const juce::File& file);

/** Copies each kit file among paths, in order, to a file of the same name directly in
    folder. Each copy goes to a hidden temporary file there and is renamed over the
    target, so a failed copy never deletes or truncates a kit already in the folder.
    Kits larger than the library reads are refused. keepGoing, when set, is asked
    before every chunk of a copy; false stops the install (the kit being copied counts
    as failed, the later ones are not looked at). [any] */
Result install (const juce::StringArray& paths, const juce::File& folder, const std::function<bool()>& keepGoing = {});

/** One line that says why nothing was installed. [any] */
juce::String describeFailure (const Result& result);

/** One install on a thread of its own, so copying a large kit never holds up the window.
    The result reaches onDone on the message thread, unless the job was destroyed
    before. Destroying the job stops a copy in progress (its temporary file is removed,
    no partial kit is left) and waits for the thread, which ends within one chunk. */
class Job : private juce::Thread
{
public:
    /** Starts the install at once. [message] */
    Job (juce::StringArray paths, juce::File folder, std::function<void (const Result&)> onDone);
    /** Stops the install and waits for its thread. [message] */
    ~Job() override;

    /** True until the install has ended. [message] */
    bool isRunning() const { return isThreadRunning(); }

    /** Called on the install thread before every chunk copied; tests slow the copy with
        it. Returns the previous one; an empty function removes it. [any] */
    static std::function<void()> setChunkObserver (std::function<void()> observer);

private:
    void run() override;

    const juce::StringArray paths;
    const juce::File folder;
    std::function<void (const Result&)> onDone;
    juce::WeakReference<Job> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Job)
    JUCE_DECLARE_NON_COPYABLE (Job)
};
} // namespace KitInstaller

/** The install dialog's status line: says what the install is doing or why it installed
    nothing, and owns the running install, so that closing the dialog (or the window)
    stops it. [message] */
class KitInstallStatus : public juce::Label
{
public:
    KitInstallStatus();
    ~KitInstallStatus() override;

    /** Starts installing paths into folder: says so and disables `busyControls` until the
        result reached onDone. [message] */
    void start (const juce::StringArray& paths, const juce::File& folder,
                std::function<void (const KitInstaller::Result&)> onDone);
    /** True while an install runs. [message] */
    bool isBusy() const;

    /** Shows a problem (red) or clears the line. [message] */
    void showProblem (const juce::String& text);

    /** Controls disabled while an install runs. */
    juce::Array<juce::Component::SafePointer<juce::Component>> busyControls;

private:
    void setBusy (bool busy);

    std::unique_ptr<KitInstaller::Job> job;
};
