// What differs between the systems relalg runs on (Linux and other POSIX systems, Windows,
// WebAssembly under WASI) and between compilers, behind one interface in three parts: standard
// streams, files and paths (platform_files.h); jobs in child processes under limits
// (platform_process.h); threads and memory (platform_threads.h). Every branch on a system or a
// compiler stands in these units.
#pragma once

#include "platform_files.h"
#include "platform_process.h"
#include "platform_threads.h"
