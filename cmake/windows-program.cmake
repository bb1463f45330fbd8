# The Windows program: a window-only program (no console; its log goes to
# stderr.txt), exporting the Lua API, with the DLLs it needs beside it.
target_link_options(pomyl PRIVATE -mwindows
  -Wl,--out-implib,${CMAKE_BINARY_DIR}/libpomyl.exe.a)
file(GLOB POMYL_WINDOWS_DLLS "${POMYL_WINDOWS_DEPS}/bin/*.dll")
add_custom_command(TARGET pomyl POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${POMYL_WINDOWS_DLLS} $<TARGET_FILE_DIR:pomyl>)
