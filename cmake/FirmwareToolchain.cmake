# Cross build of the firmware images: freestanding C++20 for x86_64-unknown-windows,
# linked with lld-link into PE32+ images.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_LINKER lld-link)
set(CMAKE_AR llvm-ar)
set(CMAKE_RANLIB llvm-ranlib)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# CMAKE_CXX_COMPILER_TARGET does not add --target for a Generic system, so it goes in the flags.
# Firmware code reads records through pointers of their own types (volume and file handles, HOBs,
# descriptors) over bytes written as other types, so type-based alias analysis stays off; the
# image and volume walkers of library/formats copy what they read and need no such rule.
set(KAPU_FIRMWARE_FLAGS
    "--target=x86_64-unknown-windows -O2 -ffreestanding -nostdlibinc -fno-exceptions -fno-rtti \
-fno-threadsafe-statics -mno-stack-arg-probe -fno-stack-protector -mno-red-zone -fshort-wchar \
-fno-builtin -fno-strict-aliasing -Wall -Wextra -Wno-unused-parameter")
set(CMAKE_C_FLAGS_INIT "${KAPU_FIRMWARE_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${KAPU_FIRMWARE_FLAGS}")
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "")
set(KAPU_FIRMWARE ON CACHE BOOL "Firmware (PE32+) build" FORCE)

# Images are linked by calling lld-link directly (see KapuTargets.cmake); static libraries
# are plain archives of COFF objects.
set(CMAKE_CXX_OUTPUT_EXTENSION ".obj")
set(CMAKE_C_OUTPUT_EXTENSION ".obj")
set(CMAKE_CXX_LINK_EXECUTABLE
    "lld-link /nodefaultlib /merge:.CRT=.rdata /Brepro /nologo <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES> /out:<TARGET>")
set(CMAKE_C_LINK_EXECUTABLE "${CMAKE_CXX_LINK_EXECUTABLE}")
set(CMAKE_EXECUTABLE_SUFFIX ".efi")
