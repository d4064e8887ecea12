// The files a fresh install puts into the plug-in data folder: the pattern library,
// the factory presets and mappings, and the manual.
#pragma once

#include "engine/FactoryFiles.h"

#include <juce_core/juce_core.h>

namespace factorycontent
{
/** The name of the list of installed factory files, kept in the plug-in data folder; the
    plug-in adds the files it writes itself. */
constexpr const char* manifestName = FactoryFiles::manifestName;

/** Writes the whole content into folder (earlier content there is replaced; nothing
    else in it is touched): "MIDI/<style>/<category>/<name>.mid",
    "Presets/<name>.preset", "Mappings/<name>.map" and "Vantrel Manual.html" (a copy of
    manual). The same bytes on every run. False with a message on failure. [message] */
bool writeContent (const juce::File& folder, const juce::File& manual, juce::String& error);

/** Every file below folder as a path relative to it ("/" separated), sorted. [any] */
juce::StringArray listFiles (const juce::File& folder);

/** Installs content (a folder written by writeContent) into pluginFolder as a product
    installer would: the factory files of an earlier install (named in its manifest)
    are removed with the folders they leave empty, every content file is copied in
    (each to a temporary file renamed over its target), and the new manifest is
    written, all under the folder's FactoryFiles::ManifestLock (waited for at most
    FactoryFiles::manifestLockWaitMs). Nothing outside pluginFolder is touched, nor any
    file there that no manifest names. False with a message on failure. [message] */
bool install (const juce::File& content, const juce::File& pluginFolder, juce::String& error);
} // namespace factorycontent
