#!/bin/sh
# Runs halvorn-render (the path in HALVORN_RENDER) for help2man, writing the further usage
# lines of its --help in the "or:" form help2man reads as more synopsis lines.
set -e
"$HALVORN_RENDER" "$@" | sed -E 's/^ {6,}(halvorn-render( |$))/   or: \1/'
