#!/bin/sh
# Installs with apt-get what a Debian machine lacks for the given jobs, and nothing it has:
#   program   build relalg and its companion programs (cmake, g++, make, nlohmann-json3-dev)
#   tests     build and run every test (+ GoogleTest, SQLite and its sqlite3 shell, Python with
#             jsonschema, Node and Neovim for the language server's tests)
#   package   build the Debian package (+ dpkg-shlibdeps)
#   windows   cross-build for Windows and run the cases under wine (+ MinGW-w64, wine64)
#   fuzz      build and run the fuzz targets (+ clang and its fuzzer runtime)
#   web       the WebAssembly build, the site and its browser test (+ clang-16 and its wasm32
#             libraries, npm, chromium)
#   vscode    the VS Code extension's grammar test and .vsix (+ npm, unzip)
#   ci        everything CI runs (all of the above, valgrind, groff)
# Runs apt-get through sudo when not root.
set -eu

pkgs=
want() { pkgs="$pkgs $*"; }
for job in "$@"; do
  case $job in
    program) want cmake g++ make nlohmann-json3-dev ;;
    tests) want cmake g++ make nlohmann-json3-dev libgtest-dev libsqlite3-dev sqlite3 python3 \
      python3-jsonschema neovim
      command -v node >/dev/null 2>&1 || want nodejs ;;
    package) want cmake g++ make nlohmann-json3-dev dpkg-dev ;;
    windows) want cmake make g++-mingw-w64-x86-64-posix wine64 ;;
    fuzz) want cmake make clang libclang-rt-dev nlohmann-json3-dev ;;
    web) want cmake make clang-16 lld-16 libc++-16-dev-wasm32 libc++abi-16-dev-wasm32 wasi-libc \
      libclang-rt-16-dev-wasm32 chromium
      command -v npm >/dev/null 2>&1 || want npm ;;
    vscode) want unzip
      command -v npm >/dev/null 2>&1 || want npm ;;
    ci) want cmake g++ make nlohmann-json3-dev neovim libgtest-dev libsqlite3-dev sqlite3 python3 \
      python3-jsonschema dpkg-dev \
      g++-mingw-w64-x86-64-posix wine64 clang libclang-rt-dev valgrind groff-base clang-16 \
      lld-16 libc++-16-dev-wasm32 libc++abi-16-dev-wasm32 wasi-libc libclang-rt-16-dev-wasm32 \
      chromium unzip
      command -v npm >/dev/null 2>&1 || want npm ;;
    *) echo "deps.sh: unknown job '$job'" \
      "(program, tests, package, windows, fuzz, web, vscode, ci)" >&2; exit 2 ;;
  esac
done

missing=
for p in $pkgs; do
  case " $missing " in *" $p "*) continue ;; esac
  # libclang-rt-dev is a virtual name: any clang's fuzzer runtime will do.
  if [ "$p" = libclang-rt-dev ]; then
    ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 && continue
  elif dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    continue
  fi
  missing="$missing $p"
done
[ -z "$missing" ] && exit 0

sudo=
[ "$(id -u)" -ne 0 ] && sudo=sudo
echo "installing:$missing"
$sudo apt-get update -q
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
