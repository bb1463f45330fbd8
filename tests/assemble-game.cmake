# Copies test game folders into the build tree and gives each the engine's
# support library, so that no game folder in the repository keeps a copy of
# its own that could drift from support/eapi.lua.
#   cmake -DSRC=DIR -DDST=DIR -DEAPI=FILE [-DEACH=1] -P assemble-game.cmake
# Without EACH, SRC is one game; with EACH=1, every folder in SRC is one.
if(NOT SRC OR NOT DST OR NOT EAPI)
  message(FATAL_ERROR "assemble-game.cmake needs SRC, DST and EAPI")
endif()
file(REMOVE_RECURSE "${DST}")
file(COPY "${SRC}/" DESTINATION "${DST}")
if(EACH)
  file(GLOB games LIST_DIRECTORIES true "${DST}/*")
  foreach(game ${games})
    if(IS_DIRECTORY "${game}")
      file(COPY "${EAPI}" DESTINATION "${game}")
    endif()
  endforeach()
else()
  file(COPY "${EAPI}" DESTINATION "${DST}")
endif()
