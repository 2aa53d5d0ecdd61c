# What the installation offers other projects (the CMake package lxCamContract) and the two
# Debian packages CPack builds from the installation's components:
#   runtime  lxcam-140      the module, the SDK stand-in in its private folder, lxcam, lxcam-view
#                           and their manual pages (install() without a COMPONENT lands here)
#   dev      lxcam-140-dev  the contract's headers and static library and the CMake package
#                           lxCamContract; depends on lxcam-140 of the same version
#   python   python3-lxcam  the Python package lxcam (when it is built); depends on lxcam-140 of
#                           the same version, the interpreter it was built for and numpy. A
#                           package of its own, as Debian names Python modules, so that machines
#                           running only the module get neither Python nor numpy
#   gstreamer gstreamer1.0-lxcam  the GStreamer plug-in lxcam (source lxcamsrc; when it is
#                           built); depends on lxcam-140 of the same version, as Debian names
#                           GStreamer plug-ins gstreamer1.0-*
include(CMakePackageConfigHelpers)

set(LXCAM_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/lxCamContract)
install(EXPORT lxCamContractTargets NAMESPACE lxcam:: DESTINATION ${LXCAM_INSTALL_CMAKEDIR}
        FILE lxCamContractTargets.cmake COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/lxCamContractConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/lxCamContractConfig.cmake
                              INSTALL_DESTINATION ${LXCAM_INSTALL_CMAKEDIR})
# The contract is binary: its layout only changes with the major version.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/lxCamContractConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lxCamContractConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/lxCamContractConfigVersion.cmake
        DESTINATION ${LXCAM_INSTALL_CMAKEDIR} COMPONENT dev)

set(LXCAM_DEB_RUNTIME lxcam-140)
set(LXCAM_DEB_DEV lxcam-140-dev)
set(LXCAM_DEB_PYTHON python3-lxcam)
set(LXCAM_DEB_GSTREAMER gstreamer1.0-lxcam)
set(LXCAM_DEB_COMPONENTS runtime dev)
if(TARGET lxcam_python)
    list(APPEND LXCAM_DEB_COMPONENTS python)
endif()
if(TARGET gstlxcam)
    list(APPEND LXCAM_DEB_COMPONENTS gstreamer)
endif()
# The Debian revision of this packaging of the upstream version: the package version is
# <project version>-<revision>, and the changelog's newest entry must carry it.
set(LXCAM_DEB_REVISION 1)
set(LXCAM_DEB_VERSION ${PROJECT_VERSION}-${LXCAM_DEB_REVISION})

# Descriptions: the first line is the synopsis, the others are kept as they stand (CPack wraps
# nothing), so that they stay within Debian's 80 columns.

# Each package carries the copyright file and the Debian changelog in its own doc folder.
set(LXCAM_DEB_DOC ${CMAKE_CURRENT_LIST_DIR}/debian)
file(STRINGS ${LXCAM_DEB_DOC}/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^${LXCAM_DEB_RUNTIME} \\(([^)]+)\\) ")
    message(FATAL_ERROR "cmake/debian/changelog: the first line names no ${LXCAM_DEB_RUNTIME} version")
elseif(NOT CMAKE_MATCH_1 STREQUAL LXCAM_DEB_VERSION)
    message(FATAL_ERROR "cmake/debian/changelog: the newest entry is ${CMAKE_MATCH_1}, the package "
                        "is ${LXCAM_DEB_VERSION}: add an entry for this version")
