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
    # Every library and its folder, for the structure tests' check of includes against dependencies.
    file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    set_property(GLOBAL APPEND PROPERTY KAGIRO_LIBRARIES "${name}=${folder}")
endfunction()

# kagiro_test(NAME LABEL label [STORE_PER_TEST] [HEAVY slots] [SOURCES ...] [LIBS ...])
# One GoogleTest executable; each discovered test carries the label.
# Without SOURCES, every .cpp in the calling folder is used.
# STORE_PER_TEST: the shared settings store is closed around every test, so each test opens it from its
# own data folder. HEAVY: each test takes that many slots of the "heavy" resource (game processes).
function(kagiro_test name)
    cmake_parse_arguments(ARG "STORE_PER_TEST" "LABEL;HEAVY" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_SOURCES)
        file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    endif()
    if(ARG_STORE_PER_TEST)
        list(APPEND ARG_SOURCES "${CMAKE_SOURCE_DIR}/tests/common/store_per_test.cpp")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
    set(properties LABELS "${ARG_LABEL}")
    if(ARG_HEAVY)
        list(APPEND properties RESOURCE_GROUPS "heavy:${ARG_HEAVY}")
    endif()
    gtest_discover_tests(${name}
        PROPERTIES ${properties}
        WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
        DISCOVERY_TIMEOUT 60)
endfunction()

# Tests that start the game or draw with software GL take up to a gigabyte and several cores each. Called
# deferred at the end of a folder (cmake_language(DEFER CALL kagiro_heavy_tests)), it gives every test the
# folder added itself one slot of the "heavy" resource, unless it asks for others; test.sh sets how many
# slots the machine has, so only that many run at once.
function(kagiro_heavy_tests)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        get_test_property(${test} RESOURCE_GROUPS groups)
        if(NOT groups)
            set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS "heavy:1")
        endif()
    endforeach()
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
