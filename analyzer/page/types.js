// The page types and index types of a database file: how the page names,
// colours and marks them. The service sends the type names of its own
// vocabulary (census names, index-type names); these are the page's.

export const COLOURS = {
  blue: '#5b9bd5', teal: '#4ecdc4', amber: '#f7b731', violet: '#a78bfa', lightBlue: '#74b9ff', red: '#e74c3c',
};

// Page types by their code, the first byte of a page. `censusName` is the
// name /api/pages gives the type in its counts; `described` names a page of
// the type in a sentence. Free pages are grey in every view.
export const PAGE_TYPES = [
  { code: 0, censusName: 'free', name: 'Free', described: 'a free page', colour: '#8a8aa8', icon: '\u267B' },
  { code: 1, censusName: 'table', name: 'Table', described: 'a table page', colour: COLOURS.amber, icon: '\u{1F4CB}' },
  { code: 2, censusName: 'data', name: 'Data', described: 'a data page', colour: COLOURS.blue, icon: '\u{1F4C4}' },
  { code: 3, censusName: 'heap', name: 'Heap', described: 'a heap page', colour: COLOURS.teal, icon: '\u{1F4E6}' },
  { code: 4, censusName: 'imeta', name: 'IdxMeta', described: 'an index-meta page', colour: COLOURS.violet, icon: '\u{1F5C2}' },
  { code: 5, censusName: 'idata', name: 'IdxData', described: 'an index node', colour: COLOURS.lightBlue, icon: '\u{1F333}' },
];
// Any other code, and the header block in the census counts.
export const OTHER_PAGE_TYPE = { code: -1, censusName: 'other', name: 'Other', described: 'a page of unknown type', colour: '#333', icon: '\u2753' };

export const pageType = code => PAGE_TYPES[code] || OTHER_PAGE_TYPE;
export const pageTypeByCensusName = name => PAGE_TYPES.find(t => t.censusName === name) || OTHER_PAGE_TYPE;

// A page map square's class for its type.
export const squareClass = type => (type === OTHER_PAGE_TYPE ? 'tx' : 't' + type.code);

// Adds the squares' colour rules to the page's style sheet. Plain colours, not
// custom properties: a map may hold tens of thousands of squares, and
// properties resolved per element make their styling slower.
export function addPageTypeRules(sheet) {
  for (const type of [...PAGE_TYPES, OTHER_PAGE_TYPE]) {
    sheet.insertRule(`.pmap .${squareClass(type)} { background: ${type.colour}; }`, sheet.cssRules.length);
  }
}

// Index types by their code in the index descriptor.
// badge: the badge class of its type name; heading: the index view's title;
// tree: its nodes link to child nodes; leafLinks: what a leaf entry opens
// ('data-page' through its page link, 'primary-key' through its primary key,
// null for nothing).
export const INDEX_TYPES = {
  1: { name: 'time', badge: 'time', colour: COLOURS.teal, icon: '\u23F0', heading: 'B+ Tree', tree: true, leafLinks: 'data-page' },
  2: { name: 'primary', badge: 'primary', colour: COLOURS.blue, icon: '\u{1F511}', heading: 'B+ Tree', tree: true, leafLinks: 'data-page' },
  3: { name: 'string', badge: 'string', colour: COLOURS.amber, icon: '\u{1F524}', heading: 'Index', tree: false, leafLinks: null },
  4: { name: 'composite', badge: 'compose', colour: COLOURS.violet, icon: '\u{1F517}', heading: 'Index', tree: false, leafLinks: null },
  5: { name: 'secondary B+ tree', badge: 'btree', colour: COLOURS.violet, icon: '\u{1F333}', heading: 'B+ Tree', tree: true, leafLinks: 'primary-key' },
};
export const OTHER_INDEX_TYPE =
  { name: 'other', badge: 'primary', colour: COLOURS.violet, icon: '\u{1F517}', heading: 'B+ Tree', tree: false, leafLinks: null };

export const indexType = code =>
  (Object.prototype.hasOwnProperty.call(INDEX_TYPES, code) ? INDEX_TYPES[code] : OTHER_INDEX_TYPE);

// The type code of a table's primary index.
export const PRIMARY_INDEX = 2;

// A page on the free-page chain: its /api/page-bytes reply notes only its
// link, no page-type byte.
export const onFreeChain = reply => reply.id !== 0 && !(Array.isArray(reply.spans) && reply.spans.some(s => s.k === 'type'));

// The type of a page as the census counts it, from its /api/page-bytes
// reply: 0 for a page on the free chain.
export const censusCodeOfBytes = reply => (onFreeChain(reply) ? 0 : reply.type);
