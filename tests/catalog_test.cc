/*
 * Builds small database images in memory, decodes them again and compares the result with literal
 * JSON or field values, so that the writer's byte layout and the reader's rules are held against
 * each other. A catalog test points the header at a table page, writes table and index-meta pages,
 * then reads them through catalogOf, or an index chain alone through indexesOf. Damage is made by
 * overwriting page bytes after the write, by stating lengths or counts that differ from the
 * content, or by saving a shortened copy. The endpoint tests save an image, open it and call the
 * request handlers directly.
 */
#include "reading/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "api/database.h"
#include "api/display_text.h"
#include "api/endpoints.h"
#include "api/json_shapes.h"
#include "api_helpers.h"
#include "reading/check.h"
#include "test_util.h"
#include "writer/catalog.h"
#include "writer/image.h"
#include "writer/index.h"

namespace orvik {
namespace {

using test::TempDir;

// The catalog walk starts from this little-endian header link, so a test can aim it at page 0 or
// past the end of the file without touching the table page itself.
void setTablePage(DbImage& img, uint32_t pid) {
  putLe32(&img.header()[header_block::kFirstTablePage], pid);
}

// The catalog of the image, read from its bytes.
std::vector<TableInfo> catalogOf(const DbImage& img) {
  // The header goes in beside the page source because the walk takes its first page number from
  // it, while the pages come from the source.
  return decodeCatalog(MemoryPageSource(img.bytes()), img.header());
}

std::vector<std::string> namesOf(const std::vector<TableInfo>& tabs) {
  std::vector<std::string> names;
  for (const TableInfo& t : tabs) names.push_back(t.name);
  return names;
}

std::vector<std::string> namesOf(const std::vector<IndexDescriptor>& idxs) {
  std::vector<std::string> names;
  for (const IndexDescriptor& i : idxs) names.push_back(i.name);
  return names;
}

// TableInfo keeps its indexes as an IndexList, readIndexDescriptors returns a vector; converting
// here lets both be compared by the same code.
std::vector<std::string> namesOf(const IndexList& idxs) { return namesOf(idxs.toVector()); }

// Leaves var and varLen unset, so the entry carries its encoded registry. A test that sets var to
// empty bytes gets an entry without a variable part, and one that sets varLen states a length of
// its own choice.
TableEntry table(const std::string& name, Registry reg = {}) {
  TableEntry e;
  e.name = name;
  e.reg = std::move(reg);
  return e;
}

// Leaves count unset, so the stored field count follows the fields given.
// FieldCountIsBoundedByTheDescriptor sets it to claim more positions than there are.
IndexDesc desc(const std::string& name, uint8_t type, Bytes fields, uint32_t ep) {
  IndexDesc d;
  d.name = name;
  d.type = type;
  d.fields = std::move(fields);
  d.entryPage = ep;
  return d;
}

// An empty node is enough for a root: a descriptor is listed when its entry page can be read and
// carries the index page type.
void makeIndexRoot(DbImage& img, uint32_t pid) { writeIndexPage(img.page(pid), IndexNode{}); }

// ---------------------------------------------------------------------------
// Type tables

TEST(CatalogTypes, FieldTypeNamesAndSizes) {
  struct Case {
    uint8_t code;
    const char* name;
    int64_t size;
  };
  // Unknown codes share the name ? and the width 0. The lookup does not mask high bits: 5 is
  // 16byte but 0x85 is unknown, so a caller has to take the dropped flag off first.
  const Case cases[] = {
      {0, "?", 0},         {1, "int8", 1},      {2, "int16", 2},   {3, "int32", 4},
      {4, "int64", 8},     {5, "16byte", 16},   {6, "32byte", 32}, {7, "64byte", 64},
      {8, "128byte", 128}, {9, "256byte", 256}, {10, "?", 0},      {0x85, "?", 0},
      {255, "?", 0},
  };
  for (const Case& c : cases) {
    // The cast makes a failure print the code as a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(fieldTypeName(c.code), c.name) << int(c.code);
    EXPECT_EQ(fieldTypeWidth(c.code), c.size) << int(c.code);
  }
}

TEST(CatalogTypes, IndexTypeNames) {
  // Codes just outside the named range 1 to 5 give ?, so a descriptor with an unknown type still
  // has a name to show.
  const std::pair<uint8_t, const char*> cases[] = {
      {0, "?"},       {1, "Time"},  {2, "Primary"}, {3, "String"},
      {4, "Compose"}, {5, "BTree"}, {6, "?"},       {255, "?"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(indexTypeName(code), name) << int(code);
}

// ---------------------------------------------------------------------------
// SchemaRegistry registry

// The registry's "masterFields" and "versions" as the catalog reply shows
// them, cut from the JSON of a table that holds it.
struct RegistryJson {
  std::string fields, versions;
};
// Each value is cut between its own key and the next one, so this relies on toJson writing
// masterFields, versions and idxs one after another in that order. The 15 and 12 are the lengths
// of the quoted keys with their colon and, for the second, the leading comma.
RegistryJson registryJson(const TableInfo& t) {
  std::string json = toJson(t);
  size_t fieldsAt = json.find("\"masterFields\":") + 15;
  size_t versionsAt = json.find(",\"versions\":");
  size_t indexesAt = json.find(",\"idxs\":");
  return {json.substr(fieldsAt, versionsAt - fieldsAt),
          json.substr(versionsAt + 12, indexesAt - versionsAt - 12)};
}
// A registry decoded on its own is put into an otherwise default table, so it can be compared with
// one from the catalog through the same JSON.
RegistryJson registryJson(const SchemaRegistry& s) {
  TableInfo t;
  t.fields = s.fields;
  t.versions = s.versions;
  return registryJson(t);
}

// Index descriptors as the catalog reply shows them ("idxs").
std::string indexesJson(const std::vector<IndexDescriptor>& indexes) {
  TableInfo t;
  t.indexes = indexes;
  std::string json = toJson(t);
  // The key with its comma and colon is 8 characters long. The cut stops one character before the
  // end because idxs is the last member and the closing brace of the table follows it.
  size_t at = json.find(",\"idxs\":") + 8;
  return json.substr(at, json.size() - 1 - at);
}

// A zeroed table page with bytes written at off (cut at the page's end).
Page pageWith(const Bytes& bytes, uint32_t off) {
  // With off equal to kPageSize nothing is stored and the page stays all zeros.
  Page page{};
  for (size_t i = 0; i < bytes.size() && off + i < kPageSize; i++) page[off + i] = bytes[i];
  return page;
}

TEST(SchemaRegistry, DecodesMasterFieldsAndVersions) {
  Registry reg;
  reg.activeVer = 2;
  // The dropped flag shares the type byte and is taken off before the type is shown: the second
  // field still reads as type 5, with dropped true. Zeros at the end of a name are cut, so the
  // five bytes of qty give three characters, but the zero between a and b stays.
  reg.masterFields = {
      {uint8_t(FieldType::Int64), "id"},
      {uint8_t(FieldType::Text16) | table_page::kDroppedFieldFlag, "note"},
      {uint8_t(FieldType::Int32) | table_page::kDroppedFieldFlag, std::string("qty\0\0", 5)},
      {0x7f, std::string("a\0b", 3)}};
  // Four master fields have positions 0 to 3, so position 4 in version 3 is named ?. Version 4 has
  // no positions and shows null names with an empty indices string. The indices are the position
  // bytes in base64: 3 and 4 give AwQ=.
  reg.versions = {{1, {0, 1}}, {2, {0, 2}}, {3, {3, 4}}, {4, {}}};
  SchemaRegistry s = decodeSchemaRegistry(pageWith(encodeRegistry(reg), 500), 500);

  EXPECT_EQ(s.activeVersion, 2);
  EXPECT_EQ(registryJson(s).fields,
            R"j([{"name":"id","type":4,"typeName":"int64","sz":8,"dropped":false},)j"
            R"j({"name":"note","type":5,"typeName":"16byte","sz":16,"dropped":true},)j"
            R"j({"name":"qty","type":3,"typeName":"int32","sz":4,"dropped":true},)j"
            R"j({"name":"a\u0000b","type":127,"typeName":"?","sz":0,"dropped":false}])j");
  EXPECT_EQ(registryJson(s).versions,
            R"j([{"ver":1,"fields":["id","note (dropped)"],"indices":"AAE="},)j"
            R"j({"ver":2,"fields":["id","qty (dropped)"],"indices":"AAI="},)j"
            R"j({"ver":3,"fields":["a\u0000b","?"],"indices":"AwQ="},)j"
            R"j({"ver":4,"fields":null,"indices":""}])j");
}

TEST(SchemaRegistry, IsBoundedByThePageEnd) {
  constexpr uint32_t END = kPageSize;
  struct Case {
    const char* what;
    uint32_t off;
    Bytes bytes;
    // Two bytes must be left for the active version to count: at END - 1 the byte 7 is ignored and
    // 0 is expected, at END - 2 it is taken.
    int activeVer;
    const char* masters;
    const char* versions;
  };
  // The bytes run: active version, M, M times type, length and name, then V, V times number, K and
  // K positions. In the long-name case the length 250 cannot fit, so reading goes on right after
  // that length byte: V is 1, version 7, K is 1, position 0, which is ab. In the first positions
  // case version 3 claims 5 positions with 4 bytes left, so it gets five zeros, and the same four
  // bytes are read again as version 4 with K 2 and positions 0 and 5.
  const Case cases[] = {
      {"registry starts at the page end", END, {}, 0, "null", "null"},
      {"one byte left", END - 1, {7}, 0, "null", "null"},
      {"only activeVer and M fit", END - 2, {7, 3}, 7, "null", "null"},
      {"master name passes the end: list ends, versions read two bytes on",
       END - 12,
       {1, 2, uint8_t(FieldType::Int8), 2, 'a', 'b', uint8_t(FieldType::Int32), 250, 1, 7, 1, 0},
       1,
       R"j([{"name":"ab","type":1,"typeName":"int8","sz":1,"dropped":false}])j",
       R"j([{"ver":7,"fields":["ab"],"indices":"AA=="}])j"},
      {"positions pass the end: K zeros, next version two bytes after its version byte",
       END - 12,
       {1, 1, uint8_t(FieldType::Int8), 1, 'x', 2, 3, 5, 4, 2, 0, 5},
       1,
       R"j([{"name":"x","type":1,"typeName":"int8","sz":1,"dropped":false}])j",
       R"j([{"ver":3,"fields":["x","x","x","x","x"],"indices":"AAAAAAA="},)j"
       R"j({"ver":4,"fields":["x","?"],"indices":"AAU="}])j"},
      {"positions pass the end without master fields",
       END - 5,
       {0, 0, 1, 9, 3},
       0,
       "null",
       R"j([{"ver":9,"fields":["?","?","?"],"indices":"AAAA"}])j"},
      {"version byte is the last byte of the page", END - 4, {0, 0, 2, 9}, 0, "null", "null"},
      {"zero-length name ending at the page end",
       END - 4,
       {1, 1, uint8_t(FieldType::Int8), 0},
       1,
       R"j([{"name":"","type":1,"typeName":"int8","sz":1,"dropped":false}])j",
       "null"},
      {"zero position count ending at the page end",
       END - 5,
       {0, 0, 1, 9, 0},
       0,
       "null",
       R"j([{"ver":9,"fields":null,"indices":""}])j"},
      {"V reaches the page end with nothing after it", END - 3, {0, 0, 5}, 0, "null", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SchemaRegistry s = decodeSchemaRegistry(pageWith(c.bytes, c.off), c.off);
    EXPECT_EQ(s.activeVersion, c.activeVer);
    EXPECT_EQ(registryJson(s).fields, c.masters);
    EXPECT_EQ(registryJson(s).versions, c.versions);
  }
}

// Whatever the bytes near the page end, the parse stays inside the page and
// gives each version one name per position.
TEST(SchemaRegistry, GarbageNearThePageEndStaysInsideThePage) {
  // The fixed seed gives the same noise on each run, so a failing offset can be reproduced.
  std::mt19937 rng(7);
  Page noise;
  for (auto& b : noise) b = uint8_t(rng());
  Page ones;
  // With all ones each count and length is 255, the largest a byte can hold, so the lists run into
  // the page end.
  ones.fill(0xff);
  for (const Page* page : {&noise, &ones}) {
    // The last two offsets lie beyond the page, where even the first registry byte must not be
    // read.
    for (uint32_t off = kPageSize - 64; off <= kPageSize + 2; off++) {
      SchemaRegistry s = decodeSchemaRegistry(*page, off);
      TableInfo t;
      t.fields = s.fields;
      for (const SchemaVersion& v : s.versions)
        ASSERT_EQ(versionFieldNames(t, v).size(), v.fieldPositions.size()) << off;
    }
  }
}

// ---------------------------------------------------------------------------
// Table-page walk

TEST(Catalog, IsEmptyWithoutAReadableFirstTablePage) {
  DbImage img;
  // Page 1 holds a good table throughout, so an empty catalog below comes from the link or the
  // file and not from the page's content.
  writeTablePage(img.page(1), 0, {table("t")});

  setTablePage(img, 0);
  EXPECT_TRUE(catalogOf(img).empty()) << "TablePage 0";

  setTablePage(img, 2);
  EXPECT_TRUE(catalogOf(img).empty()) << "TablePage past the end of the file";

  setTablePage(img, 1);
  // The header comes from the image in memory, so the missing file is first noticed when the table
  // page is read, and that has to end in an empty catalog.
  EXPECT_TRUE(decodeCatalog(FilePageSource("/nonexistent/db.orv"), img.header()).empty())
      << "file cannot be opened";

  TempDir dir;
  std::string cut = dir.file("cut.orv");
  // Page 1 starts right after the header block, so this length leaves it one byte short. A page
  // that is only partly there counts as unreadable.
  ASSERT_TRUE(img.save(cut, kHeaderBlockSize + kPageSize - 1));
  EXPECT_TRUE(decodeCatalog(FilePageSource(cut), img.header()).empty())
      << "first table page cut short";
}

TEST(Catalog, DecodesEveryRecordFieldInKeyOrder) {
  DbImage img;
  setTablePage(img, 1);
  TableEntry orders = table("orders");
  orders.storedRowCount = 3;
  orders.rowSize = 12;
  // The three page links are 7, 9 and 2, all different, so two swapped offsets in the writer or
  // the reader would show in the JSON.
  orders.firstDataPage = 7;
  orders.firstHeapPage = 9;
  orders.firstIndexMetaPage = 2;
  orders.reg.activeVer = 2;
  orders.reg.masterFields = {{uint8_t(FieldType::Int64), "id"},
                             {uint8_t(FieldType::Text16) | table_page::kDroppedFieldFlag, "note"}};
  orders.reg.versions = {{1, {0, 1}}, {2, {0}}, {3, {}}};
  writeTablePage(img.page(1), 0, {orders, table("empty")});
  writeIndexMetaPage(img.page(2), 0, {desc("pk", uint8_t(IndexType::Primary), {0}, 3)});
  // Without an index page at 3 the pk descriptor would be left out and idxs would be null.
  makeIndexRoot(img, 3);

  std::vector<TableInfo> tabs = catalogOf(img);
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(toJson(tabs[0]),
            R"j({"name":"orders","rowN":3,"fsz":12,"dp0":7,"ip0":2,"hp0":9,"activeVer":2,)j"
            R"j("masterFields":[{"name":"id","type":4,"typeName":"int64","sz":8,"dropped":false},)j"
            R"j({"name":"note","type":5,"typeName":"16byte","sz":16,"dropped":true}],)j"
            R"j("versions":[{"ver":1,"fields":["id","note (dropped)"],"indices":"AAE="},)j"
            R"j({"ver":2,"fields":["id"],"indices":"AA=="},{"ver":3,"fields":null,"indices":""}],)j"
            R"j("idxs":[{"name":"pk","type":2,"ts":"Primary","ep":3,"flds":[0]}]})j");
  EXPECT_EQ(toJson(tabs[1]),
            R"j({"name":"empty","rowN":0,"fsz":0,"dp0":0,"ip0":0,"hp0":0,"activeVer":0,)j"
            R"j("masterFields":null,"versions":null,"idxs":null})j");
}

TEST(Catalog, LargeValuesAreReadWhole) {
  DbImage img;
  setTablePage(img, 1);
  TableEntry t = table(std::string(24, 'n'));
  // The values have their top bits set and the bytes of the row count all differ, so a signed
  // read, a narrower read or a wrong byte order would change the result.
  t.storedRowCount = 0xfedcba9876543210ull;
  t.rowSize = 0xfffe;
  t.firstDataPage = 0xfffffff1;
  t.firstHeapPage = 0xfffffff2;
  writeTablePage(img.page(1), 0, {t});
  std::vector<TableInfo> tabs = catalogOf(img);
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0].name, std::string(24, 'n'));
  EXPECT_EQ(tabs[0].rowCount, 0xfedcba9876543210ull);
  EXPECT_EQ(tabs[0].rowSize, 0xfffe);
  EXPECT_EQ(tabs[0].firstDataPage, 0xfffffff1u);
  EXPECT_EQ(tabs[0].firstHeapPage, 0xfffffff2u);
}

// A page whose first entry ("first") is padded so that the second
// ("last") starts at 16,304 and its fixed part ends exactly at 16,384.
DbImage pageEndingAtPageEnd(uint32_t used) {
  DbImage img;
  setTablePage(img, 1);
  TableEntry first = table("first", Registry{1, {{uint8_t(FieldType::Int8), "a"}}, {{1, {0}}}});
  // The fixed part is 80 bytes and the first entry starts at 20, so the stated length is 16,384 -
  // 80 - 20 - 80 = 16,204. The next entry then starts at 20 + 80 + 16,204 = 16,304.
  first.varLen = uint16_t(kPageSize - table_page::kEntryFixedSize - table_page::kFirstEntry -
                          table_page::kEntryFixedSize);
  TableEntry last = table("last");
  last.var = Bytes{};
  last.storedRowCount = 5;
  // The returned end shows that the second entry really touches the page end; the tests that use
  // this page depend on it.
  uint32_t end = writeTablePage(img.page(1), 0, {first, last}, used);
  EXPECT_EQ(end, kPageSize);
  return img;
}

TEST(Catalog, UsedCountBoundsTheWalk) {
  // An entry counts when its fixed part ends within the used count. The first ends at 20 + 80 =
  // 100, so 99 drops it and 100 keeps it, although its stated variable part goes far beyond 100.
  // The last ends at 16,384, so one byte less drops it. Counts above the page size are capped to
  // it.
  const std::pair<uint32_t, std::vector<std::string>> cases[] = {
      {0, {}},
      {99, {}},
      {100, {"first"}},
      {kPageSize - 1, {"first"}},
      {kPageSize, {"first", "last"}},
      {kPageSize + 1, {"first", "last"}},
      {0xffffffff, {"first", "last"}},
  };
  for (const auto& [used, names] : cases) {
    EXPECT_EQ(namesOf(catalogOf(pageEndingAtPageEnd(used))), names) << "used " << used;
  }
}

TEST(Catalog, EntryWhoseFixedPartEndsAtThePageEndHasNoRegistry) {
  // The last entry's registry would start at 16,384, outside the page, so the entry keeps its
  // fixed values and gets version 0 with empty lists. The padding after the first entry's registry
  // does not disturb the reading of that registry.
  std::vector<TableInfo> tabs = catalogOf(pageEndingAtPageEnd(kPageSize));
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(registryJson(tabs[0]).versions, R"j([{"ver":1,"fields":["a"],"indices":"AA=="}])j");
  EXPECT_EQ(toJson(tabs[1]),
            R"j({"name":"last","rowN":5,"fsz":0,"dp0":0,"ip0":0,"hp0":0,"activeVer":0,)j"
            R"j("masterFields":null,"versions":null,"idxs":null})j");
}

TEST(Catalog, DeletedEntriesLeaveNoRecordButAreSteppedOver) {
  DbImage img;
  setTablePage(img, 1);
  TableEntry gone = table("gone", Registry{9, {{uint8_t(FieldType::Int16), "g"}}, {}});
  gone.deleted = true;
  // The step to the next entry is the fixed 80 bytes plus this stated length, not the size of the
  // encoded registry, which is why the live entry is expected 380 bytes on.
  gone.varLen = 300;
  TableEntry live = table("live", Registry{1, {{uint8_t(FieldType::Int32), "x"}}, {{1, {0}}}});
  writeTablePage(img.page(1), 0, {gone, live});
  // The live entry sits 380 bytes after the deleted one.
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(&img.page(1)[table_page::kFirstEntry + 380]), 4),
      "live");

