#!/usr/bin/env bash
# Installs what is missing, builds, prepares a demo system root with a simulated reader and
# an initialised token, and starts the main job against it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages
build_tree "$BUILD"
prepare_demo_root
export VELDA_SYSTEM_ROOT=$DEMO_ROOT
echo "Demo system root: $DEMO_ROOT"
if [ -x "$BUILD/bin/TAVLEN" ]; then
  exec "$BUILD/bin/TAVLEN"
fi
# Until the main window exists, the slots and tokens are shown as velda-sim sees them.
exec "$BUILD/bin/velda-sim" list
