# Include paths say the layers. Every header is included by its path from the project's top
# ("pc/machine.h", "intro/player/mixer.h", "host/session/session.h"), but no target gets the top
# itself: each layer has an include root of its own in the build tree, a folder holding only a
# link to that layer's sources, and a target gets the roots of the layers it may use. A library
# hands its root on to what links it, so the virtual PC sees only itself, and a host header
# included from the program or the virtual PC does not compile. The program sees itself and, of
# the virtual PC, only what a root of single headers holds (zbx_header_root): pc/system.h and the
# types it deliberately exposes.
function(zbx_layer_root layer out)
    set(root ${CMAKE_BINARY_DIR}/include-roots/${layer})
    if(NOT EXISTS ${root}/${layer})
        file(MAKE_DIRECTORY ${root})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${root}/${layer} SYMBOLIC)
    endif()
    set(${out} ${root} PARENT_SCOPE)
endfunction()

# zbx_header_root(NAME LAYER HEADER...): a root holding only the headers named (paths within the
# layer's folder), each a link to its source at the path it has in the layer. Its folder is made
# afresh at every configure, so a header taken off the list is gone from it. Sets ZBX_ROOT_NAME.
function(zbx_header_root name layer)
    set(root ${CMAKE_BINARY_DIR}/include-roots/${name})
    file(REMOVE_RECURSE ${root})
    foreach(header IN LISTS ARGN)
        set(source ${PROJECT_SOURCE_DIR}/${layer}/${header})
        if(NOT EXISTS ${source})
            message(FATAL_ERROR "zbx_header_root(${name}): there is no ${layer}/${header}")
        endif()
        get_filename_component(folder ${root}/${layer}/${header} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        file(CREATE_LINK ${source} ${root}/${layer}/${header} SYMBOLIC)
    endforeach()
    set(ZBX_ROOT_${name} ${root} PARENT_SCOPE)
endfunction()

# zbx_sees(TARGET PUBLIC|PRIVATE|INTERFACE LAYER...): the target includes the layers' headers.
function(zbx_sees target visibility)
    foreach(layer IN LISTS ARGN)
        zbx_layer_root(${layer} root)
        target_include_directories(${target} ${visibility} ${root})
    endforeach()
endfunction()
