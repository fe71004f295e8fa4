// Primary-key lookup: descends a primary index to the data page that holds a
// key.
//
// The tree's pages are index data pages (see index_page.h). In an internal
// node each entry holds a key (u64 BE at 0) and a child page (u32 BE in its
// last 4 bytes); in a leaf each entry holds a key (u64 BE at 0) and a data
// page (u32 BE at 8, whatever the entry length). Keys within a node are
// taken to be ascending. An internal node leads to the child of its last
// entry whose key is at or below the target (entry 0 when the target is
// below every key); a leaf gives the data page of its first entry equal to
// the target.
#pragma once

#include <cstdint>

#include "reading/damage.h"
#include "reading/page_source.h"

namespace orvik {

// The data page that holds key in the tree rooted at rootPage; 0 when the
// key is not found or the tree cannot be read: a page that cannot be read or
// is not an index data page, a child link of 0, an entry or link that would
// pass the page's end, a child link back to a page already on the path.
uint32_t findDataPageByKey(const PageSource& source, uint32_t rootPage, uint64_t key,
                           DamageNotes* damage = nullptr);

}  // namespace orvik
