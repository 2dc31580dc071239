# Shared by the set-up scripts: where things are, and the packages the build needs.
# shellcheck shell=bash

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${HALVORN_BUILD_DIR:-$repo_root/build}"
jobs="${HALVORN_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# A suite under scripts/ci/ exits with this when it has nothing to run on this machine.
ci_skipped=77

export DEBIAN_FRONTEND=noninteractive
# Relative paths in the compiler cache let a fresh clone elsewhere reuse earlier objects.
export CCACHE_BASEDIR="$repo_root"
export CCACHE_NOHASHDIR=1

apt_packages=(
    cmake g++ make pkg-config ccache clang-format-14 patch dpkg-dev
    juce-modules-source
    libfreetype-dev libfontconfig1-dev libasound2-dev libpng-dev libjpeg-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libxrender-dev
    libjack-jackd2-dev jackd2 help2man
    libgtest-dev googletest libgmock-dev libbenchmark-dev
    lilv-utils lv2-dev sordi
    libflac-dev flac libsndfile1-dev libebur128-dev sox ffmpeg util-linux pingus-data chromium-bsu-data parallel
    xvfb xauth openbox x11-apps x11-utils imagemagick wmctrl xcompmgr xdotool xsettingsd
)

# missing_packages PACKAGE...: prints, one a line, those dpkg does not have installed.
missing_packages()
{
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || echo "$package"
    done
}

# require_packages PACKAGE...: installs the missing ones when running as root. Anyone else
# gets one message naming them and the command that installs them, and the script stops
# there, before anything is built.
require_packages()
{
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [ "${#missing[@]}" -gt 0 ] || return 0

    if [ "$(id -u)" -ne 0 ]; then
        local how="Install them as root with: "
        command -v sudo >/dev/null 2>&1 && how="Install them with: sudo "
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "${how}apt-get install --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi

    echo "Installing: ${missing[*]}"
    apt-get -o DPkg::Lock::Timeout=900 update
    apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
}

poppins_dir="$repo_root/assets/node_modules/@expo-google-fonts/poppins"

# Whether the fonts in assets/node_modules are the ones assets/fonts.sha256 lists.
fonts_match()
{
    local sha size source name
    while read -r sha size source name; do
        case "$sha" in '' | '#'*) continue ;; esac
        [ -f "$poppins_dir/$source" ] || return 1
        [ "$(stat -c %s "$poppins_dir/$source")" = "$size" ] || return 1
        [ "$(sha256sum < "$poppins_dir/$source" | cut -d' ' -f1)" = "$sha" ] || return 1
    done < "$repo_root/assets/fonts.sha256"
}

# The build's packages (and any the caller names), then the fonts: the npm package is only
# installed when the fonts on disk do not match their checksums, so a machine that has
# them builds without the npm registry.
install_packages()
{
    local extra=()
    fonts_match || command -v npm >/dev/null 2>&1 || extra=(nodejs npm)
    require_packages "${apt_packages[@]}" "${extra[@]}" "$@"

    if ! fonts_match; then
        (cd "$repo_root/assets" && npm ci --no-audit --no-fund --loglevel=error)
        fonts_match || { echo "The fonts npm installed do not match assets/fonts.sha256" >&2; return 1; }
    fi
}

# CI builds the project's own sources with warnings as errors (JUCE's sources keep theirs as
# warnings); every script that configures the main build passes the same, so none of them
# changes the flags under another's objects.
configure()
{
    local strict=()
    [ "${CI:-}" = true ] && strict=(-DHALVORN_WARNINGS_AS_ERRORS=ON)
    cmake -S "$repo_root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "${strict[@]}" "$@"
}
