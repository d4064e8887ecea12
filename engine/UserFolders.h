#pragma once

#include <juce_core/juce_core.h>

/** "~/Kelvane/UserData/Vantrel/", created when missing. [any] */
juce::String getUserDataFolder();

/** The user data folder's "Drumkits/", created when missing. [any] */
juce::String getDrumkitsFolder();
