# 32-bit x86 (i686) on a 64-bit Debian: the machine's own gcc with -m32 (g++-multilib) against
# the i386 libraries of Debian's multiarch folders (dpkg --add-architecture i386, then Qt Core,
# GoogleTest and Aravis as :i386 packages). The programs it builds run on the 64-bit kernel as
# they are, so the tests run here too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# Floating point in SSE2 registers, as on x86-64: the x87 unit's default keeps 80-bit
# intermediates, so a value cast to float is not rounded before it is compared (the adapter
# then refused an exposure of 16777217 against a maximum of 16777216.f, which rounds onto it)
# and a frame time of 0.11 s truncated to 109999999 ns. Every x86 processor since 2001 has SSE2.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT -m32)
endforeach()

# The programs built run here (an x86-64 kernel runs i386 programs), so the build makes the
# manual pages from them as a native build does (cmake/ManPages.cmake).
set(LXCAM_CROSS_RUNS_HERE ON)
# The build machine's own programs (moc, rcc, pkg-config, the Aravis tools) are used as they are.
# pkg-config (Aravis) reads the i386 .pc files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
