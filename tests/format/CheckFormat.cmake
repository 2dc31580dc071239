# cmake -DCLANG_FORMAT=... -DGIT=... -DSOURCE_DIR=... -P CheckFormat.cmake
# Fails when a C++ file is not laid out as .clang-format says. The files are the ones git
# tracks; outside a git checkout (an unpacked source tarball), those of the source folders.
cmake_minimum_required (VERSION 3.22)

if (NOT CLANG_FORMAT)
    message (FATAL_ERROR "format: clang-format-14 is missing (Debian package clang-format-14)")
endif()

set (files)
if (GIT)
    execute_process (COMMAND "${GIT}" -C "${SOURCE_DIR}" -c core.quotePath=off ls-files -- "*.cpp" "*.h" "*.inl"
                     OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_QUIET)
    if (status EQUAL 0)
        string (REPLACE "\n" ";" files "${listing}")
    endif()
endif()

if (NOT files)
    set (folders plugin dsp ui tools standalone tests bench)
    foreach (folder ${folders})
        file (GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.inl")
        list (APPEND files ${found})
    endforeach()
    list (SORT files)
endif()

list (FILTER files EXCLUDE REGEX "^$")
list (LENGTH files count)
if (count EQUAL 0)
    message (FATAL_ERROR "format: no C++ files found under ${SOURCE_DIR}")
endif()

execute_process (COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${files}
                 WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE status)
if (NOT status EQUAL 0)
    message (FATAL_ERROR "format: the files above are not formatted; run: git ls-files '*.cpp' '*.h' '*.inl' | xargs clang-format-14 -i")
endif()
message ("format: ${count} C++ files laid out as .clang-format says")
