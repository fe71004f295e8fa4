# Runs the page build (cmake/inline_page.cmake) over small sets of modules
# written here, and checks that it orders modules by their imports and
# refuses an import cycle, an import against the page's layers, and modules
# it cannot inline.
#   cmake -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch directory> -P check_page_build.cmake

cmake_policy(VERSION 3.20)

# Writes the modules of `case` ("name=import,import;..." pairs given as
# arguments: name then its imports separated by ","), builds the page and
# compares the outcome with `expect`: "order:<module;module...>" or
# "error:<text the message holds>".
function(build_case case expect)
  set(dir ${WORK_DIR}/${case})
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/index.html "<link rel=\"stylesheet\" href=\"style.css\">\n<script type=\"module\" src=\"main.js\"></script>\n")
  file(WRITE ${dir}/style.css "")
  set(modules)
  foreach(pair_text ${ARGN})
    string(REPLACE "=" ";" pair "${pair_text}")
    list(GET pair 0 module)
    set(text "")
    list(LENGTH pair n)
    if(n GREATER 1)
      list(GET pair 1 imports)
      string(REPLACE "," ";" imports "${imports}")
      get_filename_component(from ${module} DIRECTORY)
      foreach(imported ${imports})
        get_filename_component(to ${imported} DIRECTORY)
        get_filename_component(base ${imported} NAME)
        if(from STREQUAL to)
          set(rel "./${base}")
        elseif(from STREQUAL "")
          set(rel "./${imported}")
        elseif(to STREQUAL "")
          set(rel "../${base}")
        else()
          set(rel "../${imported}")
        endif()
        string(MAKE_C_IDENTIFIER "${imported}" name)
        string(APPEND text "import { ${name} } from '${rel}';\n")
      endforeach()
    endif()
    string(MAKE_C_IDENTIFIER "${module}" name)
    string(APPEND text "export const ${name} = 1;\n")
    file(WRITE ${dir}/${module} "${text}")
    list(APPEND modules ${module})
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${dir} "-DPAGE_MODULES=${modules}" -DOUT=${dir}/page.html
      -DORDER_OUT=${dir}/order.txt -P ${SOURCE_DIR}/cmake/inline_page.cmake
    RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  string(REGEX REPLACE "\n *" " " errors "${errors}")
  if(expect MATCHES "^order:(.*)")
    set(want "${CMAKE_MATCH_1}")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${case}: the build failed: ${errors}")
      return()
    endif()
    file(READ ${dir}/order.txt order)
    if(NOT order STREQUAL want)
      message(SEND_ERROR "${case}: order ${order}, expected ${want}")
    endif()
  elseif(expect MATCHES "^error:(.*)")
    set(want "${CMAKE_MATCH_1}")
    if(result EQUAL 0)
      message(SEND_ERROR "${case}: the build succeeded; expected a failure saying \"${want}\"")
    else()
      string(FIND "${errors}" "${want}" at)
      if(at EQUAL -1)
        message(SEND_ERROR "${case}: the build failed saying \"${errors}\"; expected \"${want}\"")
      endif()
    endif()
  endif()
endfunction()

# A module comes after the modules it imports, whatever the listed order.
build_case(imports-first "order:api.js;views/b.js;frame.js;widgets/box.js;views/a.js;main.js"
  main.js=views/a.js,views/b.js views/a.js=widgets/box.js,frame.js views/b.js=api.js
  widgets/box.js=frame.js frame.js=api.js api.js)
# Two base modules that import each other.
build_case(cycle "error:cycle: a.js -> b.js -> a.js"
  main.js=a.js a.js=b.js b.js=a.js)
# A longer cycle, named from where it closes.
build_case(long-cycle "error:cycle: b.js -> c.js -> d.js -> b.js"
  main.js=a.js a.js=b.js b.js=c.js c.js=d.js d.js=b.js)
# A view leads to another view by its address, never by an import.
build_case(view-imports-view "error:views/a.js (view) imports views/b.js (view)"
  main.js=views/a.js,views/b.js views/a.js=views/b.js views/b.js)
build_case(frame-imports-view "error:frame.js (frame) imports views/a.js (view)"
  main.js=frame.js,views/a.js frame.js=views/a.js views/a.js)
build_case(base-imports-main "error:api.js (base) imports main.js (main)"
  main.js=api.js api.js=main.js)
build_case(widget-imports-view "error:widgets/box.js (widget) imports views/a.js (view)"
  main.js=widgets/box.js,views/a.js widgets/box.js=views/a.js views/a.js)
# Every module the page holds is listed, and every listed one is held.
build_case(unlisted "error:a.js imports ./b.js, which is not among the page's modules"
  main.js=a.js a.js=b.js)
file(WRITE ${WORK_DIR}/unlisted/b.js "")
build_case(unused "error:b.js: no module imports it" main.js=a.js a.js b.js)

# Two modules that declare one name at the top level.
set(dir ${WORK_DIR}/same-name)
file(REMOVE_RECURSE ${dir})
file(WRITE ${dir}/index.html "<link rel=\"stylesheet\" href=\"style.css\">\n<script type=\"module\" src=\"main.js\"></script>\n")
file(WRITE ${dir}/style.css "")
file(WRITE ${dir}/main.js "import { a } from './a.js';\nimport { b } from './b.js';\n")
file(WRITE ${dir}/a.js "export const a = 1;\nconst shared = 2;\n")
file(WRITE ${dir}/b.js "export function b() {}\nfunction shared() {}\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${dir} "-DPAGE_MODULES=main.js;a.js;b.js" -DOUT=${dir}/page.html
    -P ${SOURCE_DIR}/cmake/inline_page.cmake
  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
string(REGEX REPLACE "\n *" " " errors "${errors}")
if(result EQUAL 0 OR NOT errors MATCHES "b.js and a.js both declare shared at the top level")
  message(SEND_ERROR "same-name: expected a refusal naming b.js, a.js and shared; got ${result}: ${errors}")
endif()

# The page's own modules build, and the order keeps the base first and
# main.js last.
execute_process(
  COMMAND ${CMAKE_COMMAND} -DOUT=${WORK_DIR}/page.html -DORDER_OUT=${WORK_DIR}/order.txt
    -P ${SOURCE_DIR}/cmake/inline_page.cmake
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(SEND_ERROR "the page's modules do not build: ${errors}")
else()
  file(READ ${WORK_DIR}/order.txt order)
  list(GET order 0 first)
  list(GET order -1 last)
  if(NOT first STREQUAL "api.js" OR NOT last STREQUAL "main.js")
    message(SEND_ERROR "the page's order runs from ${first} to ${last}")
  endif()
endif()