  std::vector<TableInfo> tabs = catalogOf(img);
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0].name, "live");
  EXPECT_EQ(tabs[0].activeVersion, 1);
  EXPECT_EQ(registryJson(tabs[0]).versions, R"j([{"ver":1,"fields":["x"],"indices":"AA=="}])j");

  gone.name = "gone2";
  TableEntry gone3 = gone;
  gone3.name = "gone3";
  // Without a stated length the second deleted entry is as long as its own registry, so both ways
  // of giving a length are stepped over.
  gone3.varLen.reset();
  writeTablePage(img.page(1), 0, {gone, gone3});
  EXPECT_TRUE(catalogOf(img).empty()) << "only deleted entries";
}

TEST(Catalog, RegistryIsReadPastAZeroVariableLength) {
  // The first entry's registry is read from the bytes that follow its fixed
  // part: here the second entry's name, which spells activeVer 7, one master
  // field (int32 "id") and no version.
  DbImage img;
  setTablePage(img, 1);
  TableEntry first = table("first");
  // An entry with no variable bytes puts the next entry directly after its fixed part, where the
  // reader looks for the registry.
  first.var = Bytes{};
  // The explicit length 7 keeps the final zero byte, which is read as a version count of 0. The
  // bytes before it are active version 7, one field, type 3, name length 2 and the name.
  std::string spelled("\x07\x01\x03\x02id\x00", 7);
  TableEntry second = table(spelled, Registry{4, {{uint8_t(FieldType::Int8), "z"}}, {}});
  writeTablePage(img.page(1), 0, {first, second});

  std::vector<TableInfo> tabs = catalogOf(img);
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[0].name, "first");
  EXPECT_EQ(tabs[0].activeVersion, 7);
  EXPECT_EQ(registryJson(tabs[0]).fields,
            R"j([{"name":"id","type":3,"typeName":"int32","sz":4,"dropped":false}])j");
  EXPECT_TRUE(tabs[0].versions.empty());
  // Read as a name, the same bytes lose their trailing zero, so six characters remain.
  EXPECT_EQ(tabs[1].name, "\x07\x01\x03\x02id");
  EXPECT_EQ(tabs[1].activeVersion, 4);
}

