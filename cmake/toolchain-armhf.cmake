# Cross build for the camera: 32-bit ARM hard-float, with Debian's
# crossbuild-essential-armhf and the :armhf development packages installed
# by multiarch (scripts/install-deps --armhf). Test programs run under
# qemu-arm.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(LC_TARGET_TRIPLET arm-linux-gnueabihf)

set(CMAKE_C_COMPILER ${LC_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LC_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${LC_TARGET_TRIPLET})

# pkgconf's cross personality reads only the armhf .pc files.
set(PKG_CONFIG_EXECUTABLE ${LC_TARGET_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config of the target")

# Headers and libraries of the target only; programs (dbus-daemon, readelf)
# from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${LC_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Every test program, and the test discovery of GoogleTest, runs through
# the emulator. Its root stays the host's "/": GLib and the other :armhf
# libraries exist only there, beside their own C library (libc6:armhf),
# and that C library must be loaded by its own dynamic loader. With
# "-L /usr/arm-linux-gnueabihf" the loader would come from the cross C
# library, a different build, and every fork() of a test (the private
# dbus-daemon) crashes in the child.
find_program(LC_QEMU_ARM NAMES qemu-arm qemu-arm-static REQUIRED)
set(LC_QEMU_LD_PREFIX "/" CACHE PATH "Root in which qemu-arm looks for the target's loader")
set(CMAKE_CROSSCOMPILING_EMULATOR ${LC_QEMU_ARM};-L;${LC_QEMU_LD_PREFIX})
