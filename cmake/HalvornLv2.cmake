# The LV2 bundle's Turtle: JUCE's helper writes it after linking the LV2 target, and
# Lv2Metadata.cmake completes it in the next step of the same build, so that no build
# leaves a bundle with the helper's text alone.
set (HALVORN_LV2_CLASS "lv2:DistortionPlugin")
set (HALVORN_LV2_DESCRIPTION
     "A clipper that limits the peaks of a mono or stereo signal with a soft-kneed curve the user shapes, applied at eight times the sample rate.")
set (HALVORN_LV2_DECIBEL_PARAMETERS gain size trim out)
set (HALVORN_LV2_SWITCH_PARAMETERS gain_compensation digital_clip)

add_custom_command (TARGET Halvorn_LV2 POST_BUILD
    COMMAND "${CMAKE_COMMAND}"
            "-DBUNDLE=$<TARGET_FILE_DIR:Halvorn_LV2>"
            "-DPLUGIN_URI=${HALVORN_LV2_URI}"
            "-DPLUGIN_CLASS=${HALVORN_LV2_CLASS}"
            "-DDESCRIPTION=${HALVORN_LV2_DESCRIPTION}"
            "-DDECIBEL_PARAMETERS=${HALVORN_LV2_DECIBEL_PARAMETERS}"
            "-DSWITCH_PARAMETERS=${HALVORN_LV2_SWITCH_PARAMETERS}"
            -P "${CMAKE_CURRENT_LIST_DIR}/Lv2Metadata.cmake"
    VERBATIM)
