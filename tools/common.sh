# Shared by the project's scripts: system packages the build needs, the private package lists
# and the cache that the interpreters and the test tools are kept in.
# shellcheck shell=bash

step() { printf '%s: %s\n' "${0##*/}" "$*" >&2; }

QUORVEL_CACHE_DIR=${QUORVEL_CACHE:-${HOME:-}/.cache/quorvel}
if ! mkdir -p "$QUORVEL_CACHE_DIR" 2>/dev/null || [ ! -w "$QUORVEL_CACHE_DIR" ]; then
    step "cannot create or write the cache folder $QUORVEL_CACHE_DIR"
    step "set QUORVEL_CACHE to a folder you can write (it takes about 1.3 GB), then run this again"
    exit 1
fi

# How each test step runs pytest: its final counts, and the reason of each skip (-rs).
PYTEST_OPTIONS=(-q -rs -p no:cacheprovider)

# Each script holds its own lock on the cache (provision, test-tsan) and takes the shared ones
# below only in this order: test tools, then the Python source, then private apt; system
# packages alone. No cycle, so both scripts can run at once on a fresh machine.

# The toolchain and libraries a fresh machine of this kind may lack; installed only when missing,
# as root or through sudo. Without either, it names them and the command that installs them.
ensure_build_packages() {
    (
        flock 8
        local missing=() pkg
        for pkg in "$@"; do
            dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
        done
        [ ${#missing[@]} -eq 0 ] && exit 0
        local as_root=()
        if [ "$(id -u)" -ne 0 ]; then
            # sudo that asks no password, or may ask it at this terminal.
            if command -v sudo >/dev/null && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
                as_root=(sudo)
            else
                step "missing Debian packages: ${missing[*]}"
                step "install them as root, then run this again: apt-get install ${missing[*]}"
                exit 1
            fi
        fi
        step "installing Debian packages${as_root:+ with sudo}: ${missing[*]}"
        "${as_root[@]}" apt-get -q update >/dev/null
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q install -y "${missing[@]}" >/dev/null
    ) 8>"$QUORVEL_CACHE_DIR/.system-apt.lock"
}

BASE_PACKAGES=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev)
SANITIZER_PACKAGES=(clang libclang-rt-14-dev)
PYTHON_BUILD_PACKAGES=(build-essential zlib1g-dev libffi-dev libssl-dev liblzma-dev libbz2-dev
                       libsqlite3-dev uuid-dev)

# build/asan: the C++ tests and the module with AddressSanitizer and UndefinedBehaviorSanitizer,
# configured alike by tools/test and tools/test-asan-python so that neither rebuilds the other's.
# $1 is the interpreter the module is built for.
configure_asan_build() {
    CXX=clang++ cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON \
        -DQUORVEL_WITH_PYTHON=ON -DPython_EXECUTABLE="$1" >/dev/null
}

# Prints "free-threaded" or "default" for a CPython 3.13 or later; fails for anything else.
python_kind() {
    "$1" -c 'import sys, sysconfig
if sys.implementation.name != "cpython" or sys.version_info < (3, 13): sys.exit(1)
print("free-threaded" if sysconfig.get_config_var("Py_GIL_DISABLED") == 1 else "default")' 2>/dev/null
}
is_free_threaded() { [ "$(python_kind "$1")" = free-threaded ]; }

# apt-get through a private configuration, so the machine's own sources are untouched; the
# mirror is whichever one this machine already uses. The lists are fetched on first use.
apt_private() {
    (
        flock 8
        local apt=$QUORVEL_CACHE_DIR/apt
        run() {
            apt-get -q -o APT::Sandbox::User=root -o Dir::Etc::SourceList=/dev/null \
                -o Dir::Etc::SourceParts="$apt/sources.list.d" -o Dir::State::Lists="$apt/lists" \
                -o Dir::Cache="$apt/cache" "$@"
        }
        if [ ! -f "$apt/.updated" ]; then
            local mirror
            mirror=$(grep -h -m1 '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1 | awk '{print $2}' || true)
            if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
                mirror=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; exit } }' /etc/apt/sources.list)
            fi
            [ -n "$mirror" ] || { step "no Debian mirror found in the apt configuration"; exit 1; }
            mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
            cat >"$apt/sources.list.d/trixie.sources" <<SRC
Types: deb deb-src
URIs: $mirror
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
            step "updating the private package lists (trixie)"
            run update >/dev/null
            touch "$apt/.updated"
        fi
        run "$@"
    ) 8>"$QUORVEL_CACHE_DIR/.apt.lock"
}

