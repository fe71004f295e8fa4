/*
 * Builds complete in-memory databases for two kinds of oversized catalog. Both index-chain shapes
 * share indexChainDb and differ only in the function that picks each table's start page in the
 * chain; manyVersionsDb multiplies tables by schema versions instead. Page ids are taken with
 * addPage before the pages that link to them are written, and the header comes last because it
 * needs the final page count.
 */
#include "writer/hostile_shapes.h"

#include <string>
#include <vector>

#include "writer/catalog.h"
#include "writer/data.h"
#include "writer/index.h"

namespace orvik {

namespace {

// One table page of entries over one index-meta chain; entry i names the
// chain's page firstMetaPage(i).
template <class FirstMetaPage>
DbImage indexChainDb(uint32_t entries, uint32_t metaPages, FirstMetaPage firstMetaPage) {
  // The ids come out in order: table page 1, meta pages 2 to metaPages + 1, then the one index
  // page that all descriptors name as their root.
  DbImage img;
  uint32_t tablePage = img.addPage();
  std::vector<uint32_t> meta;
  for (uint32_t m = 0; m < metaPages; m++) meta.push_back(img.addPage());
  uint32_t entryPage = img.addPage();
  IndexNode entryNode;
  entryNode.entries = {primaryEntry(1, 0)};
  writeIndexPage(img.page(entryPage), entryNode);

  const uint32_t perPage =
      (kPageSize - index_meta_page::kFirstDescriptor) / index_meta_page::kDescriptorSize;
  for (uint32_t m = 0; m < metaPages; m++) {
    std::vector<IndexDesc> descs;
    for (uint32_t d = 0; d < perPage; d++) {
      IndexDesc desc;
      desc.name = "m" + std::to_string(m) + "d" + std::to_string(d);
      desc.type = 2;
      desc.fields = {0};
      desc.entryPage = entryPage;
      descs.push_back(desc);
    }
    writeIndexMetaPage(img.page(meta[m]), m + 1 < metaPages ? meta[m + 1] : 0, descs);
  }
  std::vector<TableEntry> tables;
  for (uint32_t i = 0; i < entries; i++) {
    TableEntry e;
    e.name = "t" + std::to_string(i);
    // The test for an empty chain also keeps firstMetaPage from being called, which for the
    // staggered shape would compute i % 0.
    e.firstIndexMetaPage = meta.empty() ? 0 : meta[firstMetaPage(i)];
    tables.push_back(e);
  }
  writeTablePage(img.page(tablePage), 0, tables);
  HeaderFields h;
  h.tablePage = tablePage;
  h.tableCount = entries;
  h.nextFree = img.pageCount() + 1;
  img.setHeader(h);
  return img;
}

}  // namespace

DbImage sharedIndexChainDb(uint32_t entries, uint32_t metaPages) {
  return indexChainDb(entries, metaPages, [](uint32_t) { return 0u; });
}

DbImage staggeredIndexChainDb(uint32_t entries, uint32_t metaPages) {
  return indexChainDb(entries, metaPages, [=](uint32_t i) { return i % metaPages; });
}

DbImage manyVersionsDb(uint32_t tables, uint32_t versionsPerTable, uint32_t rows,
                       uint32_t& dataPage) {
  DbImage img;
  std::vector<TableEntry> all;
  for (uint32_t i = 0; i < tables; i++) {
    TableEntry e;
    e.name = "t" + std::to_string(i);
    // This is also the first version pushed below, so the active version is in the registry
    // whenever versionsPerTable is at least 1.
    e.reg.activeVer = versionOf(i, 0);
    e.reg.masterFields = {{uint8_t(FieldType::Int8), "f" + std::to_string(i)}};
    for (uint32_t k = 0; k < versionsPerTable; k++)
      e.reg.versions.push_back({versionOf(i, k), {0}});
    all.push_back(e);
  }
  // As many entries to a table page as fit.
  std::vector<std::vector<TableEntry>> pages;
  // Starting at a full page makes the first entry open a page, so pages.back() is valid from the
  // first push on.
  size_t used = kPageSize;
  for (auto& e : all) {
    // Measured before the entry is moved away below, with the encoding a table entry gets when no
    // raw variable part is set.
    size_t size = table_page::kEntryFixedSize + encodeRegistry(e.reg).size();
    if (used + size > kPageSize) {
      pages.emplace_back();
      used = table_page::kFirstEntry;
    }
    pages.back().push_back(std::move(e));
    used += size;
  }
  std::vector<uint32_t> ids;
  for (size_t p = 0; p < pages.size(); p++) ids.push_back(img.addPage());
  for (size_t p = 0; p < pages.size(); p++) {
    writeTablePage(img.page(ids[p]), p + 1 < ids.size() ? ids[p + 1] : 0, pages[p]);
  }

  dataPage = img.addPage();
  DataPageSpec d;
  for (uint32_t r = 0; r < rows; r++) {
    d.rows.push_back(encodeRow(r + 1, rowVersion(r), intField(uint8_t(FieldType::Int8), r % 100)));
  }
  // All rows go to this single page, so too many of them end in writeDataPage's std::length_error.
  writeDataPage(img.page(dataPage), d);

  HeaderFields h;
  h.tablePage = ids.empty() ? 0 : ids[0];
  h.tableCount = tables;
  h.nextFree = img.pageCount() + 1;
  img.setHeader(h);
  return img;
}

}  // namespace orvik
