# The hardening Debian builds its packages with (dpkg-buildflags with hardening=+all), for every
# target of a build that is not under a sanitizer: the module runs inside the host's own
# process, so a fault in it is the host's fault too.
#   compiling  -D_FORTIFY_SOURCE=2 (optimised builds only: glibc checks nothing at -O0 and warns),
#              -fstack-protector-strong, -fstack-clash-protection, -fcf-protection (x86)
#   linking    -z relro -z now (full RELRO: the GOT is read-only once loading has bound every
#              symbol), PIE for the programs
# Sanitizer builds keep their own instrumentation: fortified calls hide the accesses that
# AddressSanitizer checks, and those builds are never installed.
option(LXCAM_HARDENING "Build with Debian's hardening flags (not under a sanitizer)" ON)
if(LXCAM_SANITIZE OR MSVC)
    set(LXCAM_HARDENING OFF)
endif()
if(NOT LXCAM_HARDENING)
    return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)
# The programs link as PIE (CMAKE_POSITION_INDEPENDENT_CODE is on for every target).
check_pie_supported(LANGUAGES C CXX)

# A compiler that already defines _FORTIFY_SOURCE (as some distributions' do) would warn about
# the redefinition, which -Werror makes fatal: it is undefined first.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
                    -fstack-protector-strong)
foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "LXCAM_HAS${flag}" var)
    check_cxx_compiler_flag(${flag} ${var})
    if(${var})
        add_compile_options(${flag})
    endif()
endforeach()
add_link_options(LINKER:-z,relro LINKER:-z,now)