TEST(Catalog, OverlappingRegistriesAreReadUpToABudgetPerPage) {
  // Every entry states a registry length of 0, so each registry is read
  // from the next entry on: its name spells active version 1, no master
  // field, 60 versions, the first of 255 positions (the bytes of the
  // entries after it), the others read from what follows. Each registry
  // takes a few hundred bytes of its neighbours; read for every entry,
  // they would add up to several pages.
  DbImage img;
  setTablePage(img, 1);
  // The length is given because the second byte is zero and would end a plain literal after one
  // character. 0x3c is the 60 versions and 0xff the 255 positions.
  const std::string spelled("\x01\x00\x3c\x01\xff", 5);
  std::vector<TableEntry> entries;
  // With entries of 80 bytes from offset 20 this is (16,384 - 20) / 80 = 204, rounded down, so the
  // page is filled with whole entries.
  const uint32_t count = (kPageSize - table_page::kFirstEntry) / table_page::kEntryFixedSize;
  for (uint32_t k = 0; k < count; k++) {
    TableEntry e = table(spelled);
    // The row count carries the entry's index, so the loop below can tell that records stay in
    // page order and none is lost.
    e.storedRowCount = k;
    e.var = Bytes{};
    entries.push_back(e);
  }
  writeTablePage(img.page(1), 0, entries);

  DamageNotes damage;
  std::vector<TableInfo> tabs = decodeCatalog(MemoryPageSource(img.bytes()), img.header(), &damage);
  ASSERT_EQ(tabs.size(), count) << "every entry keeps its fixed part";
  uint64_t registryBytes = 0, allRegistries = 0;
  size_t withRegistry = 0, insidePage = 0;
  for (uint32_t k = 0; k < count; k++) {
    SCOPED_TRACE(k);
    const TableInfo& t = tabs[k];
    EXPECT_EQ(t.rowCount, k);
    // The registry of entry k starts where entry k + 1 does, because the variable length is 0.
    uint32_t at = table_page::kFirstEntry + (k + 1) * table_page::kEntryFixedSize;
    DamageNotes cut;
    // Decoding the registry alone, with no budget, gives the expected content, and its end offset
    // tells how many bytes it costs. Notes collected in cut mean that it ran into the page end.
    SchemaRegistry alone = decodeSchemaRegistry(img.page(1), at, 1, &cut);
    allRegistries += alone.endOffset - at;
    insidePage += cut.empty();
    bool noted = std::ranges::count(damage, DamageNote{1, at, DamageKind::RegistriesOverlap}) == 1;
    // The budget is tested before a registry is read, not after, so the one that crosses the limit
    // is still read whole. Later entries keep their fixed part, get an empty registry and leave
    // one damage note each.
    if (registryBytes < kRegistryBytesPerTablePage) {
      // Read in page order until the budget is spent, each as on its own.
      EXPECT_EQ(t.activeVersion, 1);
      EXPECT_EQ(registryJson(t).versions, registryJson(alone).versions);
      EXPECT_FALSE(noted);
      registryBytes += alone.endOffset - at;
      withRegistry++;
    } else {
      EXPECT_EQ(t.activeVersion, 0);
      EXPECT_TRUE(t.fields.empty());
      EXPECT_TRUE(t.versions.empty());
      EXPECT_TRUE(noted);
    }
  }
  // If the registries together stayed under the budget, the branch without a registry would never
  // run and the test would prove nothing.
  EXPECT_GT(allRegistries, 2 * kRegistryBytesPerTablePage) << "the fixture overlaps enough";
  EXPECT_LT(withRegistry, count);
  // The last registry read may overshoot the budget, but by less than one page, since a registry
  // ends inside its page.
  EXPECT_LT(registryBytes, kRegistryBytesPerTablePage + kPageSize);

  // The integrity check names the overlap of every entry whose registry
  // ends inside the page (the others are reported as cut by the page end).
  CheckReport report = checkDatabase(MemoryPageSource(img.bytes()));
  // The check looks at the overlaps apart from the catalog's budget, so its count covers entries
  // whose registry the catalog skipped as well.
  EXPECT_EQ(std::ranges::count_if(report.findings,
                                  [](const Finding& f) {
                                    return f.kind == FindingKind::RegistryOverlap && f.page == 1;
                                  }),
            insidePage);
  EXPECT_GT(insidePage, count / 2);
}

