# The Linux release artefacts, made by `cpack` from the install tree: a Debian package
# (halvorn_<version>_amd64.deb) and a tarball of the same tree for installing by hand.
set (CPACK_PACKAGE_NAME "halvorn")
set (CPACK_PACKAGE_VENDOR "Tolvanic")
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_PACKAGE_CONTACT "Tolvanic <support@tolvanic.com>")
set (CPACK_PACKAGE_HOMEPAGE_URL "${HALVORN_WEBSITE}")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "mastering clipper plug-in (VST3, LV2, standalone)")
set (CPACK_RESOURCE_FILE_LICENSE "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")
set (CPACK_STRIP_FILES ON)
set (CPACK_GENERATOR "DEB;TGZ")
set (CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")

set (CPACK_PACKAGE_FILE_NAME "halvorn-${PROJECT_VERSION}-linux-x86_64")

set (CPACK_DEBIAN_PACKAGE_NAME "halvorn")
set (CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set (CPACK_DEBIAN_PACKAGE_SECTION "sound")
set (CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set (CPACK_DEBIAN_PACKAGE_MAINTAINER "Tolvanic <support@tolvanic.com>")
set (CPACK_DEBIAN_PACKAGE_DESCRIPTION
     "Halvorn shapes peaks with a soft-kneed curve bent by three knobs (Soft, Shape,
Hard), run at eight times the host's sample rate. The package holds the VST3
and LV2 plug-ins, a standalone application for ALSA and JACK, and
halvorn-render, which renders audio files through the same clipper.")
set (CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set (CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# dpkg-shlibdeps finds what the programs and plug-ins link; JUCE opens the X11 libraries
# and the JACK client library at run time with dlopen, which it cannot see. The Standalone
# app links libX11 itself, so shlibdeps names it then, with its version, and the list
# below leaves it out to name no package twice.
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (halvorn_opened_libraries libxext6 libxinerama1 libxrandr2 libxcursor1 libxss1)

if (NOT TARGET Halvorn_Standalone)
    list (PREPEND halvorn_opened_libraries libx11-6)
endif()

list (JOIN halvorn_opened_libraries ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set (CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0")

include (CPack)
