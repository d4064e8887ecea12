# Puts the factory content into the plug-in bundle: cmake -DCONTENT=<folder> -DBUNDLE=<x.vst3>
# -P CopyBundleContent.cmake. The bundle then holds exactly the content's files (under
# Contents/Resources/FactoryContent/); unchanged files are left as they are.
if (NOT IS_DIRECTORY "${CONTENT}")
    message (FATAL_ERROR "no factory content in ${CONTENT}")
endif()
set (target "${BUNDLE}/Contents/Resources/FactoryContent")

file (GLOB_RECURSE wanted RELATIVE "${CONTENT}" LIST_DIRECTORIES false "${CONTENT}/*")
set (present "")
if (IS_DIRECTORY "${target}")
    file (GLOB_RECURSE present RELATIVE "${target}" LIST_DIRECTORIES false "${target}/*")
endif()
list (SORT wanted)
list (SORT present)
if (NOT wanted STREQUAL present)
    file (REMOVE_RECURSE "${target}")
endif()

# Copies keep the content's timestamps, so a file already copied is skipped.
file (COPY "${CONTENT}/" DESTINATION "${target}")
