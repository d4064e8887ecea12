# The modelling library compiles as one unit.
set (VANTREL_MODELLING_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/include_DeruvivurIZE.cpp)
