# The factory content maker's code without its main(), shared by the tool and its tests.
set (VANTREL_FACTORY_CONTENT_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FactoryContent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FactoryPresets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatternLibrary.cpp)
set (VANTREL_FACTORY_MANUAL "${CMAKE_CURRENT_LIST_DIR}/Vantrel Manual.html")
