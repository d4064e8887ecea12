# The widget library; the theme compiles through include_NativeGUI.cpp.
set (VANTREL_WIDGETS_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/AutomationMenu.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Background.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Button.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ComboBox.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Knob.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LabelHolder.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/NewButton.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ParameterManager.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PopupManager.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Resources.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/VectorKnob.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/include_NativeGUI.cpp")
