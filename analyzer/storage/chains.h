// A table's heap chain and the chain of free pages.
//
// Heap pages (type uint8_t(PageType::Heap)) carry the common page prefix: next heap page at
// 8, previous at 12, used byte count at 16 (u32 little-endian). A free page
// holds the id of the next free page as a big-endian u32 at offset 0; the
// chain starts at the free start of the header block (u32 LE at 40).
//
// Both walks end at a link of 0, at a link back to a page already listed
// (the page itself or any earlier one, so no loop can hold a walk), and at a
// page that cannot be read; the heap walk also ends at a page of another
// type. What was gathered so far is the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http/json.h"
#include "http/message.h"
#include "storage/page.h"

namespace orvik {

struct Db;

struct HeapPageInfo {
  uint32_t ID = 0;
  uint32_t Next = 0;
  uint32_t Prev = 0;
  uint32_t Use = 0;  // used byte count as stored
  double Us = 0;     // usage percentage, uncapped
};

struct HeapChain {
  std::vector<HeapPageInfo> Pages;  // walk order; null when none
  int64_t Total = 0;
};

struct FreePages {
  std::vector<uint32_t> Pages;  // chain order; null when none
  int64_t Total = 0;
};

void writeJson(JsonWriter& w, const HeapPageInfo& p);
void writeJson(JsonWriter& w, const HeapChain& c);
void writeJson(JsonWriter& w, const FreePages& f);

// Walks the heap chain from hp0, reading each page with rp. Lists only pages
// that were read and carry the heap type.
HeapChain rHeapChain(const std::string& fp, uint32_t hp0);

// Walks the free-page chain from start over the open file f. An id is listed
// before its page is read, so an id whose read fails (a link past the end of
// the file) is the last one listed.
std::vector<uint32_t> rFreeChain(const PageFile& f, uint32_t start);

// The free-page chain of the file at fp from the free start of the header
// copy hdr; empty when the file cannot be opened.
FreePages rFreePages(const std::string& fp, const HeaderBlock& hdr);

// "/api/heap-chain?id=<first heap page>"
void heapH(Db& db, const Request& req, Response& res);
// "/api/free-pages"
void freeH(Db& db, const Request& req, Response& res);

}  // namespace orvik
