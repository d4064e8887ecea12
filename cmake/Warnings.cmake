# Warnings are errors in the project's own sources. Some of our targets also compile
# JUCE's module sources (pulled in through the juce:: module libraries); those keep
# their warnings as warnings, so -Werror goes on each of our source files rather than
# on whole targets. JUCE's headers are included as system headers in our targets, so
# what clang finds inside them (in templates our code instantiates too) stays JUCE's.

# Every target defined in dir and the directories below it.
function (vantrel_collect_targets dir out)
    get_property (targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property (subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach (sub IN LISTS subdirs)
        vantrel_collect_targets ("${sub}" subTargets)
        list (APPEND targets ${subTargets})
    endforeach()
    set (${out} ${targets} PARENT_SCOPE)
endfunction()

# Adds -Werror to the C and C++ sources of every target that lie in this project's
# source or build tree.
function (vantrel_warnings_as_errors)
    get_target_property (juceIncludes juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
    vantrel_collect_targets ("${PROJECT_SOURCE_DIR}" targets)
    foreach (target IN LISTS targets)
        get_target_property (type ${target} TYPE)
        if (type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
            continue()
        endif()
        target_include_directories (${target} SYSTEM PRIVATE ${juceIncludes})
        # A source with options of its own stays out of a unity batch; targets built in
        # batches (the test programs, all of whose sources are ours) get -Werror whole.
        get_target_property (unity ${target} UNITY_BUILD)
        if (unity)
            target_compile_options (${target} PRIVATE -Werror)
            continue()
        endif()
        get_target_property (sources ${target} SOURCES)
        get_target_property (targetDir ${target} SOURCE_DIR)
        foreach (source IN LISTS sources)
            if (source MATCHES "^\\$<")
                continue()
            endif()
            get_filename_component (path "${source}" ABSOLUTE BASE_DIR "${targetDir}")
            get_filename_component (extension "${path}" LAST_EXT)
            if (NOT extension MATCHES "^\\.(c|cc|cpp|cxx|mm)$")
                continue()
            endif()
            string (FIND "${path}" "${PROJECT_SOURCE_DIR}/" inSource)
            string (FIND "${path}" "${PROJECT_BINARY_DIR}/" inBuild)
            if (inSource EQUAL 0 OR inBuild EQUAL 0)
                set_property (SOURCE "${path}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -Werror)
            endif()
        endforeach()
    endforeach()
endfunction()

# Turns GCC's -Wdangling-pointer off for the framework's module sources, in every target
# that compiles them (the module libraries hand their sources to the targets that link
# them): GCC 12 finds it by the dozen in the framework's listener list
# (juce_ListenerList.h, inlined there). Clang has no such warning; our own sources keep it.
function (vantrel_quiet_framework_sources)
    if (NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 12)
        return()
    endif()
    vantrel_collect_targets ("${PROJECT_SOURCE_DIR}" targets)
    set (frameworkSources)
    set (compilingTargets)
    foreach (target IN LISTS targets)
        get_target_property (type ${target} TYPE)
        if (type STREQUAL "UTILITY")
            continue()
        elseif (NOT type STREQUAL "INTERFACE_LIBRARY")
            list (APPEND compilingTargets ${target})
            continue()
        endif()
        get_target_property (sources ${target} INTERFACE_SOURCES)
        foreach (source IN LISTS sources)
            get_filename_component (extension "${source}" LAST_EXT)
            if (source MATCHES "^\\$<" OR NOT IS_ABSOLUTE "${source}" OR NOT extension MATCHES "^\\.(cc|cpp|cxx)$")
                continue()
            endif()
            string (FIND "${source}" "${PROJECT_SOURCE_DIR}/" inSource)
            string (FIND "${source}" "${PROJECT_BINARY_DIR}/" inBuild)
            if (NOT inSource EQUAL 0 AND NOT inBuild EQUAL 0)
                list (APPEND frameworkSources "${source}")
            endif()
        endforeach()
    endforeach()
    list (REMOVE_DUPLICATES frameworkSources)
    if (frameworkSources AND compilingTargets)
        set_property (SOURCE ${frameworkSources} TARGET_DIRECTORY ${compilingTargets}
                      APPEND PROPERTY COMPILE_OPTIONS -Wno-dangling-pointer)
    endif()
endfunction()
