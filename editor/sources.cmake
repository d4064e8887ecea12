set (VANTREL_EDITOR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DrumComp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DrumDyn.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DrumEditPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DrumEQ.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DrumVerb.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorSeams.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EffectPanelSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EffectsPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileWriting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MixerView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PresetLoader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ViewTree.cpp)
