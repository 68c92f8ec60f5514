# cmake -DPROGRAM=FILE -DOUTPUT=FILE -P capture_help.cmake: writes what `PROGRAM --help` prints
# to OUTPUT, and fails when the program does.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help ended with ${status}")
endif()
