# The layers point one way: host -> pc <- intro. Each library of ours has a row here naming every
# library of ours it may link, directly or through others; zbx_check_layers() walks each one's
# links to the end (LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES, LINK_ONLY included) and fails
# configuring on a library it reaches that its row does not name, or on a library with no row.
# Outside libraries (libpng, FFmpeg, SDL2, GoogleTest) are not ours and not checked here; the
# programs (the hosts, tools, tests, benchmarks) are the top and may link anything.
#
# A new library needs a row, and a place in its layer's group below if it is to serve the rows
# above: those name the groups, so they need no change. A library that may link another one
# than before needs that one in its row.

# zbx_may_link(LIBRARY [OURS...]): LIBRARY's row.
macro(zbx_may_link library)
    set(ZBX_MAY_LINK_${library} ${ARGN})
    set(ZBX_HAS_ROW_${library} TRUE)
endmacro()

# The layers' libraries, bottom up, as the rows above them name them.
set(ZBX_LAYER_BASE zbx_options)
set(ZBX_LAYER_ASSETS zbx_assets zbx_picture zbx_font_sheet zbx_scroll_text zbx_tune zbx_tables)
set(ZBX_LAYER_PC zbx_pc_program zbx_pc)
set(ZBX_LAYER_PROGRAM zbx_intro ${ZBX_LAYER_PC} ${ZBX_LAYER_ASSETS} ${ZBX_LAYER_BASE})
# What the hosts share (session, presentation, captures), and the hosts built on it.
set(ZBX_LAYER_HOST_SHARED zbx_session zbx_session_plain zbx_present zbx_screen_watch zbx_capture
    zbx_capture_plain zbx_output)
set(ZBX_LAYER_HOSTS zbx_host zbx_host_headless ${ZBX_LAYER_HOST_SHARED} ${ZBX_LAYER_PROGRAM})

# Everything's compile settings.
zbx_may_link(zbx_options)
# The virtual PC: the C++ standard library only.
zbx_may_link(zbx_pc ${ZBX_LAYER_BASE})
zbx_may_link(zbx_pc_program zbx_pc ${ZBX_LAYER_BASE})
# The program's data, and the program, which reaches the virtual PC through pc/system.h.
foreach(asset IN LISTS ZBX_LAYER_ASSETS)
    zbx_may_link(${asset} ${ZBX_LAYER_BASE})
endforeach()
zbx_may_link(zbx_assets ${ZBX_LAYER_ASSETS} ${ZBX_LAYER_BASE})
zbx_may_link(zbx_intro ${ZBX_LAYER_PC} ${ZBX_LAYER_ASSETS} ${ZBX_LAYER_BASE})
# The hosts' shared rooms: the presentation and the captures need the virtual PC alone (the
# presenter, scaler and pacing only its headers; the output files, which zorbitex-play
# shares, the card's interface), the session runs the program.
zbx_may_link(zbx_present ${ZBX_LAYER_BASE})
zbx_may_link(zbx_screen_watch zbx_present ${ZBX_LAYER_PC} ${ZBX_LAYER_BASE})
zbx_may_link(zbx_output ${ZBX_LAYER_PC} ${ZBX_LAYER_BASE})
zbx_may_link(zbx_capture zbx_output ${ZBX_LAYER_PC} ${ZBX_LAYER_BASE})
zbx_may_link(zbx_capture_plain zbx_output ${ZBX_LAYER_PC} ${ZBX_LAYER_BASE})
zbx_may_link(zbx_session zbx_capture zbx_output ${ZBX_LAYER_PROGRAM})
# The same session on the captures without libpng: for the libretro core, which needs no library
# beyond the standard one.
zbx_may_link(zbx_session_plain zbx_capture_plain zbx_output ${ZBX_LAYER_PROGRAM})
# The hosts. The recorder module (FFmpeg) uses the virtual PC's types, none of its code, and the
# presenter's scaler.
zbx_may_link(zbx_host_headless ${ZBX_LAYER_HOST_SHARED} ${ZBX_LAYER_PROGRAM})
zbx_may_link(zbx_host zbx_host_headless ${ZBX_LAYER_HOST_SHARED} ${ZBX_LAYER_PROGRAM})
zbx_may_link(zbx_host_window ${ZBX_LAYER_HOSTS})
zbx_may_link(zbx_host_web ${ZBX_LAYER_HOST_SHARED} ${ZBX_LAYER_PROGRAM})
zbx_may_link(zbx_recorder zbx_present ${ZBX_LAYER_BASE})
zbx_may_link(zorbitex-record zbx_recorder zbx_present ${ZBX_LAYER_BASE})
zbx_may_link(zbx_player_program ${ZBX_LAYER_PROGRAM})
# The libretro core: the plain session, the presentation, nothing with a library of its own.
zbx_may_link(zbx_libretro zbx_session_plain zbx_capture_plain zbx_output zbx_present
    zbx_screen_watch ${ZBX_LAYER_PROGRAM})
