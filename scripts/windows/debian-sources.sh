# Sourced by the two dependency builds (build-deps.sh, build-render-deps.sh): Debian's source
# packages fetched by an apt of the build's own, under FOLDER/apt (its own deb-src list, state
# and cache), so the machine's apt set-up is neither read for sources nor changed.
# shellcheck shell=bash

# private_apt FOLDER LOG_NAME: sets up that apt under FOLDER/apt, fills apt_private with the
# options that select it, and reads the lists (the output goes to <build>/logs/LOG_NAME.log).
private_apt()
{
    local apt_dir=$1/apt log_name=$2
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg mirror=${HALVORN_DEBIAN_MIRROR:-http://deb.debian.org}
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" \
             "$apt_dir/preferences.d"
    cat > "$apt_dir/sources.list" <<LIST
deb-src [signed-by=$keyring] $mirror/debian bookworm main
deb-src [signed-by=$keyring] $mirror/debian bookworm-updates main
deb-src [signed-by=$keyring] $mirror/debian-security bookworm-security main
LIST

    apt_private=(
        -o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
        -o "Dir::Etc::Preferences=$apt_dir/preferences"
        -o "Dir::Etc::PreferencesParts=$apt_dir/preferences.d"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
        -o "Dir::Cache::pkgcache="
        -o "Dir::Cache::srcpkgcache="
        -o "APT::Sandbox::User=root"
        -o "Debug::NoLocking=1"
    )
    logged "$log_name" apt-get "${apt_private[@]}" -q update
}

# fetch_source PACKAGE INTO LOG_PREFIX [FALLBACKS]: fetches and unpacks the Debian source
# PACKAGE into the folder INTO, the newest version the lists offer that the mirror delivers:
# a mirror may list a security upload before it carries the files, so older versions are
# tried in turn. When FALLBACKS names a file, a version other than the newest is noted there.
# Each attempt's output goes to <build>/logs/LOG_PREFIX-source-PACKAGE-VERSION.log.
fetch_source()
{
    local package=$1 into=$2 log_prefix=$3 fallbacks=${4:-} version newest=""
    for version in $(apt-cache "${apt_private[@]}" madison "$package" \
                     | awk -F'|' '/Sources/ { gsub(/ /, "", $2); print $2 }' | sort -r -V -u); do
        [ -n "$newest" ] || newest=$version
        if (cd "$into" && apt-get "${apt_private[@]}" -q --only-source source "$package=$version" \
                > "$build/logs/$log_prefix-source-$package-$version.log" 2>&1 </dev/null); then
            if [ "$version" != "$newest" ] && [ -n "$fallbacks" ]; then
                echo "$package $newest could not be fetched; built $version instead" >> "$fallbacks"
            fi
            return 0
        fi
        echo "${log_prefix//-/ }: $package $version could not be fetched, trying an older one" >&2
    done
    echo "${log_prefix//-/ }: no source of $package could be fetched" >&2
    return 1
}
