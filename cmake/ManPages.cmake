# Manual pages made from the tools' own --help by help2man at build time, so that they always
# say what the built tool says. Pages are installed compressed, as Debian's policy wants them.
option(LXCAM_MAN_PAGES "Make the tools' manual pages from their --help (needs help2man)"
       ON)
# Sanitizer builds are never installed, and running their tools during the build would only
# add the sanitizers' reports; a cross-built tool cannot run here, unless its toolchain says
# that it does (LXCAM_CROSS_RUNS_HERE: i386 on x86-64).
if(LXCAM_SANITIZE OR (CMAKE_CROSSCOMPILING AND NOT LXCAM_CROSS_RUNS_HERE))
    set(LXCAM_MAN_PAGES OFF)
endif()
if(LXCAM_MAN_PAGES)
    find_program(LXCAM_HELP2MAN help2man)
    find_program(LXCAM_GZIP gzip)
    if(NOT LXCAM_HELP2MAN OR NOT LXCAM_GZIP)
        message(FATAL_ERROR "The manual pages need help2man and gzip (scripts/setup.sh installs "
                            "them); configure with -DLXCAM_MAN_PAGES=OFF to build without pages.")
    endif()
endif()
set(LXCAM_INSTALL_MAN1DIR ${CMAKE_INSTALL_MANDIR}/man1)

# lxcam_add_man_page(TARGET NAME "what it is, for the NAME line" [INCLUDE file.h2m])
# Builds man/TARGET.1.gz in the build tree from `TARGET --help` and installs it in man1 of the
# runtime component. INCLUDE names a help2man include file with the sections --help lacks
# (environment, see also). A no-op when LXCAM_MAN_PAGES is off.
function(lxcam_add_man_page target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;INCLUDE" "")
    if(NOT LXCAM_MAN_PAGES)
        return()
    endif()
    set(dir ${CMAKE_BINARY_DIR}/man)
    # help2man runs its program through the shell, unquoted: it is given a wrapper without
    # blanks in its name, started from the wrapper's folder, and the wrapper quotes the paths.
    set(wrapper_dir ${dir}/run-${target})
    file(GENERATE OUTPUT ${wrapper_dir}/${target}
         CONTENT "#!/bin/sh
QT_QPA_PLATFORM=offscreen exec sh \"${PROJECT_SOURCE_DIR}/cmake/help-for-man.sh\" \"$<TARGET_FILE:${target}>\" \"$@\"
"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
    set(include_args)
    set(include_dep)
    if(arg_INCLUDE)
        get_filename_component(include ${arg_INCLUDE} ABSOLUTE)
        set(include_args --include=${include})
        set(include_dep ${include})
    endif()
    add_custom_command(
        OUTPUT ${dir}/${target}.1.gz
        COMMAND ${LXCAM_HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
                "--name=${arg_NAME}" "--source=lxCam_140 ${PROJECT_VERSION}" --manual=lxCam_140
                ${include_args} --output=../${target}.1 ./${target}
        COMMAND ${LXCAM_GZIP} -9nf ../${target}.1
        WORKING_DIRECTORY ${wrapper_dir}
        DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/help-for-man.sh ${include_dep}
        COMMENT "Manual page ${target}(1) from ${target} --help"
        VERBATIM)
    add_custom_target(${target}-man ALL DEPENDS ${dir}/${target}.1.gz)
    install(FILES ${dir}/${target}.1.gz DESTINATION ${LXCAM_INSTALL_MAN1DIR} COMPONENT runtime)
endfunction()