endif()
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz)
find_program(LXCAM_GZIP gzip REQUIRED)
# Compressed as Debian's tools do: at most, without name or time stamp.
add_custom_command(OUTPUT ${changelog_gz}
                   COMMAND ${CMAKE_COMMAND} -E copy ${LXCAM_DEB_DOC}/changelog
                           ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian
                   COMMAND ${LXCAM_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian
                   DEPENDS ${LXCAM_DEB_DOC}/changelog
                   COMMENT "Debian changelog"
                   VERBATIM)
add_custom_target(lxcam_debian_changelog ALL DEPENDS ${changelog_gz})
foreach(component ${LXCAM_DEB_COMPONENTS})
    if(component STREQUAL runtime)
        set(package ${LXCAM_DEB_RUNTIME})
    elseif(component STREQUAL dev)
        set(package ${LXCAM_DEB_DEV})
    elseif(component STREQUAL gstreamer)
        set(package ${LXCAM_DEB_GSTREAMER})
    else()
        set(package ${LXCAM_DEB_PYTHON})
    endif()
    install(FILES ${LXCAM_DEB_DOC}/copyright ${changelog_gz}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME ${LXCAM_DEB_RUNTIME})
set(CPACK_PACKAGE_VENDOR "lxCam")
set(CPACK_PACKAGE_CONTACT "lxCam developer <dev@lxcam.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${LXCAM_DEB_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LXCAM_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack names the build machine's architecture; a cross build's packages carry the Debian name
# of the architecture they were built for (i386 for i386-linux-gnu).
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
    find_program(LXCAM_DPKG_ARCHITECTURE dpkg-architecture)
    if(LXCAM_DPKG_ARCHITECTURE)
        execute_process(COMMAND ${LXCAM_DPKG_ARCHITECTURE} -qDEB_HOST_ARCH
                                -t ${CMAKE_LIBRARY_ARCHITECTURE}
                        OUTPUT_VARIABLE deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
                        ERROR_QUIET)
        if(deb_arch)
            set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
        endif()
    endif()
endif()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${LXCAM_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "HIK(140) camera module for machine-vision hosts, with lxcam and an SDK stand-in
lxCam_140 drives industrial cameras through the camera maker's SDK. Without
the maker's SDK it runs on the bundled stand-in, which simulates cameras and
reaches GenICam cameras through Aravis; the stand-in lives in a private folder
and never shadows the maker's library. The package holds the module, the
stand-in, the command-line host lxcam and the live viewer lxcam-view.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${LXCAM_DEB_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# lxcam::contract brings Qt5::Core along, which CMake finds in qtbase5-dev.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS qtbase5-dev)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "development files for the lxCam_140 camera module's contract
The contract a host application shares with its camera modules: the headers
of ICameraObject, CameraSettings, ICameraCallback and the vocabularies, the
contract's static library, and the CMake package lxCamContract, which gives
lxcam::contract to hosts and modules built against it.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${LXCAM_DEB_PYTHON})
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${LXCAM_PYTHON_VERSION}), python3 (<< ${LXCAM_PYTHON_NEXT_VERSION}), python3-numpy")
# Byte-compiled on installation and cleaned before removal, as Debian's Python packages are
# (py3compile / py3clean of python3-minimal, which python3 brings).
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${LXCAM_DEB_DOC}/python3-lxcam/postinst
                                              ${LXCAM_DEB_DOC}/python3-lxcam/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Python package lxcam: camera modules driven from Python, frames as arrays
import lxcam loads a camera module such as lxCam_140 as the host application
does, lists and opens its cameras, sets their properties and delivers their
frames as numpy arrays of the announced layout, copied inside the module's
frame callback into a bounded queue. python3 -m lxcam list | grab gives a
quick look at the cameras.")

set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME ${LXCAM_DEB_GSTREAMER})
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SECTION video)
set(CPACK_COMPONENT_GSTREAMER_DEPENDS runtime)
set(CPACK_DEBIAN_GSTREAMER_DESCRIPTION
    "GStreamer plug-in lxcam: cameras of lxCam camera modules as a live source
The element lxcamsrc loads a camera module such as lxCam_140 as the host
application does and pushes the frames of one camera into a GStreamer
pipeline as raw video, each copied once inside the module's frame callback:
to show them, encode them, cut them into files, send them over the network
with GStreamer's own elements, or hand them to an application by appsink.")
include(CPack)
