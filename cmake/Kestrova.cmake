# Helpers shared by the project's CMake files.

# A core library: plain C++ that must never see Qt or a codec library. Its include root is the
# repository root, so headers are included as "registry/CustomRegistry.h" and so on.
function(kestrova_core_library name)
  add_library(${name} ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# Copies a data file into the program folder of the build tree and installs it beside the
# programs.
function(kestrova_program_data target source)
  get_filename_component(name ${source} NAME)
  if(ARGC GREATER 2)
    set(name ${ARGV2})
  endif()
  add_custom_command(OUTPUT ${KESTROVA_PROGRAM_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${KESTROVA_PROGRAM_DIR}/${name}
    DEPENDS ${source} VERBATIM)
  target_sources(${target} PRIVATE ${KESTROVA_PROGRAM_DIR}/${name})
  install(FILES ${KESTROVA_PROGRAM_DIR}/${name} DESTINATION ${KESTROVA_INSTALL_PROGRAM_DIR})
endfunction()

# Installs a symbolic link <prefix>/bin/<name> to the program in the program folder.
function(kestrova_link_into_bin name)
  install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    file(RELATIVE_PATH target \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
         \"\${CMAKE_INSTALL_PREFIX}/${KESTROVA_INSTALL_PROGRAM_DIR}/${name}\")
    file(CREATE_LINK \"\${target}\" \"\${bindir}/${name}\" SYMBOLIC)
    message(STATUS \"Installing: \${bindir}/${name} -> \${target}\")
  ")
endfunction()
