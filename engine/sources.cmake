set (VANTREL_ENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DrumBrain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FolderWalk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KitFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KitStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatternFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PngDecoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Preview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcessorState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RegularFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sampler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SamplerSoundEX.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SamplerVoiceEX.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StateBlob.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StateValues.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserFolders.cpp)
