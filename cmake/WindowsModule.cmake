# The Windows side of the plug-in build, included by the root CMakeLists.txt under MinGW once the
# plug-in target exists. It makes Halvorn.vst3 a module that loads on a bare Windows: the GCC,
# C++ and thread runtimes linked in statically, the image libraries JUCE expects from the system
# linked in from static builds, a version resource and symbols stripped. cmake/WindowsZip.cmake zips it.

set (HALVORN_WINDOWS_DEPS "" CACHE PATH
     "Prefix holding the static libpng and libjpeg built for Windows (scripts/windows/build-deps.sh)")

foreach (library libpng16.a libjpeg.a)
    if (NOT EXISTS "${HALVORN_WINDOWS_DEPS}/lib/${library}")
        message (FATAL_ERROR
                 "HALVORN_WINDOWS_DEPS must name a prefix with lib/${library}: run scripts/windows/build-deps.sh "
                 "and pass -DHALVORN_WINDOWS_DEPS=<its prefix>")
    endif()
endforeach()

# Debian's JUCE leaves out its own copies of zlib, libpng and libjpeg and includes the system
# headers instead. juce_core already asks for "z", which -static resolves to libz-mingw-w64's libz.a.
target_include_directories (Halvorn PRIVATE "${HALVORN_WINDOWS_DEPS}/include")
target_link_libraries (Halvorn
    PRIVATE
        "${HALVORN_WINDOWS_DEPS}/lib/libpng16.a"
        "${HALVORN_WINDOWS_DEPS}/lib/libjpeg.a"
        z)

target_link_options (Halvorn_VST3 PRIVATE -static -static-libgcc -static-libstdc++)

# JUCE 7 gives plug-in modules no version resource of their own, so build one from the same
# target properties the VST3 factory publishes.
get_target_property (HALVORN_RC_PRODUCT Halvorn JUCE_PRODUCT_NAME)
get_target_property (HALVORN_RC_COMPANY Halvorn JUCE_COMPANY_NAME)
get_target_property (HALVORN_RC_VERSION Halvorn JUCE_VERSION)

if (NOT HALVORN_RC_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message (FATAL_ERROR "The plug-in version \"${HALVORN_RC_VERSION}\" is not of the form major.minor.patch")
endif()

set (HALVORN_RC_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
string (TIMESTAMP HALVORN_RC_YEAR "%Y" UTC)
configure_file ("${CMAKE_CURRENT_LIST_DIR}/../plugin/HalvornVersion.rc.in"
                "${CMAKE_CURRENT_BINARY_DIR}/HalvornVersion.rc" @ONLY)
target_sources (Halvorn_VST3 PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/HalvornVersion.rc")

add_custom_command (TARGET Halvorn_VST3 POST_BUILD
    COMMAND "${CMAKE_STRIP}" --strip-all "$<TARGET_FILE:Halvorn_VST3>"
    VERBATIM)

# The bundle says what it was built from and under which licence. Only JUCE 7 builds with MinGW
# (JUCE 8 stops at an #error), so the binary is under JUCE 7's open-source licence, the GPLv3.
file (READ "${HALVORN_WINDOWS_DEPS}/versions.txt" HALVORN_DEPS_VERSIONS)
set (HALVORN_DEPS_FALLBACKS "")
if (EXISTS "${HALVORN_WINDOWS_DEPS}/fallbacks.txt")
    file (READ "${HALVORN_WINDOWS_DEPS}/fallbacks.txt" HALVORN_DEPS_FALLBACKS)
endif()
set (HALVORN_BINARY_LICENCE
     "This binary is built on JUCE ${JUCE_VERSION} under JUCE 7's open-source licence, the GNU\n"
     "General Public License version 3, and is distributed under GPL-3.0-or-later like\n"
     "Halvorn's source code (LICENSE.txt).\n")
string (CONCAT HALVORN_BUILD_INFO
        "${HALVORN_RC_PRODUCT} ${HALVORN_RC_VERSION}, VST3 for Windows x64\n"
        "Built with JUCE ${JUCE_VERSION} and MinGW-w64 GCC ${CMAKE_CXX_COMPILER_VERSION}.\n\n"
        ${HALVORN_BINARY_LICENCE}
        "\nStatic libraries linked in, built from these Debian source packages:\n"
        "${HALVORN_DEPS_VERSIONS}")
if (HALVORN_DEPS_FALLBACKS)
    string (APPEND HALVORN_BUILD_INFO "\nOlder than the newest Debian lists (the newest could not be fetched):\n${HALVORN_DEPS_FALLBACKS}")
endif()
set (HALVORN_ZIP_NOTES "${CMAKE_BINARY_DIR}/zip-notes")
file (WRITE "${HALVORN_ZIP_NOTES}/BUILD-INFO.txt" "${HALVORN_BUILD_INFO}")
configure_file ("${CMAKE_CURRENT_LIST_DIR}/../LICENSE" "${HALVORN_ZIP_NOTES}/LICENSE.txt" COPYONLY)
set (HALVORN_ZIP_NOTE_FILES "${HALVORN_ZIP_NOTES}/BUILD-INFO.txt" "${HALVORN_ZIP_NOTES}/LICENSE.txt")
add_custom_command (TARGET Halvorn_VST3 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E make_directory "$<TARGET_FILE_DIR:Halvorn_VST3>/../Resources"
    COMMAND "${CMAKE_COMMAND}" -E copy ${HALVORN_ZIP_NOTE_FILES} "$<TARGET_FILE_DIR:Halvorn_VST3>/../Resources/"
    VERBATIM)

