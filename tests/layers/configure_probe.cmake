# Configures the link probe project for one case and checks the outcome: EXPECT pass, or fail
# with an error matching MESSAGE.
file(REMOVE_RECURSE ${BUILD_DIR})
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${PROBE_DIR} -B ${BUILD_DIR} -G ${GENERATOR}
        -DCMAKE_CXX_COMPILER=${CXX} -DZBX_SOURCE_DIR=${ZBX_SOURCE_DIR} -DZBX_PROBE=${CASE}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
if(EXPECT STREQUAL "pass")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "configuring the '${CASE}' probe failed:\n${errors}")
    endif()
elseif(result EQUAL 0)
    message(FATAL_ERROR "configuring the '${CASE}' probe passed; it should have failed")
elseif(NOT errors MATCHES "${MESSAGE}")
    message(FATAL_ERROR "configuring the '${CASE}' probe failed without '${MESSAGE}':\n${errors}")
endif()
