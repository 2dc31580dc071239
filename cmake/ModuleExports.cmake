# What the Linux plug-in modules show a host. A host may load modules with global symbol binding,
# and names such as BinaryData::getNamedResource are shared by many JUCE plug-ins: a module that
# exported them could have its lookups land in another plug-in's copy. JUCE compiles the shared
# code and the format targets with hidden visibility; our dsp and asset libraries get it here as
# well, and a linker version script per module keeps everything but the format's entry points
# local, including the copies of libstdc++ templates that hidden visibility alone still exports.
# Version scripts are an ELF matter; the Windows module exports its entry points through the
# framework's declarations and is left as it was.

set (HALVORN_EXPORTS_DIR "${CMAKE_CURRENT_LIST_DIR}/exports")

# The exported names of each module, one per list entry: the ctest check compares the built
# modules against exactly these.
set (HALVORN_VST3_EXPORTS GetPluginFactory ModuleEntry ModuleExit)
set (HALVORN_LV2_EXPORTS lv2_descriptor lv2ui_descriptor)

if (NOT WIN32 AND NOT APPLE)
    foreach (target Halvorn halvorn_editor halvorn_dsp HalvornAssets Halvorn_VST3 Halvorn_LV2 Halvorn_Standalone)
        if (TARGET ${target})
            set_target_properties (${target} PROPERTIES
                C_VISIBILITY_PRESET hidden
                CXX_VISIBILITY_PRESET hidden
                VISIBILITY_INLINES_HIDDEN ON)
        endif()
    endforeach()

    foreach (format VST3 LV2)
        if (TARGET Halvorn_${format})
            string (TOLOWER ${format} script)
            set (script "${HALVORN_EXPORTS_DIR}/${script}.map")
            target_link_options (Halvorn_${format} PRIVATE "LINKER:--version-script=${script}")
            set_property (TARGET Halvorn_${format} APPEND PROPERTY LINK_DEPENDS "${script}")
        endif()
    endforeach()
endif()
