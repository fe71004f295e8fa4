// The rows export formats its pages on threads of its own and writes the
// text in chain order: over a table of many pages, damaged in several ways,
// every thread count and piece size must write exactly what the export
// formatting every page in the caller writes, and an export dropped half-way
// ends its threads and reads no further.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/rows_export.h"
#include "reading/catalog.h"
#include "writer/builder.h"

namespace orvik {
namespace {

constexpr uint32_t kItemsPerPage = 3;
constexpr size_t kItems = 400;  // 134 pages: several batches of every size

// Labels that are plain, need quoting in CSV, escaping in JSON, or are not
// UTF-8, so that pages differ in the length of their text.
std::string itemLabel(size_t i) {
  switch (i % 5) {
    case 0:
      return "plain " + std::to_string(i);
    case 1:
      return "with, comma";
    case 2:
      return "say \"hi\"\n";
    case 3:
      return "bad \xff byte";
    default:
      return std::string(i % 23, 'x');
  }
}

// items (the table exported) and others, whose chain is never touched.
DbSpec itemsDatabase() {
  DbSpec definition;
  definition.maxRowsPerPage = kItemsPerPage;
  TableSpec items;
  items.name = "items";
  items.fields = {{"id", 3}, {"label", 7}};
  items.versions = {{1, {"id", "label"}}};
  for (size_t i = 0; i < kItems; i++)
    items.rows.push_back({1000 + i, 1, {int64_t(i % 7), itemLabel(i)}});
  TableSpec others = items;
  others.name = "others";
  others.rows.resize(20);
  definition.tables = {items, others};
  return definition;
}

void setU32(Page& page, uint32_t offset, uint32_t value) {
  for (int k = 0; k < 4; k++) page[offset + k] = uint8_t(value >> (8 * k));
}

struct Damage {
  const char* name;
  const char* end;  // how the walk ends: "ok" or "damage"
  std::function<void(DbImage&, const DbLayout&)> apply;
};

// Damage to the items chain mid-way, each of a kind the walk goes on past
// or stops at; salvage then finds the pages cut off.
const std::vector<Damage>& damages() {
  static const std::vector<Damage> list = {
      {"none", "ok", nullptr},
      {"a row past its page end on page 40", "damage",
       [](DbImage& img, const DbLayout& l) {
         setU32(img.page(l.tables[0].dataPages[40]), data_page::kFirstRow, 20000);
       }},
      {"page 70 links back to page 10", "damage",
       [](DbImage& img, const DbLayout& l) {
         setU32(img.page(l.tables[0].dataPages[70]), page_prefix::kNextPage,
                l.tables[0].dataPages[10]);
       }},
      {"the chain ends at page 50", "ok",
       [](DbImage& img, const DbLayout& l) {
         setU32(img.page(l.tables[0].dataPages[50]), page_prefix::kNextPage, 0);
       }},
      {"page 90 links past the end of the file", "damage",
       [](DbImage& img, const DbLayout& l) {
         setU32(img.page(l.tables[0].dataPages[90]), page_prefix::kNextPage, 99999);
       }},
  };
  return list;
}

struct ItemsFile {
  DbImage img;
  DbLayout layout;
  std::vector<TableInfo> tables;
  explicit ItemsFile(const Damage& damage) {
    layout = buildDb(img, itemsDatabase());
    if (damage.apply) damage.apply(img, layout);
    MemoryPageSource source(img.bytes());
    tables = decodeCatalog(source, img.header());
  }
  std::vector<uint32_t> starts() const {
    std::vector<uint32_t> s;
    for (const TableInfo& t : tables) s.push_back(t.firstDataPage);
    return s;
  }
};

struct Piece {
  size_t minBytes;
  uint32_t maxPages;
};

std::string exportText(const std::shared_ptr<const PageSource>& source, const ItemsFile& file,
                       RowsExportOptions options, Piece piece) {
  RowsExport rows(source, file.tables[0], options,
                  options.salvage ? file.starts() : std::vector<uint32_t>{});
  std::string out;
  while (rows.writeSome(out, piece.minBytes, piece.maxPages)) {
  }
  return out;
}

// The same export handed out where its text lies (writeSomeTo), each
// stretch appended as it comes.
std::string streamedText(const std::shared_ptr<const PageSource>& source, const ItemsFile& file,
                         RowsExportOptions options) {
  RowsExport rows(source, file.tables[0], options,
                  options.salvage ? file.starts() : std::vector<uint32_t>{});
  std::string out;
  while (rows.writeSomeTo([&out](std::string_view text) {
    out += text;
    return true;
  })) {
  }
  return out;
}

struct OptionsCase {
  const char* name;
  RowsFormat format;
  bool salvage;
  const char* filterField;  // null: no filter
  const char* filterValue;
  bool progress;
};

TEST(RowsExportThreads, EveryThreadCountAndPieceSizeWritesWhatTheCallerAloneWrites) {
  const std::vector<OptionsCase> optionCases = {
      {"NDJSON", RowsFormat::Ndjson, false, nullptr, nullptr, false},
      {"CSV", RowsFormat::Csv, false, nullptr, nullptr, false},
      {"NDJSON with progress", RowsFormat::Ndjson, false, nullptr, nullptr, true},
      {"NDJSON salvage with progress", RowsFormat::Ndjson, true, nullptr, nullptr, true},
      {"CSV salvage", RowsFormat::Csv, true, nullptr, nullptr, false},
      {"search by text, with progress", RowsFormat::Ndjson, false, "label", "with, comma", true},
      {"search by number, salvage", RowsFormat::Csv, true, "id", "3", false},
      {"search by primary key", RowsFormat::Ndjson, false, "pk", "1200", false},
      {"search that matches nothing", RowsFormat::Csv, false, "label", "nowhere", false},
  };
  const std::vector<Piece> pieces = {{1, 1}, {5000, 7}, {size_t(256) << 10, 256}};
  for (const Damage& damage : damages()) {
    ItemsFile file(damage);
    auto source = std::make_shared<MemoryPageSource>(file.img.bytes());
    for (const OptionsCase& c : optionCases) {
      RowsExportOptions options;
      options.format = c.format;
      options.salvage = c.salvage;
      options.progress = c.progress;
      if (c.filterField) {
        options.filter = rowFilterOn(file.tables[0], c.filterField, c.filterValue);
        ASSERT_TRUE(options.filter) << c.filterField;
      }
      for (const Piece& piece : pieces) {
        options.formatThreads = 0;
        std::string alone = exportText(source, file, options, piece);
        std::string endLine = c.format == RowsFormat::Csv
                                  ? std::string("\n#end,") + damage.end
                                  : std::string("\n{\"end\":\"") + damage.end;
        ASSERT_NE(("\n" + alone).find(endLine), std::string::npos) << damage.name << ", " << c.name;
        for (unsigned threads : {1u, 2u, 4u}) {
          options.formatThreads = threads;
          EXPECT_EQ(exportText(source, file, options, piece), alone)
              << damage.name << ", " << c.name << ", " << threads << " threads, pieces of "
              << piece.minBytes << " bytes / " << piece.maxPages << " pages";
        }
        // Without progress lines the pieces make no difference: the text
        // can go out as it lies.
        if (c.progress) continue;
        for (unsigned threads : {0u, 1u, 4u}) {
          options.formatThreads = threads;
          EXPECT_EQ(streamedText(source, file, options), alone)
              << damage.name << ", " << c.name << ", handed out where it lies, " << threads
              << " threads";
        }
      }
    }
  }
}

// Counts the bytes read, from whichever thread reads them.
class CountingSource : public PageSource {
 public:
  explicit CountingSource(std::vector<uint8_t> bytes) : file_(std::move(bytes)) {}
  bool isOpen() const override { return true; }
  std::optional<uint64_t> size() const override { return file_.size(); }
  std::optional<size_t> readBytes(uint64_t offset, std::span<uint8_t> out) const override {
    std::optional<size_t> n = file_.readBytes(offset, out);
    bytesRead_ += n.value_or(0);
    return n;
  }
  uint64_t bytesRead() const { return bytesRead_; }

