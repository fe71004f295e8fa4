// Sizes at which the page switches to its large-file forms. A query
// parameter of the page's address overrides each one, for tests and demos:
//   /?drawn-map-from=0      every page map and strip is drawn on a canvas
//   /?virtual-list-from=10  lists of 10 rows or more render only the rows in view

const pageQuery = new URLSearchParams(location.search);

function sizeSetting(name, fallback) {
  const value = pageQuery.get(name);
  return value !== null && /^\d+$/.test(value) ? Number(value) : fallback;
}

// Page maps of this many pages or more are drawn; below, one square per page.
export const DRAWN_MAP_FROM = sizeSetting('drawn-map-from', 5000);
// Lists of this many rows or more render only the rows in view.
export const VIRTUAL_LIST_FROM = sizeSetting('virtual-list-from', 5000);
