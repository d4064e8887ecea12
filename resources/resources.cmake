# Files embedded into BinaryData, in lookup order.
set (VANTREL_RESOURCE_FILES
    "${CMAKE_CURRENT_LIST_DIR}/70s Kit.drm"
    "${CMAKE_CURRENT_LIST_DIR}/drumicon.png"
    "${CMAKE_CURRENT_LIST_DIR}/cogIcon.png"
    "${CMAKE_CURRENT_LIST_DIR}/Mixer1.png"
    "${CMAKE_CURRENT_LIST_DIR}/helpIcon.png"
    "${CMAKE_CURRENT_LIST_DIR}/midiicon.png"
    "${CMAKE_CURRENT_LIST_DIR}/mixericon.png"
    "${CMAKE_CURRENT_LIST_DIR}/PowerIconBlue.png"
    "${CMAKE_CURRENT_LIST_DIR}/PowerIconOff.png"
    "${CMAKE_CURRENT_LIST_DIR}/ArrowF.png"
    "${CMAKE_CURRENT_LIST_DIR}/DownloadIcon.png"
    "${CMAKE_CURRENT_LIST_DIR}/drumtest.png"
    "${CMAKE_CURRENT_LIST_DIR}/MontserratMedium.ttf")
