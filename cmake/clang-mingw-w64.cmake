# A second compiler for the same target: Debian's clang for 64-bit Windows, with the headers and
# libraries of Debian's MinGW-w64 (its posix thread model, as the main build) and LLVM's linker.
# Used by scripts/build-clang.sh to keep the code free of what only GCC accepts.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QS_CLANG_TARGET x86_64-w64-windows-gnu)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${QS_CLANG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${QS_CLANG_TARGET})
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_SYSROOT /usr/x86_64-w64-mingw32)

# GCC's MinGW-w64 runtime of the posix thread model (libstdc++, libgcc, crt objects): clang does not
# find it by itself under Debian's versioned folder names ("12-posix").
file(GLOB QS_MINGW_GCC_DIRS LIST_DIRECTORIES true /usr/lib/gcc/x86_64-w64-mingw32/*-posix)
list(SORT QS_MINGW_GCC_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET QS_MINGW_GCC_DIRS 0 QS_MINGW_GCC_DIR)
set(QS_LIBSTDCXX_INCLUDE "-nostdinc++ -isystem ${QS_MINGW_GCC_DIR}/include/c++ -isystem ${QS_MINGW_GCC_DIR}/include/c++/x86_64-w64-mingw32 -isystem ${QS_MINGW_GCC_DIR}/include/c++/backward")
set(CMAKE_CXX_FLAGS_INIT "${QS_LIBSTDCXX_INCLUDE}")
# std::thread and std::mutex of that runtime need winpthread, which GCC's posix driver links by
# itself and clang's with -pthread.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -pthread -L${QS_MINGW_GCC_DIR} -Wno-unused-command-line-argument")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
