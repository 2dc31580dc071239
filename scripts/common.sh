# Shared by the set-up scripts: where things are, and the packages the build needs.
# shellcheck shell=bash

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${HALVORN_BUILD_DIR:-$repo_root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

export DEBIAN_FRONTEND=noninteractive
# Relative paths in the compiler cache let a fresh clone elsewhere reuse earlier objects.
export CCACHE_BASEDIR="$repo_root"
export CCACHE_NOHASHDIR=1

apt_packages=(
    cmake g++ make pkg-config ccache
    juce-modules-source
    libfreetype-dev libfontconfig1-dev libasound2-dev libpng-dev libjpeg-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libxrender-dev
    libjack-jackd2-dev jackd2 help2man
    libgtest-dev googletest libgmock-dev libbenchmark-dev
    lilv-utils lv2-dev sordi
    libflac-dev flac libsndfile1-dev libebur128-dev sox
    xvfb xauth openbox x11-apps x11-utils imagemagick wmctrl xcompmgr
)

install_packages()
{
    local missing=()
    for package in "${apt_packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    if ! command -v npm >/dev/null 2>&1; then
        missing+=(nodejs npm)
    fi
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        apt-get update
        apt-get install -y --no-install-recommends "${missing[@]}"
    fi
    if [ -f "$repo_root/assets/package-lock.json" ]; then
        (cd "$repo_root/assets" && npm ci --no-audit --no-fund --loglevel=error)
    fi
}

configure()
{
    cmake -S "$repo_root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@"
}
