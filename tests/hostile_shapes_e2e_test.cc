// End-to-end checks over small hostile files: files of a few pages that
// describe far more than their size, and a schema registry that ends exactly
// at the page's end. The server must give the same replies as for any file
// and go on serving; the test command runs it with AddressSanitizer,
// UndefinedBehaviorSanitizer and the standard library's assertions, which
// abort on a subscript one past the end.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "test_util.h"
#include "writer/catalog.h"
#include "writer/hostile_shapes.h"
#include "writer/image.h"

namespace orvik {
namespace {

using nlohmann::json;

class HostileShapesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::waitPortFree(120)) << "port 8081 is held by another process";
    server = std::make_unique<test::Analyzer>(tmp.path(), std::vector<std::string>{"TZ=UTC"});
    ASSERT_TRUE(server->waitReady()) << server->err();
    cli.set_connection_timeout(10);
    cli.set_read_timeout(120);
  }
  void TearDown() override {
    std::string err = server->err();
    for (const char* report : {"Sanitizer", "runtime error", "Assertion"}) {
      EXPECT_EQ(err.find(report), std::string::npos) << err;
    }
  }

  std::string open(const std::string& name) {
    auto r = cli.Post("/api/open-db", "{\"p\":\"" + name + "\"}", "application/json");
    return r ? r->body : "(no reply)";
  }
  json getJson(const std::string& path) {
    auto r = cli.Get(path);
    if (!r) return json("(no reply)");
    return json::parse(r->body, nullptr, false);
  }

  test::TempDir tmp;
  std::unique_ptr<test::Analyzer> server;
  httplib::Client cli{"127.0.0.1", 8081};
};

// Every table entry names the same index-meta chain: each table lists every
// live descriptor of the chain, in chain order, however often the chain is
// named.
TEST_F(HostileShapesEndToEnd, TablesSharingOneIndexChainEachListItWhole) {
  const uint32_t entries = 40, metaPages = 3, perPage = 272;
  ASSERT_TRUE(sharedIndexChainDb(entries, metaPages).save(tmp.file("chain.db")));
  ASSERT_NE(open("chain.db").find("\"ok\":true"), std::string::npos);
  json tables = getJson("/api/tables");
  ASSERT_TRUE(tables.is_array()) << tables.dump().substr(0, 200);
  ASSERT_EQ(tables.size(), entries);
  for (uint32_t i = 0; i < entries; i++) {
    const json& t = tables[i];
    EXPECT_EQ(t["name"], "t" + std::to_string(i));
    ASSERT_EQ(t["idxs"].size(), metaPages * perPage) << t["name"];
    for (uint32_t m = 0; m < metaPages; m++) {
      for (uint32_t d : {0u, perPage / 2, perPage - 1}) {
        EXPECT_EQ(t["idxs"][m * perPage + d]["name"],
                  "m" + std::to_string(m) + "d" + std::to_string(d));
      }
    }
  }
  // One table alone gives the same list.
  json one = getJson("/api/table/t17");
  EXPECT_EQ(one, tables[17]);
}

// Rows take their version from the first table in catalog order that has
// one of that number, among hundreds of tables of hundreds of versions each;
// rows of a version no table has show the version alone.
TEST_F(HostileShapesEndToEnd, RowsFindTheirVersionAmongManyTables) {
  const uint32_t tableCount = 300, versions = 240, rows = 600;
  uint32_t dataPage = 0;
  ASSERT_TRUE(manyVersionsDb(tableCount, versions, rows, dataPage).save(tmp.file("v.db")));
  ASSERT_NE(open("v.db").find("\"ok\":true"), std::string::npos);
  json page = getJson("/api/data-page?id=" + std::to_string(dataPage));
  ASSERT_TRUE(page.is_object()) << page.dump().substr(0, 200);
  ASSERT_EQ(page["rs"].size(), rows);
  for (uint32_t r = 0; r < rows; r++) {
    uint8_t ver = rowVersion(r);
    // The first table with a version numbered ver, found the slow way.
    std::string expected = "v" + std::to_string(ver);
    for (uint32_t t = 0; t < tableCount && expected.find('=') == std::string::npos; t++) {
      for (uint32_t k = 0; k < versions; k++) {
        if (versionOf(t, k) != ver) continue;
        expected += ", f" + std::to_string(t) + "=" + std::to_string(r % 100);
        break;
      }
    }
    EXPECT_EQ(page["rs"][r]["decoded"], expected) << "row " << r;
  }
  // Read by the first table alone (versions 1 to 240), a version it lacks
  // is shown alone.
  json alone = getJson("/api/data-page?id=" + std::to_string(dataPage) + "&tb=t0");
  ASSERT_TRUE(alone.is_object());
  ASSERT_GT(rowVersion(35), versions);
  EXPECT_EQ(alone["rs"][35]["decoded"], "v" + std::to_string(rowVersion(35)));
  EXPECT_EQ(alone["rs"][1]["decoded"], "v" + std::to_string(rowVersion(1)) + ", f0=1");
}

// A schema registry whose last item ends exactly at the page's end: a field
// with a zero-length name, or a version with no positions. Nothing past the
// page is read, and nothing one past it is even addressed.
TEST_F(HostileShapesEndToEnd, RegistryEndingAtThePageEnd) {
  struct Case {
    const char* what;
    Bytes registry;  // the last entry's registry, ending at the page's end
    const char* tail;
  } cases[] = {
      {"zero-length field name", {7, 1, 0x01, 0}, R"("masterFields":[{"name":"","type":1)"},
      {"version without positions", {7, 0, 1, 3, 0}, R"("versions":[{"ver":3,"fields":null)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A first entry pads the page so that the second one's registry ends at
    // byte 16,384.
    uint32_t secondRegistry = kPageSize - uint32_t(c.registry.size());
    uint32_t pad = secondRegistry - 2 * table_page::kEntryFixedSize - table_page::kFirstEntry;
    TableEntry first, second;
    first.name = "pad";
    first.var = Bytes(pad, 0);
    second.name = "edge";
    second.var = c.registry;
    DbImage img;
    uint32_t page = img.addPage();
    ASSERT_EQ(writeTablePage(img.page(page), 0, {first, second}), kPageSize);
    HeaderFields h;
    h.tablePage = page;
    h.nextFree = 2;
    img.setHeader(h);
    ASSERT_TRUE(img.save(tmp.file("edge.db")));
    ASSERT_NE(open("edge.db").find("\"ok\":true"), std::string::npos);
    auto r = cli.Get("/api/table/edge");
    ASSERT_TRUE(r) << "no reply: the server stopped";
    EXPECT_NE(r->body.find(c.tail), std::string::npos) << r->body;
  }
}

}  // namespace
}  // namespace orvik
