# Read by CPack for each package it makes: the times the package holds, and those that the tools
# it runs write (the zip's entries, the strip of Windows programs), are the release's. A zip holds
# local times, which are then those of UTC, wherever the package is made.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_GLYPHWRIGHT_RELEASE_EPOCH})
set(ENV{TZ} UTC)
