#!/usr/bin/env bash
# The grading platform's setup: installs relalg (the .deb placed beside this script, built with
# cmake --workflow --preset package) on its Debian or Ubuntu image.
set -euo pipefail
cd "$(dirname "$0")"
apt-get update
apt-get install -y ./relalg_*.deb
