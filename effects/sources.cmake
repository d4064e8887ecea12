set (VANTREL_EFFECTS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DrumBrainProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReverbSub.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KVMonoReverb.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HPLP.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZoziDazuProcessor.cpp)
