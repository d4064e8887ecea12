set (VANTREL_EDITOR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ComponentWithOwnedArrayComponents.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DialogInComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DrumEditPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorSeams.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileWriting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KitInstallDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KitInstaller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MidiMapFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MidiMapScreen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MixerView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PresetLoader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ViewTree.cpp)
