# Sources of the browser page (analyzer/page). PAGE_MODULES is in dependency
# order: a module comes after every module whose top-level values it uses
# while loading (calls inside functions may go either way).
get_filename_component(PAGE_DIR ${CMAKE_CURRENT_LIST_DIR}/../analyzer/page ABSOLUTE)
set(PAGE_SHELL index.html)
set(PAGE_STYLE style.css)
set(PAGE_MODULES
  api.js
  html.js
  format.js
  types.js
  settings.js
  state.js
  address.js
  open-file.js
  components.js
  census.js
  owners.js
  progress.js
  virtual-list.js
  values.js
  keys.js
  views/page-map.js
  views/drawn-map.js
  views/owner-map.js
  views/chain-strip.js
  views/file-browser.js
  views/overview.js
  views/table.js
  views/index-tree.js
  views/data-page.js
  views/header-page.js
  views/heap-chain.js
  views/free-pages.js
  views/bytes-view.js
  views/check.js
  views/compare.js
  views/page-open.js
  views/go-to-page.js
  main.js)
set(PAGE_SOURCES)
foreach(source ${PAGE_SHELL} ${PAGE_STYLE} ${PAGE_MODULES})
  list(APPEND PAGE_SOURCES ${PAGE_DIR}/${source})
endforeach()
