# kagiro_library(NAME SOURCES_DIR [DEPS ...])
# A static library of every .cpp in the calling folder (not recursive), include root = repo root.
function(kagiro_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    # A folder with headers only (so far) becomes an interface library.
    set(scope PUBLIC)
    if(srcs)
        add_library(${name} STATIC ${srcs})
    else()
        add_library(${name} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(${name} ${scope} "${CMAKE_SOURCE_DIR}")
    target_compile_definitions(${name} ${scope}
        KAGIRO_GENERATED_ASSETS="${KAGIRO_GENERATED_ASSETS}"
        KAGIRO_SOURCE_ASSETS="${KAGIRO_SOURCE_ASSETS}")
    if(ARG_DEPS)
        target_link_libraries(${name} ${scope} ${ARG_DEPS})
    endif()
    if(ARG_PRIVATE_DEPS AND srcs)
        target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
    endif()
endfunction()

# kagiro_test(NAME LABEL label [SOURCES ...] [LIBS ...])
# One GoogleTest executable; each discovered test carries the label.
# Without SOURCES, every .cpp in the calling folder is used.
function(kagiro_test name)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_SOURCES)
        file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
    gtest_discover_tests(${name}
        PROPERTIES LABELS "${ARG_LABEL}"
        WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
        DISCOVERY_TIMEOUT 60)
endfunction()

# Sources heavy with templates (Beast/Asio) take many minutes to optimise under the sanitizers;
# in sanitizer builds they compile without optimisation.
function(kagiro_heavy_sources)
    if(KAGIRO_SANITIZE)
        set_source_files_properties(${ARGN}
            PROPERTIES COMPILE_OPTIONS "-O0")
    endif()
endfunction()

# kagiro_link_closure(OUT target): the targets, library files and flags the target links, directly or through
# the libraries it links (a static library's private dependencies link into the program too).
function(kagiro_link_closure out target)
    set(seen "")
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        if(NOT TARGET ${current})
            continue()
        endif()
        get_target_property(aliased ${current} ALIASED_TARGET)
        if(aliased)
            list(APPEND queue ${aliased})
            continue()
        endif()
        get_target_property(type ${current} TYPE)
        get_target_property(imported ${current} IMPORTED)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
            get_target_property(links ${current} LINK_LIBRARIES)
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        foreach(item IN LISTS links interface)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
            if(item MATCHES "^\\$<|^::@|-NOTFOUND$" OR item STREQUAL "")
                continue()
            endif()
            list(APPEND queue ${item})
        endforeach()
    endwhile()
    list(REMOVE_ITEM seen ${target})
    set(${out} ${seen} PARENT_SCOPE)
endfunction()
