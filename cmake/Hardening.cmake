# Hardened Linux binaries: the hardening flags Debian's dpkg-buildflags gives with
# hardening=+all (stack protector, FORTIFY_SOURCE, format checks, full RELRO with immediate
# binding), and the stack-clash protection and CET instrumentation Debian 12's dpkg does not
# add. Only these are taken, never its -O2 -g or file-prefix maps: the build's own
# optimisation stays, and none of these flags touches floating-point code generation, so
# every render is the same bit for bit. `hardening-check` in the packaging suite checks the
# shipped binaries.
#
# Optimised builds only (FORTIFY_SOURCE needs optimisation), not the sanitizer builds, and not
# the MinGW cross build (its stack protector and FORTIFY_SOURCE need libssp).

if (CMAKE_CROSSCOMPILING OR HALVORN_HEADLESS_ONLY OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux"
    OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
endif()

find_program (HALVORN_DPKG_BUILDFLAGS dpkg-buildflags)

if (HALVORN_DPKG_BUILDFLAGS)
    set (halvorn_dpkg_flags "")

    foreach (kind CXXFLAGS CPPFLAGS LDFLAGS)
        execute_process (
            COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all "${HALVORN_DPKG_BUILDFLAGS}" --get ${kind}
            OUTPUT_VARIABLE halvorn_flags
            OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE halvorn_result)

        if (halvorn_result EQUAL 0)
            separate_arguments (halvorn_flags UNIX_COMMAND "${halvorn_flags}")
            list (APPEND halvorn_dpkg_flags ${halvorn_flags})
        endif()
    endforeach()
else()
    # What Debian 12's dpkg-buildflags gives with hardening=+all.
    set (halvorn_dpkg_flags -fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2 -Wl,-z,relro -Wl,-z,now)
endif()

set (HALVORN_HARDENING_COMPILE_FLAGS "")
set (HALVORN_HARDENING_LINK_FLAGS "")

foreach (flag IN LISTS halvorn_dpkg_flags)
    if (flag MATCHES "^-fstack-protector|^-D_FORTIFY_SOURCE=|^-Wformat|^-Werror=format-security$|^-fcf-protection|^-fstack-clash-protection$")
        list (APPEND HALVORN_HARDENING_COMPILE_FLAGS "${flag}")
    elseif (flag MATCHES "^-Wl,-z,(relro|now)$")
        list (APPEND HALVORN_HARDENING_LINK_FLAGS "${flag}")
    endif()
endforeach()

list (APPEND HALVORN_HARDENING_COMPILE_FLAGS -fstack-clash-protection -fcf-protection)
list (REMOVE_DUPLICATES HALVORN_HARDENING_COMPILE_FLAGS)
list (REMOVE_DUPLICATES HALVORN_HARDENING_LINK_FLAGS)

set (halvorn_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options ("$<${halvorn_optimised}:${HALVORN_HARDENING_COMPILE_FLAGS}>")
add_link_options ("$<${halvorn_optimised}:${HALVORN_HARDENING_LINK_FLAGS}>")

# Executables as position-independent as the plug-ins, whatever the compiler's default.
include (CheckPIESupported)
check_pie_supported()

message (STATUS "Hardening (optimised builds): ${HALVORN_HARDENING_COMPILE_FLAGS} ${HALVORN_HARDENING_LINK_FLAGS}")
