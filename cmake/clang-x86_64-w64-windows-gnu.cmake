# Cross-compiles for 64-bit Windows with Debian's clang and lld, on
# mingw-w64's headers, C runtime and libstdc++ (a second Windows compiler
# beside mingw-w64's gcc):
#   cmake -S . -B build-windows-clang -DCMAKE_TOOLCHAIN_FILE=cmake/clang-x86_64-w64-windows-gnu.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(FCDOC_TARGET x86_64-w64-windows-gnu)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${FCDOC_TARGET})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${FCDOC_TARGET})
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Debian names gcc's directory for the target by version and thread model
# ("12-posix"), which clang does not recognise: its C++ headers, its
# libraries and the threads library its libstdc++ was built on are named here.
file(GLOB FCDOC_MINGW_GCC_DIRS /usr/lib/gcc/x86_64-w64-mingw32/*-posix)
list(SORT FCDOC_MINGW_GCC_DIRS COMPARE NATURAL)
list(POP_BACK FCDOC_MINGW_GCC_DIRS FCDOC_MINGW_GCC_DIR)
set(FCDOC_MINGW_GCC_DIR ${FCDOC_MINGW_GCC_DIR} CACHE PATH "mingw-w64 gcc's directory of headers and libraries")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
  ${FCDOC_MINGW_GCC_DIR}/include/c++
  ${FCDOC_MINGW_GCC_DIR}/include/c++/x86_64-w64-mingw32
  ${FCDOC_MINGW_GCC_DIR}/include/c++/backward)
# lld resolves archives in any order, so the threads library may come first.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${FCDOC_MINGW_GCC_DIR} -lpthread")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-sysroot.cmake)
