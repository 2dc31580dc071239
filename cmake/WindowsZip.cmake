# The Windows zip, included by the root CMakeLists.txt under MinGW after the plug-in and the
# tools: the bundle folder itself, ready to unpack into "Common Files\VST3", and beside it
# halvorn-render.exe, the README, the licence and, in licenses/, the licence of every library
# linked into the module or the program.

set (HALVORN_WINDOWS_ZIP "${CMAKE_BINARY_DIR}/${HALVORN_RC_PRODUCT}-${HALVORN_RC_VERSION}-windows-x64-vst3.zip")
set (HALVORN_WINDOWS_ZIP_STAGE "${CMAKE_BINARY_DIR}/windows-zip")

# Debian's copyright files of what comes from the cross toolchain's packages: the GCC, C++ and
# thread runtimes and the C runtime's startup code, zlib, and JUCE.
set (HALVORN_WINDOWS_SYSTEM_LICENCES
     "gcc-runtime=/usr/share/doc/gcc-mingw-w64-base/copyright"
     "mingw-w64=/usr/share/doc/mingw-w64-x86-64-dev/copyright"
     "zlib=/usr/share/doc/libz-mingw-w64-dev/copyright"
     "juce=/usr/share/doc/juce-modules-source/copyright")

set (HALVORN_WINDOWS_ZIP_COMMANDS
     COMMAND "${CMAKE_COMMAND}" -E rm -rf "${HALVORN_WINDOWS_ZIP_STAGE}" "${HALVORN_WINDOWS_ZIP}"
     COMMAND "${CMAKE_COMMAND}" -E copy_directory "$<TARGET_FILE_DIR:Halvorn_VST3>/../.."
             "${HALVORN_WINDOWS_ZIP_STAGE}/${HALVORN_RC_PRODUCT}.vst3"
     COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
             "${HALVORN_WINDOWS_ZIP_STAGE}/"
     COMMAND "${CMAKE_COMMAND}" -E copy_directory "${HALVORN_WINDOWS_DEPS}/licenses"
             "${HALVORN_WINDOWS_ZIP_STAGE}/licenses")

foreach (entry IN LISTS HALVORN_WINDOWS_SYSTEM_LICENCES)
    string (REPLACE "=" ";" entry "${entry}")
    list (GET entry 0 name)
    list (GET entry 1 file)
    if (NOT EXISTS "${file}")
        message (FATAL_ERROR "The Windows zip needs ${file} (the licence of ${name})")
    endif()
    list (APPEND HALVORN_WINDOWS_ZIP_COMMANDS
          COMMAND "${CMAKE_COMMAND}" -E copy "${file}" "${HALVORN_WINDOWS_ZIP_STAGE}/licenses/${name}/debian-copyright")
endforeach()

set (HALVORN_WINDOWS_ZIP_ENTRIES "${HALVORN_RC_PRODUCT}.vst3" README.md LICENSE licenses)
set (HALVORN_WINDOWS_ZIP_DEPENDS Halvorn_VST3 "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE")

if (TARGET halvorn-render)
    list (APPEND HALVORN_WINDOWS_ZIP_COMMANDS
          COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:halvorn-render>" "${HALVORN_WINDOWS_ZIP_STAGE}/"
          COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/docs/halvorn-render.md" "${HALVORN_WINDOWS_ZIP_STAGE}/"
          COMMAND "${CMAKE_COMMAND}" -E copy_directory "${HALVORN_WINDOWS_RENDER_DEPS}/licenses"
                  "${HALVORN_WINDOWS_ZIP_STAGE}/licenses")
    list (APPEND HALVORN_WINDOWS_ZIP_ENTRIES halvorn-render.exe halvorn-render.md)
    list (APPEND HALVORN_WINDOWS_ZIP_DEPENDS halvorn-render "${PROJECT_SOURCE_DIR}/docs/halvorn-render.md")
endif()

add_custom_command (OUTPUT "${HALVORN_WINDOWS_ZIP}"
    ${HALVORN_WINDOWS_ZIP_COMMANDS}
    COMMAND "${CMAKE_COMMAND}" -E chdir "${HALVORN_WINDOWS_ZIP_STAGE}"
            "${CMAKE_COMMAND}" -E tar cf "${HALVORN_WINDOWS_ZIP}" --format=zip ${HALVORN_WINDOWS_ZIP_ENTRIES}
    DEPENDS ${HALVORN_WINDOWS_ZIP_DEPENDS}
    VERBATIM)
add_custom_target (Halvorn_VST3_zip ALL DEPENDS "${HALVORN_WINDOWS_ZIP}")
