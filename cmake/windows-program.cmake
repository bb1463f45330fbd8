# The Windows program: a window-only program (no console; its log goes to
# stderr.txt), exporting the Lua API, with the DLLs it needs beside it.
# Modules link against its import library, libpomyl.exe.a.
target_link_options(pomyl PRIVATE -mwindows)
set_target_properties(pomyl PROPERTIES ENABLE_EXPORTS ON IMPORT_SUFFIX ".exe.a")
file(GLOB POMYL_WINDOWS_DLLS "${POMYL_WINDOWS_DEPS}/bin/*.dll")
add_custom_command(TARGET pomyl POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${POMYL_WINDOWS_DLLS} $<TARGET_FILE_DIR:pomyl>)
