# What tools/uninstall.sh needs to trust a manifest: the prefix of the install that wrote it.
#
# A manifest alone cannot tell its paths from a prefix that a newline or a semicolon split
# into other absolute paths, so every install, of any component, leaves the prefix beside its
# manifest, named as the manifest is: install_prefix.txt or install_prefix_<component>.txt.

install(CODE "
    if(CMAKE_INSTALL_COMPONENT)
        set(kestrix_prefix_record \"install_prefix_\${CMAKE_INSTALL_COMPONENT}.txt\")
    else()
        set(kestrix_prefix_record install_prefix.txt)
    endif()
    file(WRITE \"${CMAKE_BINARY_DIR}/\${kestrix_prefix_record}\" \"\${CMAKE_INSTALL_PREFIX}\")
" ALL_COMPONENTS)
