# Configures the link probe project for one case and checks the outcome: EXPECT pass, or fail
# with an error matching MESSAGE. The probe's build folder is a scratch folder of its own in the
# temporary folder, removed again: the test writes nothing into the build tree.
include(${CMAKE_CURRENT_LIST_DIR}/expect_outcome.cmake)

set(temporary "$ENV{TMPDIR}")
if(temporary STREQUAL "")
    set(temporary /tmp)
endif()
string(RANDOM LENGTH 12 unique)
set(BUILD_DIR "${temporary}/zbx-link-probe-${CASE}-${unique}")
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${PROBE_DIR} -B ${BUILD_DIR} -G ${GENERATOR}
        -DCMAKE_CXX_COMPILER=${CXX} -DZBX_SOURCE_DIR=${ZBX_SOURCE_DIR} -DZBX_PROBE=${CASE}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
file(REMOVE_RECURSE ${BUILD_DIR})
zbx_expect_outcome("configuring the '${CASE}' probe" "${result}" "${errors}")