 private:
  MemoryPageSource file_;
  mutable std::atomic<uint64_t> bytesRead_{0};
};

TEST(RowsExportThreads, ExportDroppedHalfWayEndsItsThreadsAndReadsNoFurther) {
  struct Case {
    unsigned threads;
    int piecesTaken;
  };
  const std::vector<Case> cases = {{1, 0}, {1, 1}, {4, 0}, {4, 1}, {4, 3}, {0, 2}};
  DbSpec definition = itemsDatabase();
  definition.maxRowsPerPage = 1;  // 400 pages: far more than are read ahead
  DbImage img;
  buildDb(img, definition);
  MemoryPageSource catalogSource(img.bytes());
  std::vector<TableInfo> tables = decodeCatalog(catalogSource, img.header());
  const uint64_t tableBytes = uint64_t(kItems) * kPageSize;
  for (const Case& c : cases) {
    auto source = std::make_shared<CountingSource>(img.bytes());
    {
      RowsExportOptions options;
      options.formatThreads = c.threads;
      RowsExport rows(source, tables[0], options);
      std::string out;
      for (int i = 0; i < c.piecesTaken; i++) ASSERT_TRUE(rows.writeSome(out, 1, 1));
    }
    EXPECT_LT(source->bytesRead(), tableBytes / 2)
        << c.threads << " threads, " << c.piecesTaken << " pieces taken";
  }
}

// A client that goes away: once a write of the text where it lies fails,
// the export says so and, dropped, has read little of the table.
TEST(RowsExportThreads, FailedWriteEndsTheExportWhereItIs) {
  DbSpec definition = itemsDatabase();
  definition.maxRowsPerPage = 1;
  DbImage img;
  buildDb(img, definition);
  MemoryPageSource catalogSource(img.bytes());
  std::vector<TableInfo> tables = decodeCatalog(catalogSource, img.header());
  for (unsigned threads : {0u, 1u, 4u}) {
    auto source = std::make_shared<CountingSource>(img.bytes());
    {
      RowsExportOptions options;
      options.formatThreads = threads;
      RowsExport rows(source, tables[0], options);
      int writes = 0, calls = 0;
      auto failSecond = [&writes](std::string_view) { return ++writes < 2; };
      while (calls < 100 && rows.writeSomeTo(failSecond)) calls++;
      EXPECT_LT(calls, 100) << threads << " threads";
      EXPECT_EQ(writes, 2) << threads << " threads";
    }
    EXPECT_LT(source->bytesRead(), uint64_t(kItems) * kPageSize / 2) << threads << " threads";
  }
}

}  // namespace
}  // namespace orvik
