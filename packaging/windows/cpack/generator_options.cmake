# Read by CPack for each package it makes.

# The zip unpacks into one folder, as a download that unpacks beside others should.
if(CPACK_GENERATOR STREQUAL "ZIP")
    set(CPACK_PACKAGING_INSTALL_PREFIX "/Glyphwright-${CPACK_PACKAGE_VERSION}")
endif()

if(CPACK_GLYPHWRIGHT_RELEASE_TIME)
    include("${CPACK_GLYPHWRIGHT_RELEASE_TIME}")
endif()
