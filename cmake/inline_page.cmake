# Builds the self-contained browser page OUT from the sources listed in
# page_sources.cmake, with no tools beyond CMake:
#   cmake -DOUT=page.html -P cmake/inline_page.cmake
#
# In the shell (index.html) the line
#   <link rel="stylesheet" href="style.css">
# becomes a <style> element holding the style sheet, and the line
#   <script type="module" src="main.js"></script>
# becomes one <script type="module"> holding every module, in the listed
# order, each with its import lines removed and "export " dropped from its
# declarations. The modules then share one scope, so:
#   - imports are single-line named imports: import { a, b } from './x.js';
#     (no renaming with "as", no default or namespace imports);
#   - exports are "export" before a declaration (no export lists or defaults);
#   - top-level names are unique across all modules (the browser refuses the
#     page otherwise, which every browser test notices).
# Unbuilt, the shell loads the same files as ordinary ES modules.

include(${CMAKE_CURRENT_LIST_DIR}/page_sources.cmake)

set(STYLE_LINK "<link rel=\"stylesheet\" href=\"${PAGE_STYLE}\">")
set(SCRIPT_LINE "<script type=\"module\" src=\"main.js\"></script>")

file(READ ${PAGE_DIR}/${PAGE_SHELL} page)
foreach(line "${STYLE_LINK}" "${SCRIPT_LINE}")
  string(FIND "${page}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE_SHELL} lacks the line ${line}")
  endif()
endforeach()

file(READ ${PAGE_DIR}/${PAGE_STYLE} style)

set(script "")
foreach(module ${PAGE_MODULES})
  file(READ ${PAGE_DIR}/${module} text)
  set(text "\n${text}")
  string(REGEX REPLACE "\nimport { [A-Za-z0-9_, ]+ } from '[./A-Za-z0-9_-]+\\.js';" "\n" text "${text}")
  if(text MATCHES "\nimport[ {*]")
    message(FATAL_ERROR "${module}: an import the page build cannot inline (only single-line named imports)")
  endif()
  if(text MATCHES "\nexport (default|{|\\*)")
    message(FATAL_ERROR "${module}: an export the page build cannot inline (only \"export\" before a declaration)")
  endif()
  if(text MATCHES "</script")
    message(FATAL_ERROR "${module}: holds \"</script\", which would end the inline script")
  endif()
  string(REPLACE "\nexport " "\n" text "${text}")
  string(APPEND script "\n// ---- ${module} ----${text}")
endforeach()

string(REPLACE "${STYLE_LINK}" "<style>\n${style}</style>" page "${page}")
string(REPLACE "${SCRIPT_LINE}" "<script type=\"module\">${script}</script>" page "${page}")
file(WRITE ${OUT} "${page}")