TEST(Catalog, TypeByteOfTablePagesIsNotTested) {
  DbImage img;
  setTablePage(img, 1);
  writeTablePage(img.page(1), 0, {table("t")});
  // The type is changed after the write, so the rest of the page is still good. Table pages are
  // followed by link alone, unlike index-meta pages, where a wrong type ends the walk.
  img.page(1)[0] = uint8_t(PageType::Data);
  EXPECT_EQ(namesOf(catalogOf(img)), std::vector<std::string>{"t"});
}

// Pages 1 to 3 each hold one table named after the page; links as given.
struct ChainCase {
  const char* what;
  uint32_t first;
  std::array<uint32_t, 3> next;  // next link of pages 1, 2, 3
  std::vector<std::string> names;
};

// Shared by the table-page and the index-meta walk, which end by the same rules. In the first case
// page 1 links to 3, 3 to 2 and 2 to 0, which gives p1, p3, p2. In the fourth, page 3 links back
// to 2, which was read already, so the walk stops there without losing p3.
const ChainCase kChains[] = {
    {"chain order, not page order", 1, {3, 0, 2}, {"p1", "p3", "p2"}},
    {"page linking to itself is read once", 1, {1, 0, 0}, {"p1"}},
    {"A -> B -> A ends", 1, {2, 1, 0}, {"p1", "p2"}},
    {"A -> B -> C -> B ends", 1, {2, 3, 2}, {"p1", "p2", "p3"}},
    {"link past the end of the file keeps what was read", 1, {2, 99, 0}, {"p1", "p2"}},
};

