# Programs that run the plug-in's own code (tests, benchmarks, tools) link the shared-code
# target `Halvorn`, so they exercise exactly what the plug-in formats load. JUCE's module
# targets are linked privately into it; a consumer takes over its include paths and
# definitions so that it sees the same configuration of the JUCE headers.
function (halvorn_link_shared_code target)
    target_link_libraries (${target} PRIVATE Halvorn)
    target_include_directories (${target} PRIVATE $<TARGET_PROPERTY:Halvorn,INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} PRIVATE $<TARGET_PROPERTY:Halvorn,COMPILE_DEFINITIONS>)
    target_compile_features (${target} PRIVATE cxx_std_17)
endfunction()

# Programs that show the editor (its tests, the plug-in formats) link the editor library on
# top of the shared code.
function (halvorn_link_editor target)
    halvorn_link_shared_code (${target})
    target_link_libraries (${target} PRIVATE halvorn_editor)
endfunction()
