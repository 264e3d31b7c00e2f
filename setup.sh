#!/usr/bin/env bash
# The two set-up commands of the README: `./setup.sh run` and `./setup.sh test`.
# Installs the missing Debian packages (make included, so a bare machine
# works), then hands over to the Makefile.
set -euo pipefail
cd "$(dirname "$0")"
case "${1:-}" in
    run | test) ;;
    *)
        echo "usage: $0 run|test" >&2
        exit 2
        ;;
esac
bash scripts/install-deps
exec make "$@"
