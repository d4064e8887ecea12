set (VANTREL_EFFECTS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DrumBrainProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StripLatency.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReverbSub.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KVMonoReverb.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HPLP.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZoziDazuProcessor.cpp)
# Dynamics chain: transient shaper, limiter, tape stage.
list (APPEND VANTREL_EFFECTS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TransientDSP.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TransientPlusMono.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TransientPlusStereo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LimiterTransProcessorSample.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MonoLimiterV1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Limiter101Processor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuickSwitch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SturerProcessor.cpp)
# The strip's four effect processors.
list (APPEND VANTREL_EFFECTS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DrumEQProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DrumCompProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DrumVerbProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DrumDynProcessor.cpp)
