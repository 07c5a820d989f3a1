# Every target links tavisk_options: the standard, the warnings and Qt's strictness.
add_library(tavisk_options INTERFACE)
target_compile_features(tavisk_options INTERFACE cxx_std_20)
target_compile_definitions(tavisk_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_FOREACH
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
if(MSVC)
    target_compile_options(tavisk_options INTERFACE /W4 /utf-8)
    if(TAVISK_WERROR)
        target_compile_options(tavisk_options INTERFACE /WX)
    endif()
else()
    target_compile_options(tavisk_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual
        -Wcast-align -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
    if(TAVISK_WERROR)
        target_compile_options(tavisk_options INTERFACE -Werror)
    endif()
endif()

# The relative relocations, nearly half of the executable's, packed into a bitmap: less of the
# file to map and read at each start.
if(NOT WIN32 AND NOT MSVC)
    include(CheckLinkerFlag)
    check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" TAVISK_LINKER_PACKS_RELOCS)
    if(TAVISK_LINKER_PACKS_RELOCS)
        target_link_options(tavisk_options INTERFACE -Wl,-z,pack-relative-relocs)
    endif()
endif()

# tavisk_top_level(target...): programs the scripts start from the top of the build folder.
function(tavisk_top_level)
    set_target_properties(${ARGN} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

# tavisk_headers(target folder...): the folders (under src/) whose headers the target offers, as
# "<folder>/name.h", to itself and to the targets that link it. Each library has an include root
# of its own that holds only links to its folders, so a header of a layer the target does not
# link, or of another window, is not found and the wrong-way include fails to compile. Where the
# build host cannot make links, every target sees all of src/ instead (and CI still checks).
function(tavisk_headers target)
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    foreach(folder IN LISTS ARGN)
        get_filename_component(parent ${root}/${folder} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        set(linked 0)
        if(NOT IS_SYMLINK ${root}/${folder})
            file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder}
                RESULT linked SYMBOLIC)
        endif()
        if(NOT linked STREQUAL "0")
            target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
        endif()
    endforeach()
    target_include_directories(${target} PUBLIC ${root})
endfunction()

# tavisk_os_sources(<var> <name>...): the one place that picks a layer's backend for the OS built
# for: <name>_windows.cpp on Windows; elsewhere <name>_linux.cpp, or <name>_posix.cpp where the
# backend serves any POSIX system. Shared files carry no OS #if.
function(tavisk_os_sources var)
    set(files "")
    foreach(name IN LISTS ARGN)
        if(WIN32)
            list(APPEND files ${name}_windows.cpp)
        elseif(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}_linux.cpp)
            list(APPEND files ${name}_linux.cpp)
        else()
            list(APPEND files ${name}_posix.cpp)
        endif()
    endforeach()
    set(${var} ${files} PARENT_SCOPE)
endfunction()
