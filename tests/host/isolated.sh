#!/bin/sh
# isolated.sh COMMAND...: runs a host test with only the bundles it names in sight. JUCE's
# LV2 host always reads ~/.lv2, /usr/lib/lv2 and /usr/local/lib/lv2 before the folders a
# test gives it, and lilv keeps the first bundle it finds for a URI while mixing in the
# data of later ones, so an installed Halvorn would be what the test loads. HOME becomes an
# empty folder, and the system folders are covered by empty ones in a mount namespace of
# the test's own. The test itself checks the module it loaded, so where no namespace can
# be made it still fails rather than test an installed copy.
set -eu

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME

hide='for folder in /usr/lib/lv2 /usr/local/lib/lv2 /usr/lib64/lv2 /usr/local/lib64/lv2; do
          if [ -d "$folder" ]; then mount -t tmpfs -o size=1m,mode=755 none "$folder" || exit 97; fi
      done
      exec "$@"'

if unshare --mount --map-root-user true 2>/dev/null; then
    unshare --mount --map-root-user sh -c "$hide" sh "$@"
else
    echo "isolated.sh: no mount namespace available; installed LV2 bundles stay in sight" >&2
    "$@"
fi
