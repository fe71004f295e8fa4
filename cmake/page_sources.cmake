# Sources of the browser page (analyzer/page). The build inlines the modules
# in an order it computes from their imports (inline_page.cmake), so the
# order here only settles ties; every module the page imports is listed.
get_filename_component(PAGE_DIR ${CMAKE_CURRENT_LIST_DIR}/../analyzer/page ABSOLUTE)
set(PAGE_SHELL index.html)
set(PAGE_STYLE style.css)
set(PAGE_MODULES
  # base: requests, the escaping template, numbers, types, addresses, state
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
  fill.js
  progress.js
  virtual-list.js
  values.js
  keys.js
  # the frame: breadcrumbs, failures, sidebar marks, the way to an address
  frame.js
  # pieces that several views show
  widgets/page-map.js
  widgets/drawn-map.js
  widgets/owner-map.js
  widgets/chain-strip.js
  widgets/page-links.js
  widgets/find-key-box.js
  widgets/file-warning.js
  widgets/go-to-page.js
  widgets/catalog-page.js
  widgets/table-schema.js
  widgets/rows-export.js
  # one view each, by address
  views/file-browser.js
  views/overview.js
  views/table.js
  views/index-tree.js
  views/data-page.js
  views/primary-key.js
  views/header-page.js
  views/heap-chain.js
  views/free-pages.js
  views/bytes-view.js
  views/table-page.js
  views/index-meta.js
  views/check.js
  views/compare.js
  views/space.js
  views/page-card.js
  views/dropped-table.js
  views/found-rows.js
  # the dashboard and the table of views by address
  main.js)
set(PAGE_SOURCES)
foreach(source ${PAGE_SHELL} ${PAGE_STYLE} ${PAGE_MODULES})
  list(APPEND PAGE_SOURCES ${PAGE_DIR}/${source})
endforeach()