TEST(Catalog, TablePageChainEndsAtZeroRepeatsAndUnreadablePages) {
  for (const ChainCase& c : kChains) {
    SCOPED_TRACE(c.what);
    DbImage img;
    setTablePage(img, c.first);
    for (uint32_t pid = 1; pid <= 3; pid++) {
      writeTablePage(img.page(pid), c.next[pid - 1], {table("p" + std::to_string(pid))});
    }
    EXPECT_EQ(namesOf(catalogOf(img)), c.names);
  }
}

TEST(Catalog, UnreadablePageLaterInTheChainKeepsEarlierTables) {
  DbImage img;
  setTablePage(img, 1);
  writeTablePage(img.page(1), 2, {table("a"), table("b")});
  writeTablePage(img.page(2), 0, {table("c")});
  TempDir dir;
  std::string cut = dir.file("cut.orv");
  // Page 1 is whole and page 2 lacks its last byte, so the walk stops at the second page and c is
  // missing.
  ASSERT_TRUE(img.save(cut, kHeaderBlockSize + 2 * kPageSize - 1));
  EXPECT_EQ(namesOf(decodeCatalog(FilePageSource(cut), img.header())),
            (std::vector<std::string>{"a", "b"}));
}

// ---------------------------------------------------------------------------
// Index-meta walk

