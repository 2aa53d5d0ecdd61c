#!/usr/bin/env bash
# The main job: set up, build, and show the module at work on the simulated cameras.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh default
bash scripts/demo.sh build/default
