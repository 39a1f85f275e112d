# Cross build of the engine, sfxrun, mksfx and their tests for 32-bit Linux:
# the product's own processor architecture, run under qemu-i386 user-mode
# emulation (this machine's kernel may run no 32-bit code itself).  Debian's
# multiarch packages (zlib1g-dev:i386, libgtest-dev:i386) give the libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386-static)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
