// Writes a large database page by page, holding one page at a time: the
// pages of a built image first, then filler pages of mixed types and fills
// (data pages with rows, heap pages, index leaves, free pages) up to the
// wanted page count. Used for files too large to build in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "writer/image.h"

namespace orvik {

struct FillerSpec {
  uint32_t pages = 0;    // pages of the whole file, the image's included
  uint64_t seed = 1;     // filler types and fills are a function of the seed
  uint64_t firstPk = 1;  // keys of filler rows count up from here
  uint8_t rowVer = 0;    // schema version byte of filler rows
  // Field bytes of the filler row with key pk, of the same size for every
  // key; none: rows carry no fields.
  std::function<Bytes(uint64_t pk)> rowFields;
};

// Writes the image's header block and pages, then filler pages up to
// def.pages. Filler data pages form one chain linked next/previous, filler
// heap pages another, filler index pages are Primary leaves over the filler
// rows, linked next/previous. The filler's free pages head the free chain,
// which goes on with the image's own; the header's free start, free count and
// next free page are set to match. False when def.pages is below the
// image's page count or on an I/O error; rows too long for a page throw
// std::length_error. fillerFreePages, when given, receives the filler's
// free pages in chain order; the file's free chain runs through them first,
// then through the image's.
bool writeLargeDb(const std::string& path, const DbImage& base, const FillerSpec& def,
                  std::vector<uint32_t>* fillerFreePages = nullptr);

}  // namespace orvik
