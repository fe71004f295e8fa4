// Primary-key lookup: descends a primary index to the data page that holds a key.
//
// The tree's pages are index data pages (see index_page.h). In an internal
// node each entry holds a key (u64 BE at 0) and a child page (u32 BE in its
// last 4 bytes); in a leaf each entry holds a key (u64 BE at 0) and a data
// page (u32 BE at 8, whatever the entry length). Keys within a node are
// taken to be ascending. An internal node leads to the child of its last
// entry whose key is at or below the target (entry 0 when the target is below
// every key); a leaf gives the data page of its first entry equal to the
// target.
#pragma once

#include <cstdint>
#include <string>

#include "http/message.h"

namespace orvik {

struct Db;

// The data page that holds targetPK in the tree rooted at rootPID in the file
// at fp; 0 when the key is not found or the tree cannot be read: a page that
// cannot be read or is not an index data page, a child link of 0, an entry
// or link that would pass the page's end, a child link back to a page already
// on the path.
uint32_t findDPByPK(const std::string& fp, uint32_t rootPID, uint64_t targetPK);

// "/api/find-pk?pk=<key>&root=<page>": {"dp":<page>,"pk":<key>}, or the
// error objects "no db", "no root", "not found", tested in that order. The
// key is read by the page-id digit rule into 64 bits.
void findPkH(Db& db, const Request& req, Response& res);

}  // namespace orvik
