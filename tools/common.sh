# Shared by the project's scripts: system packages the build needs, and the interpreter.
# shellcheck shell=bash

# The toolchain and libraries a fresh machine of this kind may lack; installed only when missing.
ensure_build_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return
    echo "installing: ${missing[*]}" >&2
    apt-get -q update >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get -q install -y "${missing[@]}" >/dev/null
}

BASE_PACKAGES=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev)
SANITIZER_PACKAGES=(clang libclang-rt-14-dev)