std::vector<IndexDescriptor> indexesOf(const DbImage& img, uint32_t firstIndexMetaPage) {
  // Starts at the given index-meta page directly, so these tests need no table page.
  return readIndexDescriptors(MemoryPageSource(img.bytes()), firstIndexMetaPage);
}

TEST(IndexMeta, ListsOnlyLiveDescriptorsWithAnIndexRoot) {
  DbImage img;
  makeIndexRoot(img, 2);
  img.page(3)[0] = uint8_t(PageType::Data);
  makeIndexRoot(img, 4);
  IndexDesc deleted = desc("deleted", uint8_t(IndexType::Primary), {0}, 2);
  deleted.deleted = true;
  // A descriptor that is left out does not end the walk: byName comes after four of them and is
  // still listed. The four are a deleted one, an entry page of 0, one past the end and one that is
  // a data page.
  writeIndexMetaPage(img.page(1), 0,
                     {
                         desc("pk", uint8_t(IndexType::Primary), {0}, 2),
                         deleted,
                         desc("noRoot", uint8_t(IndexType::Time), {1}, 0),
                         desc("pastEnd", uint8_t(IndexType::Time), {1}, 99),
                         desc("onData", uint8_t(IndexType::String), {1}, 3),
                         desc("byName", uint8_t(IndexType::BTree), {2, 0}, 4),
                     });
  std::vector<IndexDescriptor> idxs = indexesOf(img, 1);
  EXPECT_EQ(indexesJson(idxs), R"j([{"name":"pk","type":2,"ts":"Primary","ep":2,"flds":[0]},)j"
                               R"j({"name":"byName","type":5,"ts":"BTree","ep":4,"flds":[2,0]}])j");
}

TEST(IndexMeta, FieldCountIsBoundedByTheDescriptor) {
  DbImage img;
  // Page 258 has the low bytes 2 and 1, both non-zero, so they can be recognised when an oversized
  // count reads on into the entry page field.
  makeIndexRoot(img, 0x0102);
  Bytes fields;
  for (uint8_t i = 0; i < 18; i++) fields.push_back(100 + i);
  IndexDesc none = desc("none", 9, {}, 0x0102);
  IndexDesc wide = desc("wide", uint8_t(IndexType::Compose), fields, 0x0102);
  wide.count = 40;
  IndexDesc twenty = desc("twenty", uint8_t(IndexType::Compose), fields, 0x0102);
  twenty.count = 20;
  writeIndexMetaPage(img.page(1), 0, {none, wide, twenty});
  // Set after the write to mark byte 59, the last of the 60-byte descriptor. Seeing it as the last
  // position shows that reading goes up to that byte and not into the next descriptor.
  img.page(1)[index_meta_page::kFirstDescriptor + index_meta_page::kDescriptorSize + 59] =
      0x7f;  // last byte of "wide"

  std::vector<IndexDescriptor> idxs = indexesOf(img, 1);
  ASSERT_EQ(idxs.size(), 3u);
  // Type code 9 is unknown, yet the descriptor is listed under the name ?; only the entry page and
  // the deleted flag decide. No fields give null.
  EXPECT_EQ(indexesJson({idxs[0]}),
            R"j([{"name":"none","type":9,"ts":"?","ep":258,"flds":null}])j");

  // C = 40 takes 34 positions: the 18 stored ones, then bytes 44 to 59 (the
  // entry page 0x0102 little-endian, zeros, the flags byte 0, ...).
  std::vector<uint8_t> expected(fields.begin(), fields.end());
  const uint8_t tail[16] = {2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7f};
  expected.insert(expected.end(), std::begin(tail), std::end(tail));
  EXPECT_EQ(idxs[1].fieldPositions, expected);
  EXPECT_EQ(indexTypeName(idxs[1].typeCode), "Compose");

  // A count of 20 fits into the 34 available bytes and is taken as stated: the 18 stored
  // positions, then 2 and 1 from the entry page number.
  expected.resize(20);
  EXPECT_EQ(idxs[2].fieldPositions, expected);
}

