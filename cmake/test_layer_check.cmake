# Test of the layer check: the source tree passes it, and a copy of
# analyzer/ with one include planted against the rule fails it, naming the
# file, for each case below.
#
#   cmake -DSOURCE=<source folder> -DWORK=<scratch folder> -P cmake/test_layer_check.cmake

set(check ${SOURCE}/cmake/check_layers.cmake)

function(run_check root result output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${check}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

run_check(${SOURCE} code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the source tree fails the layer check:\n${out}")
endif()

# file to plant into | include planted (one folder above the file's)
set(cases
  "reading/catalog.cc|api/database.h"
  "layout/layout.h|reading/page_source.h"
  "writer/index.cc|reading/index_page.h"
  "output/json.cc|http/reply.h"
  "http/router.cc|api/endpoints.h"
  "api/check.cc|main/routes.h"
  "reading/census.cc|../api/database.h")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 header)
  set(copy ${WORK}/layer-check)
  file(REMOVE_RECURSE ${copy})
  file(COPY ${SOURCE}/analyzer DESTINATION ${copy})
  file(READ ${copy}/analyzer/${file} text)
  file(WRITE ${copy}/analyzer/${file} "#include \"${header}\"\n${text}")
  run_check(${copy} code out)
  if(code EQUAL 0)
    message(FATAL_ERROR "the layer check lets analyzer/${file} include \"${header}\"")
  endif()
  string(FIND "${out}" "analyzer/${file}: includes \"${header}\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the layer check refused analyzer/${file} but did not name it:\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK}/layer-check)
