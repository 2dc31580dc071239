#!/usr/bin/env bash
# The host tests load the build under test, not an installed Halvorn: decoy bundles that
# differ visibly (vendor "Decoyinc" in the module, "Halvorn Decoy" and "Decoy ..." parameter
# names in the LV2 data) go into ~/.lv2 and ~/.vst3, and, as root, into /usr/lib/lv2 and
# /usr/lib/vst3 where the Debian package installs, for the time of the host tests and the
# DAW test only. Anything installed there before is moved aside and put back afterwards,
# whatever happens. Reuses the main build (build/).
set -euo pipefail
source "$(dirname "$0")/../common.sh"

install_packages
configure -DHALVORN_BUILD_TESTS=ON
cmake --build "$build_dir" --parallel "$jobs"
artefacts="$build_dir/Halvorn_artefacts/Release"
lv2_uri="https://tolvanic.com/plugins/halvorn"

work="$(mktemp -d)"
aside="$work/aside"
placed=()
created=()

restore()
{
    local i target saved
    for i in "${!placed[@]}"; do
        target="${placed[$i]}"
        saved="$aside/$i"
        rm -rf "$target"
        if [ -e "$saved" ]; then
            mv "$saved" "$target"
        fi
    done
    for folder in "${created[@]}"; do
        rmdir "$folder" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap restore EXIT
trap 'exit 130' INT TERM

# The decoys: the built bundles with the vendor changed inside the module (same length, so
# the module still loads), and for LV2 the plug-in's name and parameter names changed too.
make_decoys()
{
    mkdir -p "$work/decoys"
    cp -R "$artefacts/VST3/Halvorn.vst3" "$artefacts/LV2/Halvorn.lv2" "$work/decoys/"
    local module
    for module in "$work/decoys/Halvorn.vst3/Contents/x86_64-linux/Halvorn.so" "$work/decoys/Halvorn.lv2/libHalvorn.so"; do
        perl -pi -e 's/Tolvanic/Decoyinc/g' "$module"
    done
    sed -i -e 's/doap:name "Halvorn"/doap:name "Halvorn Decoy"/' -e 's/rdfs:label "\([^"]*\)"/rdfs:label "Decoy \1"/' \
        -e 's/Tolvanic/Decoyinc/g' "$work/decoys/Halvorn.lv2/"*.ttl
}

# place_decoy BUNDLE FOLDER: puts the decoy BUNDLE into FOLDER, moving what was there aside.
place_decoy()
{
    local bundle="$1" folder="$2"
    local target="$folder/$bundle" index="${#placed[@]}"
    [ -d "$folder" ] || created+=("$folder")
    mkdir -p "$folder" "$aside"
    placed+=("$target")
    if [ -e "$target" ]; then
        mv "$target" "$aside/$index"
    fi
    cp -R "$work/decoys/$bundle" "$target"
    echo "decoys: $target"
}

make_decoys
folders=("$HOME")
if [ "$(id -u)" -eq 0 ]; then
    folders+=(/usr/lib)
else
    echo "decoys: not root, so none in /usr/lib/lv2 and /usr/lib/vst3"
    [ -n "${HALVORN_CI_NOTES:-}" ] && echo "no decoys in /usr/lib (not root)" >> "$HALVORN_CI_NOTES"
fi
for folder in "${folders[@]}"; do
    case "$folder" in
        "$HOME") place_decoy Halvorn.lv2 "$HOME/.lv2"; place_decoy Halvorn.vst3 "$HOME/.vst3" ;;
        *) place_decoy Halvorn.lv2 "$folder/lv2"; place_decoy Halvorn.vst3 "$folder/vst3" ;;
    esac
done

# The decoys are in sight of an ordinary LV2 host: lilv's default search finds the decoy.
default_path="$HOME/.lv2:/usr/local/lib/lv2:/usr/lib/lv2"
if ! LV2_PATH="$default_path" lv2info "$lv2_uri" 2>/dev/null | grep -q "Halvorn Decoy"; then
    echo "decoys: lilv does not see the decoy on its default path; the test would prove nothing" >&2
    exit 1
fi
echo "decoys: an ordinary LV2 host on $default_path finds the decoy"

ctest --test-dir "$build_dir" --output-on-failure --verbose -L host 2>&1 | tee "$work/host.log" | grep -E "loaded|Test +#|tests passed|FAILED|Failure|Decoy" || true
grep -q "100% tests passed" "$work/host.log" || { echo "decoys: the host tests failed with the decoys installed" >&2; exit 1; }
if grep "\[ loaded   \]" "$work/host.log" | grep -v -F "$artefacts/"; then
    echo "decoys: a host test loaded a module from outside the build" >&2
    exit 1
fi

if [ -x /usr/lib/ardour7/ardour-vst3-scanner ]; then
    cmake --build "$build_dir" --parallel "$jobs" --target halvorn_daw_tool
    bash "$repo_root/tests/daw/run.sh" "$build_dir" > "$work/daw.log" 2>&1 || { cat "$work/daw.log"; exit 1; }
    grep -E "^daw:|loaded" "$work/daw.log"
fi
echo "decoys: every host test loaded the bundles under test, with decoys in ${folders[*]}"
