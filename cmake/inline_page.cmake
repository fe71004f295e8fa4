# Builds the self-contained browser page OUT from the sources listed in
# page_sources.cmake, with no tools beyond CMake:
#   cmake -DOUT=page.html -P cmake/inline_page.cmake
# (PAGE_DIR and PAGE_MODULES given with -D build another set of modules: the
# tests of this script do so.)
#
# In the shell (index.html) the line
#   <link rel="stylesheet" href="style.css">
# becomes a <style> element holding the style sheet, and the line
#   <script type="module" src="main.js"></script>
# becomes one <script type="module"> holding every module, each with its
# import lines removed and "export " dropped from its declarations. The
# modules then share one scope, so:
#   - imports are single-line named imports: import { a, b } from './x.js';
#     (no renaming with "as", no default or namespace imports);
#   - exports are "export" before a declaration (no export lists or defaults);
#   - top-level names are unique across all modules (the build refuses a
#     name two modules declare).
# Unbuilt, the shell loads the same files as ordinary ES modules.
#
# The order of the modules follows from their imports: a module comes after
# every module it imports (among modules ready at the same time, the order
# of PAGE_MODULES). The build fails on an import cycle, on an import of a
# module that PAGE_MODULES does not list, on a listed module that nothing
# imports, and on an import against the layers of the page:
#   base     every module not named below: requests, the escaping template,
#            types, addresses, state; imports base modules only
#   frame    frame.js: breadcrumbs, failures, sidebar marks, the way to an
#            address; imports base modules
#   widget   widgets/*.js: pieces that several views show; imports base,
#            the frame and other widgets
#   view     views/*.js: one view each; imports base, the frame and widgets,
#            never another view (a view leads to another by its address)
#   main     main.js: the dashboard and the table of views by address;
#            imports anything

cmake_policy(VERSION 3.20)

if(NOT DEFINED PAGE_MODULES)
  include(${CMAKE_CURRENT_LIST_DIR}/page_sources.cmake)
endif()
if(NOT DEFINED PAGE_SHELL)
  set(PAGE_SHELL index.html)
  set(PAGE_STYLE style.css)
endif()

set(STYLE_LINK "<link rel=\"stylesheet\" href=\"${PAGE_STYLE}\">")
set(SCRIPT_LINE "<script type=\"module\" src=\"main.js\"></script>")
set(IMPORT_LINE "\nimport { [A-Za-z0-9_, ]+ } from '[./A-Za-z0-9_-]+\\.js';")
# The same without its ";", which would split a CMake list.
set(IMPORT_FROM "\nimport { [A-Za-z0-9_, ]+ } from '[./A-Za-z0-9_-]+\\.js'")

function(page_layer module out)
  if(module STREQUAL "main.js")
    set(layer main)
  elseif(module STREQUAL "frame.js")
    set(layer frame)
  elseif(module MATCHES "^widgets/")
    set(layer widget)
  elseif(module MATCHES "^views/")
    set(layer view)
  else()
    set(layer base)
  endif()
  set(${out} ${layer} PARENT_SCOPE)
endfunction()

# Layers each layer may import.
set(MAY_IMPORT_base base)
set(MAY_IMPORT_frame base)
set(MAY_IMPORT_widget base frame widget)
set(MAY_IMPORT_view base frame widget)
set(MAY_IMPORT_main base frame widget view)

# The module that `import_path` ('./x.js', '../x.js') names from `module`, as a
# path below PAGE_DIR.
function(resolve_import module import_path out)
  get_filename_component(from ${module} DIRECTORY)
  if(from STREQUAL "")
    set(joined "${import_path}")
  else()
    set(joined "${from}/${import_path}")
  endif()
  # "a/./b" -> "a/b", "a/../b" -> "b"
  string(REGEX REPLACE "(^|/)\\./" "\\1" joined "${joined}")
  while(joined MATCHES "[^/.][^/]*/\\.\\./")
    string(REGEX REPLACE "[^/.][^/]*/\\.\\./" "" joined "${joined}")
  endwhile()
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

