# Include paths say the layers. Every header is included by its path from the project's top
# ("pc/machine.h", "intro/player/mixer.h", "host/session/session.h"), but no target gets the top
# itself: each layer has an include root of its own in the build tree, a folder holding only a
# link to that layer's sources, and a target gets the roots of the layers it may use. A library
# hands its root on to what links it, so the program sees pc/ and itself, the virtual PC only
# itself, and a host header included from the program or the virtual PC does not compile.
function(zbx_layer_root layer out)
    set(root ${CMAKE_BINARY_DIR}/include-roots/${layer})
    if(NOT EXISTS ${root}/${layer})
        file(MAKE_DIRECTORY ${root})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${root}/${layer} SYMBOLIC)
    endif()
    set(${out} ${root} PARENT_SCOPE)
endfunction()

# zbx_sees(TARGET PUBLIC|PRIVATE|INTERFACE LAYER...): the target includes the layers' headers.
function(zbx_sees target visibility)
    foreach(layer IN LISTS ARGN)
        zbx_layer_root(${layer} root)
        target_include_directories(${target} ${visibility} ${root})
    endforeach()
endfunction()
