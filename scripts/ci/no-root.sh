#!/usr/bin/env bash
# The set-up scripts run by a user without root: with every package present nothing asks
# for root (nor the npm registry, when the fonts are already there), and with one missing
# the scripts stop before apt, naming the package and the command that installs it.
# dpkg-query, id, sudo, apt-get and npm are stand-ins on PATH here, so the check needs no
# second account and changes nothing on the machine.
set -euo pipefail
repo_root="$(cd "$(dirname "$0")/../.." && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=0
check()
{
    local what="$1"
    shift
    if "$@"; then
        echo "ok   $what"
    else
        echo "FAIL $what"
        sed 's/^/     | /' "$bin/out"
        failed=1
    fi
}

# fake_tools FOLDER MISSING SUDO: a PATH folder where dpkg-query reports every package
# installed but MISSING, id says uid 1000, apt-get and npm leave a mark when anything calls
# them, and sudo exists only when SUDO is "yes".
fake_tools()
{
    local bin="$1" missing="$2" sudo="$3"
    mkdir -p "$bin"
    cat > "$bin/dpkg-query" <<FAKE
#!/bin/sh
for last; do :; done
[ "\$last" = "$missing" ] && exit 1
printf 'install ok installed'
FAKE
    printf '#!/bin/sh\necho 1000\n' > "$bin/id"
    printf '#!/bin/sh\ntouch "%s/apt-called"\nexit 100\n' "$bin" > "$bin/apt-get"
    printf '#!/bin/sh\ntouch "%s/npm-called"\nexit 1\n' "$bin" > "$bin/npm"
    [ "$sudo" = yes ] && printf '#!/bin/sh\ntouch "%s/sudo-called"\nexit 1\n' "$bin" > "$bin/sudo"
    chmod +x "$bin"/*
}

# run_setup FOLDER COMMAND...: COMMAND with the fakes first on PATH, output kept in FOLDER.
run_setup()
{
    local bin="$1"
    shift
    PATH="$bin:$PATH" "$@" > "$bin/out" 2>&1
}

setup_of_build='source "$0/scripts/common.sh" && install_packages'

bin="$work/all-present"
fake_tools "$bin" none no
check "every package present: the common set-up passes as a normal user" \
    run_setup "$bin" bash -c "$setup_of_build" "$repo_root"
check "every package present: apt is not called" [ ! -e "$bin/apt-called" ]
if (source "$repo_root/scripts/common.sh" && fonts_match); then
    check "the fonts match their checksums: npm is not called" [ ! -e "$bin/npm-called" ]
fi

for sudo in yes no; do
    bin="$work/missing-sudo-$sudo"
    fake_tools "$bin" libgtest-dev "$sudo"
    status=0
    run_setup "$bin" bash -c "$setup_of_build; echo reached the build" "$repo_root" || status=$?
    check "a package missing (sudo $sudo): the set-up stops" [ "$status" -ne 0 ]
    check "a package missing (sudo $sudo): it stops before the build" bash -c "! grep -q 'reached the build' '$bin/out'"
    check "a package missing (sudo $sudo): neither apt nor sudo ran" [ ! -e "$bin/apt-called" -a ! -e "$bin/sudo-called" ]
    expected="apt-get install --no-install-recommends libgtest-dev"
    [ "$sudo" = yes ] && expected="with: sudo $expected" || expected="as root with: $expected"
    check "a package missing (sudo $sudo): the message names it and says \"$expected\"" \
        grep -q -F "$expected" "$bin/out"
    check "a package missing (sudo $sudo): one message, no apt output" [ "$(wc -l < "$bin/out")" -eq 2 ]
done

bin="$work/windows-missing"
fake_tools "$bin" wine64 yes
status=0
run_setup "$bin" bash "$repo_root/scripts/windows/setup.sh" || status=$?
check "the Windows set-up with wine64 missing stops with the command" \
    bash -c "[ $status -ne 0 ] && grep -q -F 'with: sudo apt-get install --no-install-recommends wine64' '$bin/out' && [ ! -e '$bin/apt-called' ]"

[ "$failed" = 0 ] || exit 1
echo "no-root: the set-up scripts behave without root"
