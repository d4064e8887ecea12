# Embeds files into a static library exposing the usual BinaryData interface
# (per-resource pointers and sizes, namedResourceList, originalFilenames,
# getNamedResource).  The bytes go in through assembler .incbin, which costs
# nothing at compile time even for a multi-megabyte kit.

function (vantrel_embed_resources target)
    cmake_parse_arguments (ARG "" "NAMESPACE" "FILES" ${ARGN})
    if (NOT ARG_NAMESPACE)
        set (ARG_NAMESPACE BinaryData)
    endif()

    set (outDir "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    file (MAKE_DIRECTORY "${outDir}")

    set (header "// Generated: embedded resources.\n#pragma once\n\nnamespace ${ARG_NAMESPACE}\n{\n")
    set (asm "")
    set (cpp "// Generated: embedded resources.\n#include \"${ARG_NAMESPACE}.h\"\n#include <cstring>\n\n")
    set (externs "")
    set (ptrs "")
    set (names "")
    set (originals "")
    set (lookups "")
    set (count 0)

    foreach (path IN LISTS ARG_FILES)
        get_filename_component (abs "${path}" ABSOLUTE)
        get_filename_component (fileName "${abs}" NAME)
        file (SIZE "${abs}" size)
        string (MAKE_C_IDENTIFIER "${fileName}" ident)
        set (sym "vantrel_res_${ident}")

        string (APPEND asm "    .section .rodata.${sym},\"a\"\n    .balign 16\n    .global ${sym}\n${sym}:\n    .incbin \"${abs}\"\n    .byte 0\n")
        string (APPEND externs "extern \"C\" const char ${sym}[];\n")
        string (APPEND header "    extern const char* ${ident};\n    const int ${ident}Size = ${size};\n\n")
        string (APPEND ptrs "const char* ${ARG_NAMESPACE}::${ident} = ${sym};\n")
        string (APPEND names "    \"${ident}\",\n")
        string (APPEND originals "    \"${fileName}\",\n")
        string (APPEND lookups "    if (std::strcmp (name, \"${ident}\") == 0) { size = ${ident}Size; return ${ident}; }\n")
        math (EXPR count "${count} + 1")
        set_property (SOURCE "${outDir}/${ARG_NAMESPACE}.S" APPEND PROPERTY OBJECT_DEPENDS "${abs}")
    endforeach()

    string (APPEND header
        "    extern const char* namedResourceList[];\n"
        "    extern const char* originalFilenames[];\n"
        "    const int namedResourceListSize = ${count};\n\n"
        "    /** Returns the bytes of a resource by identifier, or nullptr. */\n"
        "    const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);\n\n"
        "    /** Returns the original file name of a resource identifier, or nullptr. */\n"
        "    const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);\n"
        "}\n")

    string (APPEND cpp "${externs}\n${ptrs}\n"
        "const char* ${ARG_NAMESPACE}::namedResourceList[] =\n{\n${names}    nullptr\n};\n\n"
        "const char* ${ARG_NAMESPACE}::originalFilenames[] =\n{\n${originals}    nullptr\n};\n\n"
        "const char* ${ARG_NAMESPACE}::getNamedResource (const char* name, int& size)\n{\n"
        "    size = 0;\n    if (name == nullptr) return nullptr;\n${lookups}    return nullptr;\n}\n\n"
        "const char* ${ARG_NAMESPACE}::getNamedResourceOriginalFilename (const char* name)\n{\n"
        "    if (name == nullptr) return nullptr;\n"
        "    for (int i = 0; i < namedResourceListSize; ++i)\n"
        "        if (std::strcmp (namedResourceList[i], name) == 0)\n"
        "            return originalFilenames[i];\n"
        "    return nullptr;\n}\n")
    string (APPEND asm "    .section .note.GNU-stack,\"\",@progbits\n")

    file (CONFIGURE OUTPUT "${outDir}/${ARG_NAMESPACE}.h" CONTENT "${header}" @ONLY)
    file (CONFIGURE OUTPUT "${outDir}/${ARG_NAMESPACE}.cpp" CONTENT "${cpp}" @ONLY)
    file (CONFIGURE OUTPUT "${outDir}/${ARG_NAMESPACE}.S" CONTENT "${asm}" @ONLY)

    add_library (${target} STATIC "${outDir}/${ARG_NAMESPACE}.cpp" "${outDir}/${ARG_NAMESPACE}.S")
    target_include_directories (${target} PUBLIC "${outDir}")
    set_target_properties (${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_FILES})
endfunction()
