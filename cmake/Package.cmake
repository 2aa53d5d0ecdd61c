# What the installation offers other projects (the CMake package lxCamContract) and the Debian
# package built from the installation by CPack.
include(CMakePackageConfigHelpers)

set(LXCAM_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/lxCamContract)
install(EXPORT lxCamContractTargets NAMESPACE lxcam:: DESTINATION ${LXCAM_INSTALL_CMAKEDIR}
        FILE lxCamContractTargets.cmake)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/lxCamContractConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/lxCamContractConfig.cmake
                              INSTALL_DESTINATION ${LXCAM_INSTALL_CMAKEDIR})
# The contract is binary: its layout only changes with the major version.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/lxCamContractConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lxCamContractConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/lxCamContractConfigVersion.cmake
        DESTINATION ${LXCAM_INSTALL_CMAKEDIR})

set(CPACK_PACKAGE_NAME lxcam-140)
set(CPACK_PACKAGE_VENDOR "lxCam")
set(CPACK_PACKAGE_CONTACT "lxCam developer <dev@lxcam.local>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "HIK(140) camera module for the machine-vision host, with the lxcam tool and an SDK stand-in")
set(CPACK_PACKAGE_DESCRIPTION
    "lxCam_140 drives industrial cameras through the camera maker's SDK. Without the maker's \
SDK it runs on the bundled stand-in, which simulates cameras and reaches GenICam cameras \
through Aravis; the stand-in lives in a private folder and never shadows the maker's \
library. Also holds the contract headers and the CMake package lxCamContract.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
