# The libraries of a Windows halvorn-render, included by tools/CMakeLists.txt under MinGW. They
# are static builds made from Debian's sources (scripts/windows/build-render-deps.sh), so the
# program runs on a bare Windows without any DLL beside it.

set (HALVORN_WINDOWS_RENDER_DEPS "" CACHE PATH
     "Prefix holding the static libsndfile, its codecs and libebur128 built for Windows (scripts/windows/build-render-deps.sh)")

# libsndfile first: the static archives are searched once each, in this order.
set (HALVORN_WINDOWS_RENDER_ARCHIVES sndfile FLAC vorbisenc vorbis opus ogg ebur128)

add_library (halvorn_render_libraries INTERFACE)

foreach (library IN LISTS HALVORN_WINDOWS_RENDER_ARCHIVES)
    set (archive "${HALVORN_WINDOWS_RENDER_DEPS}/lib/lib${library}.a")
    if (NOT EXISTS "${archive}")
        message (FATAL_ERROR
                 "HALVORN_WINDOWS_RENDER_DEPS must name a prefix with lib/lib${library}.a: run "
                 "scripts/windows/build-render-deps.sh and pass -DHALVORN_WINDOWS_RENDER_DEPS=<its prefix>, "
                 "or configure with -DHALVORN_BUILD_TOOLS=OFF")
    endif()
    target_link_libraries (halvorn_render_libraries INTERFACE "${archive}")
endforeach()

target_include_directories (halvorn_render_libraries INTERFACE "${HALVORN_WINDOWS_RENDER_DEPS}/include")

# libsndfile is built without its MPEG decoder (mpg123 and LAME are not built here), so the
# Windows program reads no MP3 and says so.
set (HALVORN_RENDER_MP3 OFF)

# Without it FLAC's headers declare every function as imported from a DLL.
target_compile_definitions (halvorn_render_libraries INTERFACE FLAC__NO_DLL)
