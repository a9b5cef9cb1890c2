# Helpers shared by the project's CMake files.

# A core library: plain C++ that must never see Qt, a codec library or SQLite. Its include root
# is the repository root, so headers are included as "registry/CustomRegistry.h" and so on.
# `kestrova_core_library(name INTERFACE ...)` makes a header-only one.
#
# The build holds the line in two places:
# - its own sources find stubs of the forbidden headers (cmake/forbidden-includes) before the
#   system's, each an #error naming the header; Qt's headers are not on its path at all;
# - at the end of the configure step every core library's links are walked, through the targets
#   they link, and one that reaches Qt, a codec library, SQLite or an adapter stops the configure.
function(kestrova_core_library name)
  add_library(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KESTROVA_CORE_TARGETS ${name})
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
  else()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    # PRIVATE: the adapters link core libraries and must still find the real headers.
    target_include_directories(${name} BEFORE PRIVATE ${KESTROVA_FORBIDDEN_INCLUDES})
    # Sizes and sample values cross between int, int64_t, size_t and float all through the core:
    # a narrowing there, or a negative int turned into a size, is a bug. (In C++ -Wconversion
    # leaves signedness out; it is asked for on its own.)
    target_compile_options(${name} PRIVATE -Wconversion -Wsign-conversion)
  endif()
  _kestrova_schedule_core_check()
endfunction()

set(KESTROVA_FORBIDDEN_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/forbidden-includes)

# What a core library must not reach through its links: Qt's targets, the codec libraries, the
# loudness library and SQLite, as targets or as library files and names, and the adapters built
# on them.
# Targets are matched by name: an imported target is seen only in the directory that found it.
set(KESTROVA_FORBIDDEN_TARGETS
  "^Qt[0-9]*::"
  "^PkgConfig::.*(MPG123|SNDFILE|FFMPEG|LAME|AVFORMAT|AVCODEC|AVUTIL|SWRESAMPLE|SQLITE|TAGLIB|EBUR128)"
  "^SQLite::"
  "^kestrova_qt"
  "^kestrova_codec$"
  "^kestrova_tags$"
  "^kestrova_loudness$"
  "^kestrova_sqlite_registry$")
set(KESTROVA_FORBIDDEN_LIBRARIES
  "^(-l)?(lib)?(Qt[0-9]*[A-Za-z]*|mpg123|sndfile|mp3lame|avformat|avcodec|avutil|avdevice|avfilter|swresample|swscale|postproc|sqlite3|tag|ebur128)([.-].*)?$")

function(_kestrova_schedule_core_check)
  get_property(scheduled GLOBAL PROPERTY KESTROVA_CORE_CHECK_SCHEDULED)
  if(NOT scheduled)
    set_property(GLOBAL PROPERTY KESTROVA_CORE_CHECK_SCHEDULED TRUE)
    # Deferred to the end of the top directory, so links added after add_library count too.
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _kestrova_check_core_targets)
  endif()
endfunction()

# The items of a link list a walk follows: generator expressions opened up (their target names
# and library names are followed wherever they appear, conditions or not), the markers CMake
# keeps for links made from another directory dropped.
function(_kestrova_link_items out)
  set(items)
  foreach(item IN LISTS ARGN)
    if(item MATCHES "^::@")
      continue()
    endif()
    if(item MATCHES "\\$<")
      if(item MATCHES "^\\$<INSTALL_INTERFACE:")
        continue()
      endif()
      string(REGEX MATCHALL "[A-Za-z0-9_.+/-]+(::[A-Za-z0-9_.+-]+)?" words "${item}")
      list(APPEND items ${words})
    else()
      list(APPEND items "${item}")
    endif()
  endforeach()
  set(${out} ${items} PARENT_SCOPE)
endfunction()

# Sets `out` to TRUE when `item`, a link item, is forbidden to the core.
function(_kestrova_forbidden_item out item)
  set(${out} FALSE PARENT_SCOPE)
  foreach(pattern IN LISTS KESTROVA_FORBIDDEN_TARGETS)
    if(item MATCHES "${pattern}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(TARGET ${item} OR item MATCHES "::")
    return()
  endif()
  get_filename_component(file "${item}" NAME)
  foreach(pattern IN LISTS KESTROVA_FORBIDDEN_LIBRARIES)
    if(file MATCHES "${pattern}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Walks the links of one core library, breadth first, and fails the configure at its first
# forbidden item, naming the way there (every core library is still walked, so one configure
# names them all).
function(_kestrova_check_core_target core)
  set(queue ${core})
  set(seen ${core})
  string(MAKE_C_IDENTIFIER "${core}" core_key)
  set(via_${core_key} "${core}")
  while(queue)
    list(POP_FRONT queue current)
    string(MAKE_C_IDENTIFIER "${current}" current_key)
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      set(current_target ${aliased})
    else()
      set(current_target ${current})
    endif()
    set(links)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(value ${current_target} ${property})
      if(value)
        list(APPEND links ${value})
      endif()
    endforeach()
    _kestrova_link_items(items ${links})
    foreach(item IN LISTS items)
      if(item IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${item})
      _kestrova_forbidden_item(forbidden "${item}")
      if(forbidden)
        message(SEND_ERROR
          "Core library ${core} links ${item} (${via_${current_key}} -> ${item}). "
          "Core code is plain C++ and must not reach Qt, a codec, tag or loudness library or "
          "SQLite: they live in the adapters (adapters/qt, adapters/codec, adapters/tags, "
          "adapters/loudness, adapters/sqlite), "
          "which link the core, never the other way round.")
        return()
      endif()
      if(TARGET ${item})
        string(MAKE_C_IDENTIFIER "${item}" item_key)
        set(via_${item_key} "${via_${current_key}} -> ${item}")
        list(APPEND queue ${item})
      endif()
    endforeach()
  endwhile()
endfunction()

function(_kestrova_check_core_targets)
  get_property(cores GLOBAL PROPERTY KESTROVA_CORE_TARGETS)
  foreach(core IN LISTS cores)
    _kestrova_check_core_target(${core})
  endforeach()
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
