# Warnings. The project's own sources are compiled with the warning flags of
# halvorn_warning_flags, and with -Werror when HALVORN_WARNINGS_AS_ERRORS is on (CI, and the
# release, debug and scalar presets). JUCE's headers are system headers to them, so a warning is
# always about the project's code. JUCE's module sources, which JUCE's CMake compiles into
# every target that links a module, are JUCE's code: their warnings stay warnings.
option (HALVORN_WARNINGS_AS_ERRORS "Make every warning in the project's own sources an error" OFF)

add_library (halvorn_warning_flags INTERFACE)
target_link_libraries (halvorn_warning_flags INTERFACE juce::juce_recommended_warning_flags)

get_target_property (HALVORN_JUCE_MODULES_DIR juce::juce_core INTERFACE_JUCE_MODULE_PATH)

# A directory named both ways is searched as a system directory by GCC and clang, so the
# modules' own -I from JUCE's targets no longer matters.
include_directories (SYSTEM "${HALVORN_JUCE_MODULES_DIR}")

# GCC 12 warns that ListenerList stores the address of a local iterator; JUCE removes it
# again before the function returns. The module sources include that header by a relative
# path, which the system directory above does not cover.
if (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
    set (HALVORN_JUCE_SOURCE_OPTIONS -Wno-dangling-pointer)
else()
    set (HALVORN_JUCE_SOURCE_OPTIONS)
endif()

file (GLOB HALVORN_JUCE_MODULE_SOURCES "${HALVORN_JUCE_MODULES_DIR}/*/*.cpp")

# halvorn_set_warning_options (DIRECTORY): -Werror on the project's own C and C++ sources
# of every target made in DIRECTORY and below it, the JUCE options on JUCE's module sources.
function (halvorn_set_warning_options directory)
    if (HALVORN_JUCE_SOURCE_OPTIONS AND HALVORN_JUCE_MODULE_SOURCES)
        set_property (SOURCE ${HALVORN_JUCE_MODULE_SOURCES} DIRECTORY "${directory}"
                      APPEND PROPERTY COMPILE_OPTIONS ${HALVORN_JUCE_SOURCE_OPTIONS})
    endif()

    if (HALVORN_WARNINGS_AS_ERRORS)
        get_property (targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach (target IN LISTS targets)
            get_target_property (type ${target} TYPE)
            if (type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
                continue()
            endif()

            get_target_property (sources ${target} SOURCES)
            get_target_property (target_source_dir ${target} SOURCE_DIR)
            foreach (source IN LISTS sources)
                if (source MATCHES "\\$<" OR NOT source MATCHES "\\.(c|cc|cpp|cxx)$")
                    continue()
                endif()
                cmake_path (ABSOLUTE_PATH source BASE_DIRECTORY "${target_source_dir}" NORMALIZE OUTPUT_VARIABLE path)
                cmake_path (IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE own)
                cmake_path (IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE generated)
                set (juce OFF)
                if (HALVORN_JUCE_DIR)
                    cmake_path (IS_PREFIX HALVORN_JUCE_DIR "${path}" NORMALIZE juce)
                endif()
                if (NOT own OR generated OR juce)
                    continue()
                endif()
                get_property (options SOURCE "${path}" TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS)
                if (NOT "-Werror" IN_LIST options)
                    set_property (SOURCE "${path}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -Werror)
                endif()
            endforeach()
        endforeach()
    endif()

    get_property (subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach (subdirectory IN LISTS subdirectories)
        halvorn_set_warning_options ("${subdirectory}")
    endforeach()
endfunction()

# Once every target of the project is known.
cmake_language (DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL halvorn_set_warning_options "${PROJECT_SOURCE_DIR}")
