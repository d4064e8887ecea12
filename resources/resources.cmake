# Files embedded into BinaryData, in lookup order.
set (VANTREL_RESOURCE_FILES
    "${CMAKE_CURRENT_LIST_DIR}/70s Kit.drm")
