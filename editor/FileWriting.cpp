#include "FileWriting.h"

bool replaceFileAtomically (const juce::File& target, const void* data, size_t size)
{
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory() || target.isDirectory())
        return false;

    const auto temp = folder.getNonexistentChildFile ("." + target.getFileName() + "-", ".tmp", false);
    bool written = false;
    {
        juce::FileOutputStream out (temp);
        if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
        {
            written = size == 0 || out.write (data, size);
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    if (written && temp.moveFileTo (target))
        return true;

    temp.deleteFile();
    return false;
}