# The path of Debian's python3.13 source tarball, fetched once and kept in the cache: every
# interpreter built here comes from it.
python_source_tarball() {
    (
        flock 8
        local kept=$QUORVEL_CACHE_DIR/python-source
        if ! ls "$kept"/python3.13_*.orig.tar.xz >/dev/null 2>&1; then
            rm -rf "$kept.partial" && mkdir -p "$kept.partial"
            step "downloading Debian's python3.13 source package"
            (cd "$kept.partial" && apt_private source --download-only python3.13 >/dev/null)
            rm -rf "$kept" && mv "$kept.partial" "$kept"
        fi
        ls "$kept"/python3.13_*.orig.tar.xz | head -n1
    ) 8>"$QUORVEL_CACHE_DIR/.source.lock"
}

# Unpacks that source into a new folder $1 and prints the source tree.
unpack_python_source() {
    local tarball
    tarball=$(python_source_tarball)
    rm -rf "$1" && mkdir -p "$1"
    step "unpacking $(basename "$tarball")"
    tar -xJf "$tarball" -C "$1"
    find "$1" -maxdepth 1 -mindepth 1 -type d | head -n1
}

# pytest and the other pure-Python test tools, unpacked from Debian's packages once. A test run
# hands them to its interpreter through PYTHONPATH (export_test_tools), so that an interpreter
# the user brings is never changed; only the one built here also sees them through a .pth file.
TEST_TOOLS_SITE=$QUORVEL_CACHE_DIR/site
provide_test_tools() {
    local tools=(python3-pytest python3-pluggy python3-iniconfig python3-packaging
                 python3-hypothesis python3-attr python3-sortedcontainers python3-tomlkit
                 python3-scikit-build-core python3-pathspec)
    (
        flock 8
        [ -f "$TEST_TOOLS_SITE/.complete" ] && exit 0
        local debs=$QUORVEL_CACHE_DIR/debs
        rm -rf "$TEST_TOOLS_SITE" "$debs" && mkdir -p "$TEST_TOOLS_SITE" "$debs"
        step "downloading test tools: ${tools[*]}"
        (cd "$debs" && apt_private download "${tools[@]}" >/dev/null)
        for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$debs/root"; done
        cp -a "$debs/root/usr/lib/python3/dist-packages/." "$TEST_TOOLS_SITE/"
        rm -rf "$debs"
        touch "$TEST_TOOLS_SITE/.complete"
        step "test tools unpacked into $TEST_TOOLS_SITE"
    ) 8>"$QUORVEL_CACHE_DIR/.site.lock"
}
# The interpreter $1 that this project built sees the test tools from then on, run by hand too.
link_test_tools() {
    local purelib
    purelib=$("$1" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
    mkdir -p "$purelib"
    echo "$TEST_TOOLS_SITE" >"$purelib/quorvel-test-tools.pth"
}
# The test tools last on PYTHONPATH, once, and folder $1 (the module under test), if given,
# first: no tool shadows the module, and the caller's own entries stay.
export_test_tools() {
    local path=${PYTHONPATH:-}
    case ":$path:" in
        *":$TEST_TOOLS_SITE:"*) ;;
        *) path=${path:+$path:}$TEST_TOOLS_SITE ;;
    esac
    export PYTHONPATH=${1:+$1:}$path
}

# pyright, the type checker the typing tests run, from npm at a pinned version into the cache;
# prints the path of its command. Node.js and npm come from Debian's packages when missing.
PYRIGHT_VERSION=1.1.414
provide_pyright() {
    command -v npm >/dev/null || ensure_build_packages nodejs npm
    (
        flock 8
        local prefix=$QUORVEL_CACHE_DIR/pyright-$PYRIGHT_VERSION
        if [ ! -x "$prefix/node_modules/.bin/pyright" ]; then
            step "installing pyright $PYRIGHT_VERSION from npm into $prefix"
            rm -rf "$prefix" && mkdir -p "$prefix"
            npm install --prefix "$prefix" --no-audit --no-fund --loglevel=error \
                "pyright@$PYRIGHT_VERSION" >/dev/null
        fi
        echo "$prefix/node_modules/.bin/pyright"
    ) 8>"$QUORVEL_CACHE_DIR/.pyright.lock"
}
