# Finds the JUCE 8 source archive that CI keeps beside the project (../shared/juce), checks it
# and unpacks it once per build folder. Sourced by the suites that build against JUCE 8.
# shellcheck shell=bash

juce8_version=8.0.12
juce8_archive="${HALVORN_JUCE8_ARCHIVE:-$repo_root/../shared/juce/JUCE-$juce8_version.tar.gz}"
# The checksum of the archive as published beside it; a different archive named through
# HALVORN_JUCE8_ARCHIVE brings its own HALVORN_JUCE8_SHA256.
juce8_sha256="${HALVORN_JUCE8_SHA256:-319a7d535966e7d4ae8a23c2a806d5a839a2be92a03f9154d0470bcb42f7699c}"

juce8_present() { [ -f "$juce8_archive" ]; }

# juce8_unpack FOLDER: checks the archive and leaves JUCE's sources in FOLDER/JUCE-<version>,
# printing that path. An unpacked tree is reused while its stamp names the same checksum.
juce8_unpack()
{
    local folder="$1" actual
    actual=$(sha256sum "$juce8_archive" | cut -d' ' -f1)
    if [ "$actual" != "$juce8_sha256" ]; then
        echo "juce8: $juce8_archive has SHA-256 $actual, expected $juce8_sha256" >&2
        return 1
    fi
    local tree="$folder/JUCE-$juce8_version"
    if [ ! -f "$folder/.unpacked" ] || [ "$(cat "$folder/.unpacked")" != "$actual" ] || [ ! -f "$tree/CMakeLists.txt" ]; then
        rm -rf "$folder"
        mkdir -p "$folder"
        tar -xzf "$juce8_archive" -C "$folder"
        [ -f "$tree/CMakeLists.txt" ] || { echo "juce8: the archive did not unpack to JUCE-$juce8_version/" >&2; return 1; }
        echo "$actual" > "$folder/.unpacked"
    fi
    echo "$tree"
}
