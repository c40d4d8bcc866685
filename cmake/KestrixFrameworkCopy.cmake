# What the framework's patched copy (cmake/KestrixFrameworkPatches.cmake) is made from, apart so
# that a script can hold it to its word.

# Sets <files_var> to the module's files that the copy depends on and <inputs_var> to a text
# that changes whenever one of them or a patch changes.
function(kestrix_framework_copy_inputs client_dir version patches files_var inputs_var)
    # Every file the copy holds: the wrappers include files of the module that no patch touches.
    file(GLOB_RECURSE relative_files LIST_DIRECTORIES FALSE RELATIVE "${client_dir}" "${client_dir}/*")
    list(FILTER relative_files EXCLUDE REGEX "(^|/)AAX(/|$)")
    list(SORT relative_files)

    set(files)
    foreach(file IN LISTS relative_files)
        list(APPEND files "${client_dir}/${file}")
    endforeach()

    # A file's name goes in with its hash, so a file moved within the module counts too.
    set(inputs "${client_dir} ${version}")
    foreach(file IN LISTS patches files)
        file(SHA256 "${file}" hash)
        string(APPEND inputs " ${file} ${hash}")
    endforeach()

    set(${files_var} "${files}" PARENT_SCOPE)
    set(${inputs_var} "${inputs}" PARENT_SCOPE)
endfunction()
