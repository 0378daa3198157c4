#!/usr/bin/env bash
# Installs what is missing, builds, prepares the demo system root, and runs every test:
# all of them in the normal build, the non-GUI ones again under ASan and UBSan.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages
build_tree "$BUILD"
prepare_demo_root
VELDA_SYSTEM_ROOT=$DEMO_ROOT "$BUILD/bin/velda-sim" list

jobs=$(nproc)
echo "== tests =="
# GUI tests (label gui) get their own X server. -noreset: a server that resets whenever its
# last client leaves refuses the clients that connect during the reset.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir "$BUILD" --output-on-failure --parallel "$jobs" --timeout 300

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
build_tree "$ASAN_BUILD" -DVELDA_SANITIZE=ON -DVELDA_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$ASAN_BUILD" --output-on-failure --parallel "$jobs" --timeout 600 \
  --label-exclude gui
echo "All tests passed."
