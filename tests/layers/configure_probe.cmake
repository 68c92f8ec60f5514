# Configures the link probe project for one case and checks the outcome: EXPECT pass, or fail
# with an error matching MESSAGE.
include(${CMAKE_CURRENT_LIST_DIR}/expect_outcome.cmake)

file(REMOVE_RECURSE ${BUILD_DIR})
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${PROBE_DIR} -B ${BUILD_DIR} -G ${GENERATOR}
        -DCMAKE_CXX_COMPILER=${CXX} -DZBX_SOURCE_DIR=${ZBX_SOURCE_DIR} -DZBX_PROBE=${CASE}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
zbx_expect_outcome("configuring the '${CASE}' probe" "${result}" "${errors}")
