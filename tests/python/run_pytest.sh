#!/usr/bin/env bash
# Installs the Python package from python/ into a new virtual environment, as its users do
# (Debian's python3 with its system packages, no package index, no cache, a fresh home
# folder), and runs its tests with pytest from outside the source tree, so that the
# installed package is the one tested.
# Usage: run_pytest.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
python=/usr/bin/python3  # not a python earlier on PATH (pyenv): the one users and CI have

if ! "$python" -c 'import venv, ensurepip, setuptools, wheel, PIL, numpy, pytest' 2>/dev/null; then
    echo "run_pytest: $python lacks venv, setuptools, wheel, Pillow, NumPy or pytest;" \
         "scripts/install-deps installs them" >&2
    exit 1
fi

rm -rf "$work"
mkdir -p "$work/home"
# Nothing from the caller's pip set-up or home folder, and no bytecode in the source tree.
unset PIP_FIND_LINKS PIP_INDEX_URL PIP_EXTRA_INDEX_URL
export HOME=$work/home PIP_CONFIG_FILE=/dev/null PIP_NO_CACHE_DIR=1 PYTHONDONTWRITEBYTECODE=1
export PIP_DISABLE_PIP_VERSION_CHECK=1
export VUROVI_PYTHON_BUILD_DIR=$work/build VUROVI_WARNINGS_AS_ERRORS=1

"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --no-index -q "$source_dir/python"
cd "$work"
exec "$work/venv/bin/python" -m pytest -p no:cacheprovider -q "$source_dir/python/tests"
