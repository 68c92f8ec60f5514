# Where `cmake --install` puts everything, from the GNU install directories (a Debian build's
# lib/<multiarch> included), and the paths from the installed program to its own files, which the
# program follows at run time: an installation works from any prefix and can be moved whole.
#
#   ZBX_INSTALL_GAMESDIR       zorbitex                     games      (/usr/games)
#   CMAKE_INSTALL_BINDIR       zorbitex-play                bin        (/usr/bin)
#   ZBX_INSTALL_GAMEDATADIR/zorbitex  the tune              share/games/zorbitex
#   CMAKE_INSTALL_LIBDIR/zorbitex     the recorder module   lib/<multiarch>/zorbitex
#   CMAKE_INSTALL_LIBDIR/libretro     the libretro core     lib/<multiarch>/libretro
#   CMAKE_INSTALL_DATADIR/libretro/info  the core's info    share/libretro/info
include(GNUInstallDirs)

set(ZBX_INSTALL_GAMESDIR games CACHE PATH
    "Where the intro's program goes, relative to the prefix (Debian's place for games and demos)")
set(ZBX_INSTALL_GAMEDATADIR ${CMAKE_INSTALL_DATADIR}/games CACHE PATH
    "Where the intro's data folder goes, relative to the prefix")
set(ZBX_RECORDER_PACKAGE "" CACHE STRING
    "The package that holds the recorder module when an installation is split into packages")

set(ZBX_INSTALL_TUNEDIR ${ZBX_INSTALL_GAMEDATADIR}/zorbitex)
set(ZBX_INSTALL_RECORDERDIR ${CMAKE_INSTALL_LIBDIR}/zorbitex)
set(ZBX_INSTALL_LIBRETRODIR ${CMAKE_INSTALL_LIBDIR}/libretro)
set(ZBX_INSTALL_LIBRETRO_INFODIR ${CMAKE_INSTALL_DATADIR}/libretro/info)

# The absolute form of an install directory at the configured prefix.
function(zbx_full_install_dir dir out)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
    endif()
endfunction()

zbx_full_install_dir(${ZBX_INSTALL_GAMESDIR} zbx_full_games)
zbx_full_install_dir(${ZBX_INSTALL_TUNEDIR} zbx_full_tune)
zbx_full_install_dir(${ZBX_INSTALL_RECORDERDIR} zbx_full_recorder)
set(ZBX_FULL_INSTALL_TUNEDIR ${zbx_full_tune})
set(ZBX_FULL_INSTALL_RECORDERDIR ${zbx_full_recorder})
# From the program's folder to the tune's and the recorder's, e.g. ../share/games/zorbitex.
file(RELATIVE_PATH ZBX_TUNE_FROM_PROGRAM ${zbx_full_games} ${zbx_full_tune})
file(RELATIVE_PATH ZBX_RECORDER_FROM_PROGRAM ${zbx_full_games} ${zbx_full_recorder})
foreach(path ZBX_TUNE_FROM_PROGRAM ZBX_RECORDER_FROM_PROGRAM)
    if(${path} STREQUAL "")
        set(${path} .)
    endif()
endforeach()
