# Included by the checks of the installed library: whether its copies of the modules are the
# very files the build delivered to the top of its folder.

# Appends to FAULTS_VAR each module of MODULES (a list) whose copy in FOLDER, where there is
# one, differs from BUILD_DIR/<module>.o; a missing copy is the file lists' fault to report.
function(check_delivered_modules folder build_dir modules faults_var)
    set(faults "${${faults_var}}")
    foreach(module IN LISTS modules)
        set(copy "${folder}/${module}.o")
        if(EXISTS "${copy}")
            file(SHA256 "${copy}" copy_sum)
            file(SHA256 "${build_dir}/${module}.o" built_sum)
            if(NOT copy_sum STREQUAL built_sum)
                string(APPEND faults "\n  ${module}.o is not the one the build delivered")
            endif()
        endif()
    endforeach()
    set(${faults_var} "${faults}" PARENT_SCOPE)
endfunction()