TEST(IndexMeta, UsedCountAndPageTypeBoundTheWalk) {
  struct Case {
    const char* what;
    uint32_t used;
    uint8_t type;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"used count below the first descriptor's end",
       index_meta_page::kFirstDescriptor + index_meta_page::kDescriptorSize - 1,
       uint8_t(PageType::IndexMeta),
       {}},
      {"used count at the first descriptor's end",
       index_meta_page::kFirstDescriptor + index_meta_page::kDescriptorSize,
       uint8_t(PageType::IndexMeta),
       {"a"}},
      {"used count above the page is capped", 0xffffffff, uint8_t(PageType::IndexMeta), {"a", "b"}},
      {"not an index-meta page", 0, uint8_t(PageType::Table), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DbImage img;
    makeIndexRoot(img, 2);
    uint32_t end = writeIndexMetaPage(
        img.page(1), 0,
        {desc("a", uint8_t(IndexType::Time), {0}, 2), desc("b", uint8_t(IndexType::Time), {0}, 2)});
    // A used count of 0 in a case stands for the end the writer returned, so that the wrong-type
    // case differs from a good page by its type byte alone.
    putLe32(&img.page(1)[page_prefix::kUsedBytes], c.used ? c.used : end);
    img.page(1)[0] = c.type;
    EXPECT_EQ(namesOf(indexesOf(img, 1)), c.names);
  }
}

TEST(IndexMeta, ChainEndsAtZeroRepeatsUnreadableAndWrongTypePages) {
  for (const ChainCase& c : kChains) {
    SCOPED_TRACE(c.what);
    DbImage img;
    // The root lies outside the chain of pages 1 to 3, so no link of the cases can change whether
    // the descriptors are listed.
    makeIndexRoot(img, 4);
    for (uint32_t pid = 1; pid <= 3; pid++) {
      writeIndexMetaPage(img.page(pid), c.next[pid - 1],
                         {desc("p" + std::to_string(pid), uint8_t(IndexType::Primary), {0}, 4)});
    }
    EXPECT_EQ(namesOf(indexesOf(img, c.first)), c.names);
  }

  DbImage img;
  makeIndexRoot(img, 4);
  writeIndexMetaPage(img.page(1), 2, {desc("p1", uint8_t(IndexType::Primary), {0}, 4)});
  writeIndexMetaPage(img.page(2), 3, {desc("p2", uint8_t(IndexType::Primary), {0}, 4)});
  writeIndexMetaPage(img.page(3), 0, {desc("p3", uint8_t(IndexType::Primary), {0}, 4)});
  // Page 3 is a good index-meta page, but it can be reached only through page 2. Once that has the
  // wrong type, both p2 and p3 are gone.
  img.page(2)[0] = uint8_t(PageType::Data);
  EXPECT_EQ(namesOf(indexesOf(img, 1)), std::vector<std::string>{"p1"}) << "wrong type ends";
  EXPECT_TRUE(indexesOf(img, 0).empty()) << "IP0 0";
}

TEST(IndexMeta, EachTableWalksItsOwnChain) {
  DbImage img;
  setTablePage(img, 1);
  TableEntry a = table("a");
  a.firstIndexMetaPage = 2;
  TableEntry b = table("b");
  b.firstIndexMetaPage = 3;
  writeTablePage(img.page(1), 0, {a, b, table("c")});
  // The two pages link to each other, so both tables read both pages, each from its own start. If
  // the pages already visited were remembered across tables, b would find none left.
  writeIndexMetaPage(img.page(2), 3, {desc("a1", uint8_t(IndexType::Primary), {0}, 4)});
  writeIndexMetaPage(img.page(3), 2, {desc("b1", uint8_t(IndexType::Primary), {0}, 4)});
  makeIndexRoot(img, 4);
  std::vector<TableInfo> tabs = catalogOf(img);
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(namesOf(tabs[0].indexes), (std::vector<std::string>{"a1", "b1"}));
  EXPECT_EQ(namesOf(tabs[1].indexes), (std::vector<std::string>{"b1", "a1"}));
  EXPECT_TRUE(tabs[2].indexes.empty());
}

