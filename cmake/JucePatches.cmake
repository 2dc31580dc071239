# JUCE 7.0.5's VST3 client with the fixes in cmake/juce-patches (see its README.md): a host
# can reach each fault from outside, so they are fixed for the build rather than documented.
#
# The client's VST3 entry file and VST3 folder are copied into the build tree, the patches are
# applied to the copy, and the VST3 entry of the VST3 wrapper target's sources is pointed at
# it. Everything else stays the installed JUCE: the copy's utility folder is a link to the
# installed one, so that a header the wrapper includes by a relative path is the same file as
# the one the module header includes (clang, unlike GCC, takes two copies of a file for two
# files, and #pragma once would let both in).
# A JUCE other than 7.0.5 (HALVORN_JUCE_DIR) is built as it is.

if (HALVORN_JUCE_DIR OR NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
    return()
endif()

get_target_property (halvorn_client_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set (halvorn_client_source "${halvorn_client_modules}/juce_audio_plugin_client")
set (halvorn_patched_root "${CMAKE_BINARY_DIR}/juce-patched")
set (halvorn_patched_client "${halvorn_patched_root}/juce_audio_plugin_client")
file (GLOB halvorn_juce_patches "${CMAKE_CURRENT_LIST_DIR}/juce-patches/*.patch")
list (SORT halvorn_juce_patches)

find_program (HALVORN_PATCH_PROGRAM patch)

if (NOT HALVORN_PATCH_PROGRAM)
    message (FATAL_ERROR "Patching JUCE's VST3 client needs the patch program: install the Debian package patch")
endif()

# The copy is made again whenever a patch or the installed JUCE changes.
set (halvorn_patch_stamp "VST3 entry and folder copied, utility linked\n")
foreach (halvorn_patch IN LISTS halvorn_juce_patches "${halvorn_client_source}/VST3/juce_VST3_Wrapper.cpp")
    file (SHA256 "${halvorn_patch}" halvorn_hash)
    string (APPEND halvorn_patch_stamp "${halvorn_hash}\n")
    set_property (DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${halvorn_patch}")
endforeach()

set (halvorn_stamp_file "${halvorn_patched_root}/applied.txt")
set (halvorn_old_stamp "")
if (EXISTS "${halvorn_stamp_file}")
    file (READ "${halvorn_stamp_file}" halvorn_old_stamp)
endif()

if (NOT halvorn_old_stamp STREQUAL halvorn_patch_stamp)
    file (REMOVE_RECURSE "${halvorn_patched_root}")
    file (MAKE_DIRECTORY "${halvorn_patched_client}")
    file (COPY "${halvorn_client_source}/juce_audio_plugin_client_VST3.cpp" "${halvorn_client_source}/VST3"
          DESTINATION "${halvorn_patched_client}")
    file (CREATE_LINK "${halvorn_client_source}/utility" "${halvorn_patched_client}/utility" SYMBOLIC)

    foreach (halvorn_patch IN LISTS halvorn_juce_patches)
        execute_process (
            COMMAND "${HALVORN_PATCH_PROGRAM}" --batch --forward --no-backup-if-mismatch -p1 -i "${halvorn_patch}"
            WORKING_DIRECTORY "${halvorn_patched_client}"
            RESULT_VARIABLE halvorn_patch_result
            OUTPUT_VARIABLE halvorn_patch_output
            ERROR_VARIABLE halvorn_patch_output)

        if (NOT halvorn_patch_result EQUAL 0)
            file (REMOVE_RECURSE "${halvorn_patched_root}")
            message (FATAL_ERROR
                "${halvorn_patch} no longer applies to JUCE's VST3 client in ${halvorn_client_source}:\n"
                "${halvorn_patch_output}\n"
                "Update the patch for this JUCE (cmake/juce-patches/README.md says what each part fixes).")
        endif()
    endforeach()

    file (WRITE "${halvorn_stamp_file}" "${halvorn_patch_stamp}")
endif()

get_target_property (halvorn_vst3_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
set (halvorn_vst3_entry "${halvorn_client_source}/juce_audio_plugin_client_VST3.cpp")
list (FIND halvorn_vst3_sources "${halvorn_vst3_entry}" halvorn_vst3_index)

if (halvorn_vst3_index EQUAL -1)
    message (FATAL_ERROR "JUCE's VST3 wrapper target has no source ${halvorn_vst3_entry} to replace with the patched copy")
endif()

list (REMOVE_AT halvorn_vst3_sources ${halvorn_vst3_index})
list (INSERT halvorn_vst3_sources ${halvorn_vst3_index} "${halvorn_patched_client}/juce_audio_plugin_client_VST3.cpp")
set_target_properties (juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${halvorn_vst3_sources}")