# Reads every module and the modules it imports (IMPORTS_<module>).
foreach(module ${PAGE_MODULES})
  file(READ ${PAGE_DIR}/${module} text)
  set(text "\n${text}")
  string(REGEX MATCHALL "${IMPORT_FROM}" import_lines "${text}")
  string(REGEX REPLACE "${IMPORT_LINE}" "\n" text "${text}")
  if(text MATCHES "\nimport[ {*(]")
    message(FATAL_ERROR "${module}: an import the page build cannot inline (only single-line named imports)")
  endif()
  if(text MATCHES "\nexport (default|{|\\*)")
    message(FATAL_ERROR "${module}: an export the page build cannot inline (only \"export\" before a declaration)")
  endif()
  if(text MATCHES "</script")
    message(FATAL_ERROR "${module}: holds \"</script\", which would end the inline script")
  endif()
  string(REPLACE "\nexport " "\n" text "${text}")
  # Names declared at the top level: one scope once inlined.
  string(REGEX MATCHALL "\n(async )?(function\\*?|const|let|var|class) [A-Za-z0-9_]+" declarations "${text}")
  foreach(declaration ${declarations})
    string(REGEX REPLACE ".* ([A-Za-z0-9_]+)$" "\\1" name "${declaration}")
    if(DEFINED DECLARED_${name})
      message(FATAL_ERROR "${module} and ${DECLARED_${name}} both declare ${name} at the top level, "
        "which the inlined page cannot hold (its modules share one scope)")
    endif()
    set(DECLARED_${name} ${module})
  endforeach()
  set(TEXT_${module} "${text}")
  page_layer(${module} layer)
  set(IMPORTS_${module})
  foreach(line ${import_lines})
    string(REGEX REPLACE ".* from '([^']+)'$" "\\1" import_path "${line}")
    resolve_import(${module} "${import_path}" imported)
    if(NOT imported IN_LIST PAGE_MODULES)
      message(FATAL_ERROR "${module} imports ${import_path}, which is not among the page's modules (page_sources.cmake)")
    endif()
    page_layer(${imported} imported_layer)
    if(NOT imported_layer IN_LIST MAY_IMPORT_${layer})
      message(FATAL_ERROR "${module} (${layer}) imports ${imported} (${imported_layer}): "
        "a ${layer} module imports only ${MAY_IMPORT_${layer}} modules")
    endif()
    list(APPEND IMPORTS_${module} ${imported})
    set(IMPORTED_${imported} TRUE)
  endforeach()
endforeach()

foreach(module ${PAGE_MODULES})
  if(NOT module STREQUAL "main.js" AND NOT IMPORTED_${module})
    message(FATAL_ERROR "${module}: no module imports it, so the page would not hold it")
  endif()
endforeach()

# The order: repeatedly the first listed module whose imports are all placed.
set(ORDER)
set(LEFT ${PAGE_MODULES})
while(LEFT)
  set(next "")
  foreach(module ${LEFT})
    set(ready TRUE)
    foreach(imported ${IMPORTS_${module}})
      if(NOT imported IN_LIST ORDER)
        set(ready FALSE)
        break()
      endif()
    endforeach()
    if(ready)
      set(next ${module})
      break()
    endif()
  endforeach()
  if(next STREQUAL "")
    # Every module left waits for another one left: follow the first
    # unplaced import from the first of them until a module repeats.
    list(GET LEFT 0 at)
    set(walk ${at})
    while(TRUE)
      foreach(imported ${IMPORTS_${at}})
        if(NOT imported IN_LIST ORDER)
          set(at ${imported})
          break()
        endif()
      endforeach()
      if(at IN_LIST walk)
        break()
      endif()
      list(APPEND walk ${at})
    endwhile()
    list(FIND walk ${at} first)
    list(SUBLIST walk ${first} -1 cycle)
    list(APPEND cycle ${at})
    string(REPLACE ";" " -> " cycle_text "${cycle}")
    message(FATAL_ERROR "the page's modules import each other in a cycle: ${cycle_text}")
  endif()
  list(APPEND ORDER ${next})
  list(REMOVE_ITEM LEFT ${next})
endwhile()

if(DEFINED ORDER_OUT)
  file(WRITE ${ORDER_OUT} "${ORDER}")
endif()

file(READ ${PAGE_DIR}/${PAGE_SHELL} page)
foreach(line "${STYLE_LINK}" "${SCRIPT_LINE}")
  string(FIND "${page}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE_SHELL} lacks the line ${line}")
  endif()
endforeach()

file(READ ${PAGE_DIR}/${PAGE_STYLE} style)

set(script "")
foreach(module ${ORDER})
  string(APPEND script "\n// ---- ${module} ----${TEXT_${module}}")
endforeach()

string(REPLACE "${STYLE_LINK}" "<style>\n${style}</style>" page "${page}")
string(REPLACE "${SCRIPT_LINE}" "<script type=\"module\">${script}</script>" page "${page}")
file(WRITE ${OUT} "${page}")
