# zbx_expect_outcome(WHAT RESULT ERRORS): with EXPECT pass, RESULT must be 0; with EXPECT fail it
# must not be, and ERRORS must match MESSAGE. WHAT names what was tried, for the messages.
function(zbx_expect_outcome what result errors)
    if(EXPECT STREQUAL "pass")
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${what} failed; it should have passed:\n${errors}")
        endif()
    elseif(result EQUAL 0)
        message(FATAL_ERROR "${what} passed; it should have failed")
    elseif(NOT errors MATCHES "${MESSAGE}")
        message(FATAL_ERROR "${what} failed without '${MESSAGE}':\n${errors}")
    endif()
endfunction()