zbx_may_link(zorbitex_libretro zbx_libretro zbx_session_plain zbx_capture_plain zbx_output
    zbx_present zbx_screen_watch ${ZBX_LAYER_PROGRAM})
# The tools' own libraries: the manual pages' converter, which knows no layer.
zbx_may_link(zbx_man_page ${ZBX_LAYER_BASE})
# The tests' own libraries.
zbx_may_link(zbx_test_main ${ZBX_LAYER_PROGRAM})
zbx_may_link(zbx_test_support zbx_player_program ${ZBX_LAYER_HOSTS})
zbx_may_link(zbx_other_recorder ${ZBX_LAYER_BASE})

# The non-imported targets defined in `folder` and the folders below it.
function(zbx_targets_below folder out)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(subfolder IN LISTS subfolders)
        zbx_targets_below(${subfolder} below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The libraries of ours that `target` names in its links.
function(zbx_direct_links target out)
    set(items)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(value ${target} ${property})
        if(value)
            list(APPEND items ${value})
        endif()
    endforeach()
    set(links)
    foreach(item IN LISTS items)
        # A link made from another folder than the target's is marked with the folder it came
        # from (::@(...)); a private link of a static library stands as $<LINK_ONLY:name>.
        if(item MATCHES "^::@")
            continue()
        endif()
        string(REGEX REPLACE "^\\$<LINK_ONLY:([^$<>]+)>$" "\\1" item "${item}")
        if(item MATCHES "\\$<")
            message(FATAL_ERROR "${target} links ${item}: cmake/Layers.cmake cannot check that "
                "link; name the library plainly or as $<LINK_ONLY:name>")
        endif()
        if(TARGET ${item})
            get_target_property(imported ${item} IMPORTED)
            if(NOT imported)
                list(APPEND links ${item})
            endif()
        endif()
    endforeach()
    list(REMOVE_DUPLICATES links)
    set(${out} ${links} PARENT_SCOPE)
endfunction()

# Checks every library of ours against its row; fails configuring with every breach found.
function(zbx_check_layers)
    zbx_targets_below(${CMAKE_SOURCE_DIR} targets)
    set(libraries)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "_LIBRARY$")
            list(APPEND libraries ${target})
        endif()
    endforeach()
    set(breaches)
    foreach(library IN LISTS libraries)
        if(NOT ZBX_HAS_ROW_${library})
            list(APPEND breaches "${library} has no row in cmake/Layers.cmake")
            continue()
        endif()
        # Breadth first from the library; each library reached remembers how (its path).
        set(queue ${library})
        set(reached ${library})
        set(path_${library} ${library})
        while(queue)
            list(POP_FRONT queue current)
            zbx_direct_links(${current} links)
            foreach(link IN LISTS links)
                if(link IN_LIST reached)
                    continue()
                endif()
                list(APPEND reached ${link})
                set(path_${link} "${path_${current}} -> ${link}")
                if(link IN_LIST ZBX_MAY_LINK_${library})
                    list(APPEND queue ${link})
                else()
                    # What lies behind a forbidden library is that library's own breach.
                    list(APPEND breaches "${library} may not link ${link} (${path_${link}})")
                endif()
            endforeach()
        endwhile()
    endforeach()
    if(breaches)
        list(JOIN breaches "\n  " text)
        message(FATAL_ERROR "The layers are broken:\n  ${text}\n"
            "(each library's row in cmake/Layers.cmake names all it may link)")
    endif()
endfunction()
