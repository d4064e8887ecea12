# The factory kit maker's code without its main(), shared by the tool and the kit tests.
set (VANTREL_FACTORY_KIT_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SoundFontReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SamplePreparation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PngEncoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DrumPictures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FactoryKitBuilder.cpp)
