# Writes the seed corpora into WORK, adds the seeds kept in the source tree, and runs every
# fuzz target once over its corpus (libFuzzer's replay of the files given). Fails when a
# target fails or does not exit cleanly.
file (REMOVE_RECURSE "${WORK}")
file (MAKE_DIRECTORY "${WORK}")
execute_process (COMMAND "${SEEDS}" "${WORK}" RESULT_VARIABLE result)
if (NOT result EQUAL 0)
    message (FATAL_ERROR "seed tool failed: ${result}")
endif()

foreach (target kit state midi map)
    file (GLOB kept "${SOURCE_CORPORA}/corpus-${target}/*")
    file (COPY ${kept} DESTINATION "${WORK}/fuzz-corpus-${target}")
    file (GLOB inputs "${WORK}/fuzz-corpus-${target}/*")
    list (LENGTH inputs count)
    if (count LESS 3)
        message (FATAL_ERROR "${target}: only ${count} seeds")
    endif()
    execute_process (COMMAND "${FUZZ_DIR}/vantrel_fuzz_${target}" -rss_limit_mb=4096 ${inputs}
                     RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if (NOT result EQUAL 0)
        message (FATAL_ERROR "${target}: exit ${result}\n${out}")
    endif()
    message (STATUS "${target}: ${count} seeds replayed")
endforeach()
