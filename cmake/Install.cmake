# `cmake --install` lays Halvorn out as a Linux system (or a user's ~/.local) expects it:
# the plug-in bundles where hosts look for them (lib/vst3, lib/lv2), the programs in bin,
# the renderer's man page and the documentation under share. CPack packs that same tree
# as a Debian package and as a tarball.
include (GNUInstallDirs)

set (HALVORN_ARTEFACTS_DIR "${CMAKE_BINARY_DIR}/Halvorn_artefacts/$<CONFIG>")
set (HALVORN_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/halvorn")

# Man pages and the change log are installed compressed, as Debian's policy asks.
function (halvorn_install_gzipped source destination)
    get_filename_component (name "${source}" NAME)
    set (compressed "${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}.gz")
    add_custom_command (OUTPUT "${compressed}"
                        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/packaging"
                        COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_CURRENT_SOURCE_DIR}/${source}" "${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}"
                        COMMAND gzip -9nf "${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}"
                        DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${source}"
                        VERBATIM)
    string (MAKE_C_IDENTIFIER "halvorn_gzip_${name}" target)
    add_custom_target (${target} ALL DEPENDS "${compressed}")
    install (FILES "${compressed}" DESTINATION "${destination}")
endfunction()


# The bundles are folders, so install (TARGETS) does not apply and `--strip` passes them
# by: they are stripped here on the same request. Their libraries are loaded, never run,
# so they are not executable.
foreach (format VST3 LV2)
    if (TARGET Halvorn_${format})
        string (TOLOWER "${format}" folder)
        install (DIRECTORY "${HALVORN_ARTEFACTS_DIR}/${format}/Halvorn.${folder}"
                 DESTINATION "${CMAKE_INSTALL_LIBDIR}/${folder}"
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
endforeach()

install (CODE "set (halvorn_strip \"${CMAKE_STRIP}\")")
install (CODE [[
    if (CMAKE_INSTALL_DO_STRIP)
        file (GLOB_RECURSE halvorn_bundle_libraries
              "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/vst3/Halvorn.vst3/*.so"
              "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/lv2/Halvorn.lv2/*.so")
        foreach (library ${halvorn_bundle_libraries})
            execute_process (COMMAND "${halvorn_strip}" --strip-unneeded --remove-section=.comment --remove-section=.note "${library}"
                             COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
]])

# The Standalone app is installed as `halvorn`: programs on a Linux PATH are lower case.
if (TARGET Halvorn_Standalone)
    install (PROGRAMS "$<TARGET_FILE:Halvorn_Standalone>"
             DESTINATION "${CMAKE_INSTALL_BINDIR}"
             RENAME halvorn)
    install (CODE [[
        if (CMAKE_INSTALL_DO_STRIP)
            execute_process (COMMAND "${halvorn_strip}" --strip-unneeded --remove-section=.comment --remove-section=.note
                                     "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/halvorn"
                             COMMAND_ERROR_IS_FATAL ANY)
        endif()
    ]])
    halvorn_install_gzipped (packaging/halvorn.1 "${CMAKE_INSTALL_MANDIR}/man1")
    install (FILES packaging/halvorn.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" RENAME com.tolvanic.Halvorn.desktop)
    install (FILES assets/icon.svg DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" RENAME com.tolvanic.Halvorn.svg)
endif()

if (TARGET halvorn-render)
    install (TARGETS halvorn-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
    install (CODE [[
        if (CMAKE_INSTALL_DO_STRIP)
            execute_process (COMMAND "${halvorn_strip}" --remove-section=.comment --remove-section=.note
                                     "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/halvorn-render"
                             COMMAND_ERROR_IS_FATAL ANY)
        endif()
    ]])

    # The man page is made from the renderer's own --help and --version at build time,
    # so the two cannot drift apart.
    find_program (HALVORN_HELP2MAN help2man)
    find_program (HALVORN_GZIP gzip)

    if (HALVORN_HELP2MAN AND HALVORN_GZIP)
        set (manual_page "${CMAKE_CURRENT_BINARY_DIR}/man/halvorn-render.1")
        add_custom_command (OUTPUT "${manual_page}.gz"
                            COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/man"
                            COMMAND "${CMAKE_COMMAND}" -E env "HALVORN_RENDER=$<TARGET_FILE:halvorn-render>"
                                    "${HALVORN_HELP2MAN}" --no-info --section=1 --source=Tolvanic
                                    "--name=render audio files through the Halvorn clipper"
                                    "--include=${CMAKE_CURRENT_SOURCE_DIR}/packaging/halvorn-render.h2m"
                                    --output=${manual_page} "${CMAKE_CURRENT_SOURCE_DIR}/packaging/help-for-man.sh"
                            COMMAND "${HALVORN_GZIP}" -9nf "${manual_page}"
                            DEPENDS halvorn-render "${CMAKE_CURRENT_SOURCE_DIR}/packaging/halvorn-render.h2m"
                                    "${CMAKE_CURRENT_SOURCE_DIR}/packaging/help-for-man.sh"
                            COMMENT "Writing the halvorn-render man page from its --help"
                            VERBATIM)
        add_custom_target (halvorn_render_manual_page ALL DEPENDS "${manual_page}.gz")
        install (FILES "${manual_page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    else()
        message (WARNING "help2man (Debian package help2man) or gzip not found: no man page for halvorn-render")
    endif()
endif()

install (FILES README.md LICENSE DESTINATION "${HALVORN_DOC_DIR}")
install (DIRECTORY docs/ DESTINATION "${HALVORN_DOC_DIR}/docs"
         FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "*.svg")
install (FILES packaging/copyright DESTINATION "${HALVORN_DOC_DIR}")
install (FILES assets/fonts/OFL.txt DESTINATION "${HALVORN_DOC_DIR}" RENAME OFL-Poppins.txt)

# A Debian package without a revision is a native one: its change log is changelog.gz.
halvorn_install_gzipped (packaging/changelog "${HALVORN_DOC_DIR}")

include (cmake/Packages.cmake)
