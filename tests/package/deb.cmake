# What the package checks share: making every package of a build folder anew, and reading a
# package's fields and contents with dpkg-deb. Included by the -P scripts that check packages;
# each needs CPACK (where it makes the packages) and DPKG_DEB set.

# Removes every .deb of the build folder DIR, so that no check reads one left from an earlier
# run, and makes them all with `cpack -G DEB`; fails unless FILE is among them.
function(deb_make_packages dir file)
    file(GLOB old "${dir}/*.deb")
    if(old)
        file(REMOVE ${old})
    endif()
    execute_process(COMMAND "${CPACK}" -G DEB WORKING_DIRECTORY "${dir}"
        OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc TIMEOUT 900)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cpack -G DEB failed (${rc}), given 900 s to build and pack:\n${log}")
    endif()
    if(NOT EXISTS "${dir}/${file}")
        message(FATAL_ERROR "cpack -G DEB made no ${file}:\n${log}")
    endif()
endfunction()

# Reads the control fields of DEB into FIELDS_VAR and appends to FAULTS_VAR what every package
# of the project must have and lacks: each field line given after the two variables, whole,
# and a Maintainer with a name and an e-mail address.
function(deb_check_fields deb fields_var faults_var)
    execute_process(COMMAND "${DPKG_DEB}" --field "${deb}" OUTPUT_VARIABLE fields RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "dpkg-deb cannot read the fields of ${deb}")
    endif()
    message(STATUS "fields:\n${fields}")
    set(faults "${${faults_var}}")
    foreach(expected IN LISTS ARGN)
        string(FIND "\n${fields}" "\n${expected}\n" at)
        if(at EQUAL -1)
            string(APPEND faults "\n  no field line '${expected}'")
        endif()
    endforeach()
    if(NOT "\n${fields}" MATCHES "\nMaintainer: [^\n<]+ <[^@>\n]+@[^>\n]+>\n")
        string(APPEND faults "\n  the Maintainer field has no name and e-mail address")
    endif()
    set(${fields_var} "${fields}" PARENT_SCOPE)
    set(${faults_var} "${faults}" PARENT_SCOPE)
endfunction()

# The listing of DEB's files, as `dpkg-deb --contents` gives it, into CONTENTS_VAR.
function(deb_contents deb contents_var)
    execute_process(COMMAND "${DPKG_DEB}" --contents "${deb}" OUTPUT_VARIABLE contents RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "dpkg-deb cannot list ${deb}")
    endif()
    message(STATUS "contents:\n${contents}")
    set(${contents_var} "${contents}" PARENT_SCOPE)
endfunction()
