# The layer rule of analyzer/: a file includes headers of its own folder and
# of the folders below it, and of no other. The table below is the rule; the
# build runs this check before it compiles anything, and the tests run it on
# a copy with an include planted against the rule.
#
#   cmake -DROOT=<source folder> -P cmake/check_layers.cmake
#
# Exits with an error that names every include against the rule.

# Folders each folder may include, besides itself.
set(below_layout "")
set(below_output "")
set(below_cli "")
set(below_page "")
set(below_reading layout)
set(below_writer layout)
set(below_http output)
set(below_api reading layout http output)
set(below_main api reading layout http output page cli)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source folder> -P check_layers.cmake")
endif()

set(wrong "")
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${ROOT}/analyzer ${ROOT}/analyzer/*)
foreach(folder ${folders})
  if(NOT IS_DIRECTORY ${ROOT}/analyzer/${folder})
    continue()
  endif()
  if(NOT DEFINED below_${folder})
    list(APPEND wrong "analyzer/${folder}: a folder the layer rule in cmake/check_layers.cmake does not place")
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/analyzer/${folder}/*.h ${ROOT}/analyzer/${folder}/*.cc)
  foreach(file ${files})
    file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      if(header MATCHES "^\\.\\./|/\\.\\./")
        list(APPEND wrong "${file}: includes \"${header}\" by a relative path")
        continue()
      endif()
      if(NOT header MATCHES "/")
        continue()  # beside the including file
      endif()
      string(REGEX MATCH "^[^/]+" top "${header}")
      if(top STREQUAL folder OR NOT IS_DIRECTORY ${ROOT}/analyzer/${top})
        continue()
      endif()
      list(FIND below_${folder} ${top} at)
      if(at EQUAL -1)
        list(APPEND wrong "${file}: includes \"${header}\": ${folder} lies below ${top}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(wrong)
  list(JOIN wrong "\n  " text)
  message(FATAL_ERROR "Includes against the layer rule:\n  ${text}")
endif()
