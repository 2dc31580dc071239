#!/usr/bin/env bash
# The Windows x64 VST3 module: cross-built with MinGW-w64 and checked under Wine.
set -euo pipefail
exec bash "$(dirname "$0")/../windows/test.sh"
