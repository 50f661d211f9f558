# Install rules of the library side, install component `dev`: the public headers, the delivered
# object modules and the units they need at link time, a CMake package and pkg-config files; and
# the settings of the -dev package that cmake/Packaging.cmake makes beside the program's.
#
# Debian keeps object code in the multiarch folder, which GNUInstallDirs gives only for the prefix
# /usr. The package installs under /usr, while the folder's default prefix is /usr/local, whose
# multiarch folder ld, pkg-config and find_package search as well, so it is the default for both
# (as Debian's own CMake builds set it).
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE)
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}
        CACHE PATH "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Folders the install makes are 0755 whatever the installer's umask (0002 for a normal user on
# Debian 13 would make them group-writable); the files' modes are install()'s own, 0644 and 0755.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Rules that name no component belong to the program's package.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME program)

# The headers get a folder of their own, which the targets and .pc files name as the include
# directory, so that `#include "CNamedSemaphore.h"` works as it does in the repository.
set(MOTION_PINGPONG_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/motion_pingpong)
# The modules, their archives and the support library keep a folder of their own, which the
# link lines name with -L: the archives' short names would be no one's in the linker's default search.
set(MOTION_PINGPONG_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/motion_pingpong)
set(MOTION_PINGPONG_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/motion_pingpong)
set(MOTION_PINGPONG_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The units the sensor modules need at link time (SensorConfiguration and the Motion units), as
# one static library: a program takes from it only the members it needs.
set(MOTION_PINGPONG_SUPPORT_LIBRARY motion_pingpong_support)
add_library(${MOTION_PINGPONG_SUPPORT_LIBRARY} STATIC
    $<TARGET_OBJECTS:sensorconfig_obj> $<TARGET_OBJECTS:motion_obj>)
set_target_properties(${MOTION_PINGPONG_SUPPORT_LIBRARY} PROPERTIES LINKER_LANGUAGE CXX)
# Without the compiler's .comment notes, as Debian strips its static libraries (and the build the
# delivered modules, which are installed as delivered).
add_custom_command(TARGET ${MOTION_PINGPONG_SUPPORT_LIBRARY} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --enable-deterministic-archives --remove-section=.comment
            $<TARGET_FILE:${MOTION_PINGPONG_SUPPORT_LIBRARY}>
    VERBATIM)
set(support_file lib${MOTION_PINGPONG_SUPPORT_LIBRARY}.a)

set(MOTION_PINGPONG_PUBLIC_HEADERS Accelerometer.h CNamedSemaphore.h Gyroscope.h Motion.h
    SensorCommunication.h SensorConfiguration.h SensorTag.h)
list(TRANSFORM MOTION_PINGPONG_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/include/ OUTPUT_VARIABLE headers)
install(FILES ${headers} DESTINATION ${MOTION_PINGPONG_INSTALL_INCLUDEDIR} COMPONENT dev)
# The delivered files themselves, as the build copies them to the top of its folder, and beside
# each one an archive lib<module>.a holding exactly that file, which the link lines name: a linker
# takes an archive's member once however often the archive is named, where it takes a named .o
# file each time, so a module that two others both need would be defined twice.
set(MOTION_PINGPONG_MODULE_ARCHIVES)
foreach(module IN LISTS MOTION_PINGPONG_MODULES)
    set(archive ${PROJECT_BINARY_DIR}/lib${module}.a)
    add_custom_command(
        OUTPUT ${archive}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
        # D: no time, owner or mode in the archive, so that two builds give the same bytes.
        COMMAND ${CMAKE_AR} qcD ${archive} ${module}.o
        COMMAND ${CMAKE_RANLIB} -D ${archive}
        DEPENDS ${PROJECT_BINARY_DIR}/${module}.o
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
        COMMENT "Archiving ${module}.o"
        VERBATIM)
    list(APPEND MOTION_PINGPONG_MODULE_ARCHIVES ${archive})
    install(FILES ${PROJECT_BINARY_DIR}/${module}.o ${archive}
        DESTINATION ${MOTION_PINGPONG_INSTALL_MODULEDIR} COMPONENT dev)
endforeach()
add_custom_target(module_archives ALL DEPENDS ${MOTION_PINGPONG_MODULE_ARCHIVES})
add_dependencies(module_archives object_modules)
install(TARGETS ${MOTION_PINGPONG_SUPPORT_LIBRARY} ARCHIVE DESTINATION ${MOTION_PINGPONG_INSTALL_MODULEDIR} COMPONENT dev)

# What each module needs at link time beyond itself, in link order: other modules' targets, the
# support library, the threads library. MOTION_PINGPONG_MODULES must each have an entry.
set(needs_named_semaphore_obj Threads::Threads)
set(needs_sensortag_obj motion_pingpong::sensorcomm_obj)
set(needs_sensorcomm_obj motion_pingpong::support)
set(pc_named_semaphore_obj_description "the named POSIX semaphore wrapper CNamedSemaphore")
set(pc_sensortag_obj_description "the motion-sensor tag SensorTag")
set(pc_sensorcomm_obj_description "the motion-reading channel SensorCommunication")

# The CMake package: one STATIC IMPORTED target a module, on its archive, found from the package
# file's own place, so that a moved install still works.
set(generated_dir ${PROJECT_BINARY_DIR}/install-dev)
set(MOTION_PINGPONG_CONFIG_TARGETS "")
foreach(module IN LISTS MOTION_PINGPONG_MODULES)
    if(NOT DEFINED needs_${module})
        message(FATAL_ERROR "${module} is delivered, but Install.cmake does not say what it needs at link time")
    endif()
    string(APPEND MOTION_PINGPONG_CONFIG_TARGETS
        "motion_pingpong_config_add_module(${module} lib${module}.a \"${needs_${module}}\")\n")
endforeach()
list(JOIN MOTION_PINGPONG_MODULES " " MOTION_PINGPONG_CONFIG_MODULES)
file(RELATIVE_PATH MOTION_PINGPONG_CONFIG_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${MOTION_PINGPONG_INSTALL_CMAKEDIR}
    ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" MOTION_PINGPONG_CONFIG_TO_PREFIX "${MOTION_PINGPONG_CONFIG_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/motion_pingpongConfig.cmake.in
    ${generated_dir}/motion_pingpongConfig.cmake @ONLY)
# Checks the pointer size too: a 64-bit package is no use to a 32-bit build, and the reverse.
write_basic_package_version_file(${generated_dir}/motion_pingpongConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${generated_dir}/motion_pingpongConfig.cmake ${generated_dir}/motion_pingpongConfigVersion.cmake
    DESTINATION ${MOTION_PINGPONG_INSTALL_CMAKEDIR} COMPONENT dev)

# pkg-config files motion_pingpong-<module>.pc, written when they are installed, with the
# install's own prefix (/usr in the packages) as a normalised absolute path: PKG_CONFIG_SYSROOT_DIR
# then moves them with a sysroot, as it does Debian's own. They name no `prefix` variable:
# pkg-config's --define-prefix would put there the folder above lib/<multiarch>/pkgconfig, which
# under Debian's multiarch layout is lib/, not the prefix.
foreach(module IN LISTS MOTION_PINGPONG_MODULES)
    set(pc_requires "")
    set(pc_requires_line "")
    set(pc_libs "-L\${moduledir} -l${module}")
    foreach(need IN LISTS needs_${module})
        if(need STREQUAL "Threads::Threads")
            string(APPEND pc_libs " -pthread")
        elseif(need STREQUAL "motion_pingpong::support")
            string(APPEND pc_libs " -l${MOTION_PINGPONG_SUPPORT_LIBRARY}")
        elseif(need MATCHES "^motion_pingpong::(.*)$")
            list(APPEND pc_requires motion_pingpong-${CMAKE_MATCH_1})
        else()
            message(FATAL_ERROR "${module} needs ${need}, which Install.cmake cannot write in a .pc file")
        endif()
    endforeach()
    if(pc_requires)
        list(JOIN pc_requires ", " pc_requires)
        set(pc_requires_line "Requires: ${pc_requires}")
    endif()
    set(pc_module ${module})
    set(pc_description "${pc_${module}_description} from motion_pingpong, as a relocatable object module")
    # Left for the install to fill in.
    set(MOTION_PINGPONG_PC_PREFIX "@MOTION_PINGPONG_PC_PREFIX@")
    set(template ${generated_dir}/motion_pingpong-${module}.pc.in)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/motion_pingpong.pc.in ${template} @ONLY)
    install(CODE "
        get_filename_component(MOTION_PINGPONG_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
        string(REGEX REPLACE \"/$\" \"\" MOTION_PINGPONG_PC_PREFIX \"\${MOTION_PINGPONG_PC_PREFIX}\")
        # One file a destination, so that installs to two places at once do not meet.
        string(MD5 motion_pingpong_pc_place \"\$ENV{DESTDIR}\${MOTION_PINGPONG_PC_PREFIX}\")
        set(motion_pingpong_pc_file \"${generated_dir}/pc-\${motion_pingpong_pc_place}/motion_pingpong-${module}.pc\")
        configure_file(\"${template}\" \"\${motion_pingpong_pc_file}\" @ONLY)
        file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${MOTION_PINGPONG_INSTALL_PKGCONFIGDIR}\" TYPE FILE
             PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES \"\${motion_pingpong_pc_file}\")"
        COMPONENT dev)
endforeach()

# The board's -dev package (a dynamic cross build's) brings a toolchain file for one's own
# programs, so that building them needs nothing of this repository.
set(MOTION_PINGPONG_TOOLCHAIN_FILE "")
if(CMAKE_CROSSCOMPILING AND NOT MOTION_PINGPONG_FULLY_STATIC)
    set(MOTION_PINGPONG_TOOLCHAIN_FILE board-toolchain.cmake)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/board-toolchain.cmake.in
        ${generated_dir}/${MOTION_PINGPONG_TOOLCHAIN_FILE} @ONLY)
    install(FILES ${generated_dir}/${MOTION_PINGPONG_TOOLCHAIN_FILE}
        DESTINATION ${MOTION_PINGPONG_INSTALL_CMAKEDIR} COMPONENT dev)
endif()

# An example project for the -dev package's users, with CMake and with pkg-config.
install(FILES ${PROJECT_SOURCE_DIR}/doc/examples/CMakeLists.txt ${PROJECT_SOURCE_DIR}/doc/examples/Makefile
    ${PROJECT_SOURCE_DIR}/doc/examples/read_tag.cpp
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/motion-pingpong-dev/examples COMPONENT dev)

# The -dev package, motion-pingpong-dev (Packaging.cmake chooses which packages a build makes).
set(CPACK_DEBIAN_DEV_PACKAGE_NAME motion-pingpong-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The headers include the C and C++ standard libraries' headers, and the modules were compiled
# against the C++ library of this compiler's release (_GLIBCXX_RELEASE, the GCC release whose
# libstdc++ it uses, also under clang++); they hold no shared object, so there is nothing for
# dpkg-shlibdeps.
file(WRITE ${generated_dir}/libstdcxx_release.cpp "#include <cstddef>\n_GLIBCXX_RELEASE\n")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -E -P -x c++ ${generated_dir}/libstdcxx_release.cpp
    OUTPUT_VARIABLE libstdcxx_release RESULT_VARIABLE rc)
if(rc EQUAL 0 AND libstdcxx_release MATCHES "\n([0-9]+)[ \n]*$")
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libc6-dev | libc-dev, libstdc++-${CMAKE_MATCH_1}-dev | libstdc++-dev")
else()
    message(WARNING "${CMAKE_CXX_COMPILER} names no libstdc++ release: the -dev package depends on libstdc++-dev alone")
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libc6-dev | libc-dev, libstdc++-dev")
endif()
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
file(READ ${CMAKE_CURRENT_LIST_DIR}/debian/dev-description.txt CPACK_DEBIAN_DEV_DESCRIPTION)
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "object modules of the motion_pingpong semaphore and sensor classes\n${CPACK_DEBIAN_DEV_DESCRIPTION}")
