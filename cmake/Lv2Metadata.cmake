# Completes the Turtle that JUCE's LV2 helper writes into the bundle, run by CMake right
# after the helper on every build of the LV2 target:
#
#   cmake -D BUNDLE=<dir>.lv2 -D PLUGIN_URI=<uri> -D PLUGIN_CLASS=<lv2 class>
#         -D DESCRIPTION=<sentence> -D DECIBEL_PARAMETERS=<id;id...>
#         -D SWITCH_PARAMETERS=<id;id...> -P Lv2Metadata.cmake
#
# The helper files every plug-in under lv2:Plugin, writes the maintainer's e-mail as a
# relative IRI, repeats the name as the description and gives no units; a few of its
# statements are also not valid LV2 (lv2_validate reports them). Each edit below either
# finds the helper's text, or finds it already edited; anything else is an error, so a
# JUCE that writes its Turtle differently stops the build here instead of shipping an
# unedited bundle.

foreach (variable BUNDLE PLUGIN_URI PLUGIN_CLASS DESCRIPTION DECIBEL_PARAMETERS SWITCH_PARAMETERS)
    if (NOT DEFINED ${variable})
        message (FATAL_ERROR "Lv2Metadata.cmake needs -D ${variable}=...")
    endif()
endforeach()

# Replaces `from` by `to` in `text_var` unless that is done already. An edit that adds
# to the text leaves `from` in it, one that takes away leaves `to`: each is looked for in
# the form that tells the edited text from the helper's.
function (lv2_edit text_var from to what)
    string (FIND "${${text_var}}" "${from}" found)
    string (FIND "${${text_var}}" "${to}" done)
    string (FIND "${to}" "${from}" adds)
    if (adds GREATER_EQUAL 0 AND done GREATER_EQUAL 0)
        return()
    endif()
    if (found LESS 0)
        if (done LESS 0)
            message (FATAL_ERROR "LV2 metadata: cannot find ${what} in the generated Turtle of ${BUNDLE}")
        endif()
        return()
    endif()
    string (REPLACE "${from}" "${to}" edited "${${text_var}}")
    set (${text_var} "${edited}" PARENT_SCOPE)
endfunction()

function (lv2_read name var)
    if (NOT EXISTS "${BUNDLE}/${name}")
        message (FATAL_ERROR "LV2 metadata: ${BUNDLE}/${name} is missing")
    endif()
    file (READ "${BUNDLE}/${name}" text)
    set (${var} "${text}" PARENT_SCOPE)
endfunction()

function (lv2_write name text)
    file (READ "${BUNDLE}/${name}" old)
    if (NOT old STREQUAL text)
        file (WRITE "${BUNDLE}/${name}" "${text}")
    endif()
endfunction()

string (REPLACE "\"" "\\\"" description "${DESCRIPTION}")

# dsp.ttl
lv2_read (dsp.ttl dsp)

# doap:maintainer and doap:release belong to a doap:Project; LV2 plug-ins are one.
lv2_edit (dsp "\ta lv2:Plugin ;\n\tdoap:name"
              "\ta lv2:Plugin , ${PLUGIN_CLASS} , doap:Project ;\n\tdoap:name"
              "the plug-in's type")
string (REGEX REPLACE "\tdoap:description \"[^\"]*\" ;" "\tdoap:description \"${description}\" ;" dsp "${dsp}")
string (REGEX REPLACE "foaf:mbox <([^:>]+@[^>]+)>" "foaf:mbox <mailto:\\1>" dsp "${dsp}")

foreach (id ${DECIBEL_PARAMETERS})
    lv2_edit (dsp "plug:${id}\n\ta lv2:Parameter ;\n"
                  "plug:${id}\n\ta lv2:Parameter ;\n\tunits:unit units:db ;\n"
                  "the parameter ${id}")
endforeach()

# lv2:portProperty is for ports; a patch parameter says it is a switch by its range.
foreach (id ${SWITCH_PARAMETERS})
    string (FIND "${dsp}" "plug:${id}\n\ta lv2:Parameter ;\n" start)
    if (start LESS 0)
        message (FATAL_ERROR "LV2 metadata: cannot find the parameter ${id} in ${BUNDLE}/dsp.ttl")
    endif()
    string (SUBSTRING "${dsp}" ${start} -1 rest)
    string (FIND "${rest}" "\n\n" length)
    string (SUBSTRING "${rest}" 0 ${length} block)
    string (REPLACE "rdfs:range atom:Float ;" "rdfs:range atom:Bool ;" edited "${block}")
    string (REGEX REPLACE "\t ;\n\tlv2:portProperty [^;]*;\n" " ;\n" edited "${edited}")
    string (REPLACE "${block}" "${edited}" dsp "${dsp}")
endforeach()

string (FIND "${dsp}" "\tdoap:description \"${description}\" ;" has_description)
string (FIND "${dsp}" "foaf:mbox <mailto:" has_mailto)
string (FIND "${dsp}" "lv2:portProperty lv2:enumeration" has_parameter_properties)
if (has_description LESS 0 OR has_mailto LESS 0 OR has_parameter_properties GREATER_EQUAL 0)
    message (FATAL_ERROR "LV2 metadata: the description, the e-mail or a switch of ${BUNDLE}/dsp.ttl is left unedited")
endif()
lv2_write (dsp.ttl "${dsp}")

# ui.ttl: ui:noUserResize is a feature, not extension data; opts:interface is extension
# data, not a feature.
lv2_read (ui.ttl ui)
lv2_edit (ui "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;"
             "\t\topts:interface ,\n\t\tui:resize ;"
             "the editor's extension data")
lv2_edit (ui "\t\topts:interface ,\n\t\topts:options ;"
             "\t\topts:options ;"
             "the editor's optional features")
lv2_write (ui.ttl "${ui}")

# manifest.ttl: the presets store the program number under a property of the plug-in's
# own, which nothing defines.
lv2_read (manifest.ttl manifest)
set (program_property "<${PLUGIN_URI}:Program>")
string (FIND "${manifest}" "${program_property} \"" uses_program)
string (FIND "${manifest}" "${program_property}\n\ta rdf:Property" defines_program)
if (uses_program GREATER_EQUAL 0 AND defines_program LESS 0)
    string (APPEND manifest
            "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
            "\n"
            "${program_property}\n"
            "\ta rdf:Property ;\n"
            "\trdfs:label \"program\" ;\n"
            "\trdfs:comment \"The index of the plug-in's program that a preset selects.\" ;\n"
            "\trdfs:range xsd:int .\n")
endif()
lv2_write (manifest.ttl "${manifest}")
