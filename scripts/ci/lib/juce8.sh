# Where the JUCE 8 suites find JUCE 8, which no Debian package or registry carries: a checkout
# named by HALVORN_JUCE8_DIR, or a source archive named by HALVORN_JUCE8_ARCHIVE (checked
# against HALVORN_JUCE8_SHA256, by default the checksum of the 8.0.12 archive, and unpacked once
# per build folder). Where neither is given, the suites that source this are skipped.
# shellcheck shell=bash

juce8_version=8.0.12
juce8_dir="${HALVORN_JUCE8_DIR:-}"
juce8_archive="${HALVORN_JUCE8_ARCHIVE:-}"
juce8_sha256="${HALVORN_JUCE8_SHA256:-319a7d535966e7d4ae8a23c2a806d5a839a2be92a03f9154d0470bcb42f7699c}"

juce8_present() { [ -n "$juce8_dir" ] || [ -n "$juce8_archive" ]; }

# Why there is nothing to build against, for the suite's "skipped" line.
juce8_absence() { echo "neither HALVORN_JUCE8_DIR (a JUCE 8 checkout) nor HALVORN_JUCE8_ARCHIVE (its source archive) is given"; }

# juce8_tree FOLDER: prints the JUCE 8 source tree to build against: the checkout as it is, or
# the archive checked and unpacked into FOLDER/JUCE-<version>. An unpacked tree is reused while
# its stamp names the same checksum.
juce8_tree()
{
    local folder="$1" actual
    if [ -n "$juce8_dir" ]; then
        [ -f "$juce8_dir/CMakeLists.txt" ] || { echo "juce8: $juce8_dir is not a JUCE checkout" >&2; return 1; }
        (cd "$juce8_dir" && pwd)
        return 0
    fi
    [ -f "$juce8_archive" ] || { echo "juce8: $juce8_archive does not exist" >&2; return 1; }
    actual=$(sha256sum "$juce8_archive" | cut -d' ' -f1)
    if [ "$actual" != "$juce8_sha256" ]; then
        echo "juce8: $juce8_archive has SHA-256 $actual, expected $juce8_sha256 (HALVORN_JUCE8_SHA256 names another)" >&2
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

# juce8_tree_version TREE: the version a JUCE source tree declares in its project() call.
juce8_tree_version()
{
    sed -n 's/^project *( *JUCE *VERSION *\([0-9.]*\).*/\1/p' "$1/CMakeLists.txt" | head -n 1
}
