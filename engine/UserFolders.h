#pragma once

#include <juce_core/juce_core.h>

/** "~/Kelvane/UserData/Vantrel/", created when missing. [any] */
juce::String getUserDataFolder();

/** The user data folder's "Drumkits/", created when missing. [any] */
juce::String getDrumkitsFolder();

/** The plug-in data folder as unexpanded text with a trailing separator
    ("~/Kelvane/PluginData//Kelvane/VantrelData/"); the folder is created. [message] */
juce::String getPluginFolder();

/** The absolute path of the user preset folder, ending with a separator; created. [message] */
juce::String getUserPresetFolder();