// Which table decodes rows of each version number: the first in catalog
// order that has a version of it.
TEST(VersionOwners, FirstTableWithTheNumberInCatalogOrder) {
  // Makes a table whose versions have a number and no positions, as ownership depends on the
  // numbers alone.
  auto tableWith = [](std::vector<uint8_t> numbers) {
    TableInfo t;
    for (uint8_t n : numbers) t.versions.push_back({n, {}});
    return t;
  };
  // Number 3 is in tables 0 and 2 and goes to 0; number 2 also stays with 0. Version 0 is an
  // ordinary number, owned by table 2, so a missing owner is told by an empty optional and not by
  // 0.
  std::vector<TableInfo> tabs = {tableWith({2, 3}), tableWith({}), tableWith({3, 0, 255, 2}),
                                 tableWith({7, 7})};
  VersionOwners owners(tabs);
  struct Case {
    uint8_t number;
    std::optional<size_t> table;
  } cases[] = {{2, 0}, {3, 0}, {0, 2}, {255, 2}, {7, 3}, {1, std::nullopt}, {254, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(owners.tableOf(c.number), c.table) << int(c.number);
  // With no tables, whether by default construction or from an empty span, no number has an owner.
  EXPECT_EQ(VersionOwners().tableOf(0), std::nullopt);
  EXPECT_EQ(VersionOwners(std::span<const TableInfo>()).tableOf(2), std::nullopt);
}

// ---------------------------------------------------------------------------
// Endpoints

class CatalogEndpoints : public ::testing::Test {
 protected:
  // Opens an image whose single table page holds the given entries.
  void open(const std::vector<TableEntry>& entries) {
    DbImage img;
    setTablePage(img, 1);
    writeTablePage(img.page(1), 0, entries);
    // Each call gets a new file name, so a test can open a second database while the first file
    // stays as it was.
    std::string path = dir_.file("db" + std::to_string(opened_++) + ".orv");
    ASSERT_TRUE(img.save(path));
    // The exclusive lock is held while the file is read and the state swapped, and is released
    // when open returns, before a handler is called.
    std::unique_lock lock(db_.mutex);
    openDatabase(db_, path);
  }

  test::Reply tables() {
    // The handler runs directly on the fixture's database, with no server or socket in between.
    return test::get([this](auto& q, auto& r) { handleTables(db_, q, r); }, "/api/tables");
  }
  test::Reply table(const std::string& target) {
    return test::get([this](auto& q, auto& r) { handleTable(db_, q, r); }, target);
  }

  static TableEntry entry(const std::string& name, uint64_t storedRowCount) {
    // The qualified name is needed because the member function table hides the free one inside
    // this class.
    TableEntry e = orvik::table(name);
    e.storedRowCount = storedRowCount;
    return e;
  }

  // Declared before db_ and therefore destroyed after it, so the directory outlasts the database
  // state that was opened from it.
  TempDir dir_;
  OpenDatabase db_;
  int opened_ = 0;
};

TEST_F(CatalogEndpoints, AnswerWithoutAnOpenDatabase) {
  test::Reply r = tables();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "application/json");
  EXPECT_EQ(r.body, "null\n");
  // With no database open a lookup gives the same reply as an unknown name, and so does an empty
  // name.
  EXPECT_EQ(table("/api/table/x").body, "{\"e\":\"not found\"}\n");
  EXPECT_EQ(table("/api/table/").body, "{\"e\":\"not found\"}\n");
}

TEST_F(CatalogEndpoints, TablesRepliesTheCatalogOrNull) {
  open({entry("a", 1), entry("b", 2)});
  EXPECT_EQ(tables().body,
            R"j([{"name":"a","rowN":1,"fsz":0,"dp0":0,"ip0":0,"hp0":0,"activeVer":0,)j"
            R"j("masterFields":null,"versions":null,"idxs":null},)j"
            R"j({"name":"b","rowN":2,"fsz":0,"dp0":0,"ip0":0,"hp0":0,"activeVer":0,)j"
            R"j("masterFields":null,"versions":null,"idxs":null}])j"
            "\n");

  TableEntry gone = entry("gone", 3);
  gone.deleted = true;
  open({gone});
  // A catalog of deleted entries alone cannot be told from having no database open: both reply
  // null. It also shows that the second open replaced the tables a and b.
  EXPECT_EQ(tables().body, "null\n");
}

TEST_F(CatalogEndpoints, TableIsFoundByItsDecodedNameByteForByte) {
  // Two tables are called orders, and the first in catalog order answers, with row count 1 and not
  // 3. The unnamed table makes the target with nothing after the slash a valid lookup.
  open({entry("orders", 1), entry("Orders", 2), entry("orders", 3), entry("my table", 4),
        entry("", 5), entry("<b>", 6)});
  struct Case {
    const char* target;
    int index;  // into the catalog (its row count is index + 1); -1: not found
  };
  // Percent sequences are decoded but a plus sign is not turned into a space. Case, a trailing
  // slash and a shortened name each make the lookup miss.
  const Case cases[] = {
      {"/api/table/orders", 0},   {"/api/table/Orders", 1},    {"/api/table/my%20table", 3},
      {"/api/table/", 4},         {"/api/table/%3Cb%3E", 5},   {"/api/table/ORDERS", -1},
      {"/api/table/orders/", -1}, {"/api/table/my+table", -1}, {"/api/table/order", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::string body = table(c.target).body;
    if (c.index < 0) {
      EXPECT_EQ(body, "{\"e\":\"not found\"}\n");
    } else {
      EXPECT_TRUE(body.starts_with("{\"name\":")) << body;
      // The row count tells which entry answered, since names repeat. The commas on both sides
      // make it match as a whole number, not as the start of a longer one.
      EXPECT_NE(body.find(",\"rowN\":" + std::to_string(c.index + 1) + ","), std::string::npos)
          << body;
    }
  }
}

TEST_F(CatalogEndpoints, EmptyNameIsNotFoundWithoutAnUnnamedTable) {
  // Here no table has an empty name, so the target that found entry 4 in the test above finds
  // nothing; the empty name is not a wildcard.
  open({entry("orders", 1)});
  EXPECT_EQ(table("/api/table/").body, "{\"e\":\"not found\"}\n");
}

}  // namespace
}  // namespace orvik
