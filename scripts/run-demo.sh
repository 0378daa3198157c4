#!/usr/bin/env bash
# Installs what is missing, builds, prepares a demo system root with a simulated reader and
# an initialised token, and starts TAVLEN against it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages
build_tree "$BUILD"
prepare_demo_root
echo "Demo system root: $DEMO_ROOT"
VELDA_SYSTEM_ROOT=$DEMO_ROOT exec "$BUILD/bin/TAVLEN"
