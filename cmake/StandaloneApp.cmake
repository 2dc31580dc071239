# The Standalone app is our own JUCEApplication around JUCE's StandaloneFilterWindow: it
# opens JACK by default when a JACK server runs, and keeps the window's fixed size in the
# window manager's size hints.
target_sources (Halvorn_Standalone PRIVATE
    standalone/DefaultAudioDevice.cpp
    standalone/DefaultAudioDevice.h
    standalone/FixedWindowSize.cpp
    standalone/FixedWindowSize.h
    standalone/HalvornStandaloneApp.cpp
    standalone/NoDeviceNotice.cpp
    standalone/NoDeviceNotice.h
    standalone/QuietJack.cpp
    standalone/QuietJack.h
    standalone/WindowPlacement.cpp
    standalone/WindowPlacement.h)
target_include_directories (Halvorn_Standalone PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_compile_definitions (Halvorn_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

if (CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_package (X11 REQUIRED)
    target_link_libraries (Halvorn_Standalone PRIVATE X11::X11 ${CMAKE_DL_LIBS})
endif()
