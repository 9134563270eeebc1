# Build for WebAssembly (wasm32-wasi) with Debian 12's clang-16 and its wasm32 packages:
# clang-16, lld-16, libc++-16-dev-wasm32, libc++abi-16-dev-wasm32, wasi-libc,
# libclang-rt-16-dev-wasm32. The programs run in a browser through a WASI shim (web/).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(RELALG_WASI ON)

find_program(RELALG_WASI_CLANG NAMES clang++-16 clang++ PATHS /usr/lib/llvm-16/bin)
set(CMAKE_CXX_COMPILER ${RELALG_WASI_CLANG})
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_EXECUTABLE_SUFFIX_CXX .wasm)

# The packages put the C and C++ headers and the libraries in wasm32-wasi folders under /usr,
# which clang's own search does not find for this target without help. No exceptions: the
# wasm32 C++ library is built without them.
set(CMAKE_CXX_FLAGS_INIT "--sysroot=/usr -fno-exceptions")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES /usr/include/wasm32-wasi/c++/v1)
# Deep queries recurse deeply: the default 64 KB stack is far too small. The stack comes first,
# so that overflowing it traps instead of overwriting data. The memory is imported (and
# exported for the WASI shim), so that the page sets how far it may grow, up to 4 GiB.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-L/usr/lib/wasm32-wasi -Wl,-z,stack-size=16777216 -Wl,--stack-first -Wl,--import-memory \
-Wl,--export-memory -Wl,--max-memory=4294967296 -Wl,--strip-all")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
