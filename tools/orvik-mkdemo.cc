// Writes a demonstration database: a small web shop with customers, orders,
// products and events, two schema versions in most tables, dropped fields,
// an index of every type, primary trees of two and three levels, heap chains
// and a free-page chain. With --pages N the file is grown to N pages with
// filler pages of mixed types (N = 65536 gives a 1 GiB file). With
// --damaged the demo is written with one damage of each kind the integrity
// check reports (orvik-check lists them), and its last page cut short. With
// --rows N the shop's tables are grown to about N rows in all, written page
// by page in bounded memory: real data chains, every index over them, heap
// chains, a free chain and several schema versions (N = 5,000,000 gives
// about 1 GB). With --changed it writes a later snapshot of the demo (or of
// the --rows database) instead: rows added, removed and changed, a schema
// version added, a table dropped and one added, the count of each printed
// (orvik-diff compares the two).
//
//   orvik-mkdemo [--pages N | --rows N | --damaged] [--changed] [OUT.db]
//   (OUT.db defaults to demo.db)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "writer/builder.h"
#include "writer/damage.h"
#include "writer/data.h"
#include "writer/put.h"
#include "writer/rows_stream.h"
#include "writer/stream.h"

namespace orvik {
namespace {

// A small deterministic generator, so every run writes the same file.
struct Gen {
  uint64_t s = 0x5eed;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(s >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[below(uint32_t(v.size()))];
  }
};

const std::vector<std::string> FIRST = {"Alice", "Bruno", "Chiara", "Dmitri", "Elena", "Farid",
                                        "Greta", "Hugo",  "Ingrid", "Jonas",  "Keiko", "Lars",
                                        "Marta", "Nils",  "Olga",   "Pedro",  "Quinn", "Rosa",
                                        "Sven",  "Tomas", "Ursula", "Viktor", "Wanda", "Yusuf"};
const std::vector<std::string> LAST = {
    "Berg",     "Costa", "Dahl",   "Eriksen",  "Fischer", "Garcia", "Holm",  "Ivanov",  "Jensen",
    "Kowalski", "Lund",  "Moreau", "Nakamura", "Olsen",   "Petrov", "Rossi", "Schmidt", "Tanaka"};
const std::vector<std::string> CITIES = {
    "Oslo",  "Bergen", "Stockholm", "Copenhagen", "Helsinki", "Hamburg", "Lisbon", "Porto",
    "Milan", "Lyon",   "Krakow",    "Tallinn",    "Riga",     "Vilnius", "Gdansk"};
const std::vector<std::string> STATUS = {"paid", "shipped", "delivered", "returned", "cancelled"};
const std::vector<std::string> KINDS = {"login",    "logout",   "view",
                                        "cart_add", "checkout", "refund"};

struct Product {
  std::string sku, title;
  int64_t price;
};

const std::vector<Product> CATALOG = {
    {"MUG", "Enamel camping mug", 1490},   {"LAMP", "Brass desk lamp", 6900},
    {"SOCK", "Merino hiking socks", 1990}, {"KNIFE", "Folding pocket knife", 3450},
    {"TENT", "Two-person tent", 24900},    {"BOTTLE", "Steel water bottle", 2290},
    {"SCARF", "Wool scarf", 3900},         {"MAP", "Fjord trail map", 990},
    {"STOVE", "Gas camping stove", 5990},  {"GLOVE", "Leather work gloves", 2750},
    {"TORCH", "LED head torch", 3190},     {"BAG", "Canvas tote bag", 1590},
    {"CHAIR", "Folding chair", 4590},      {"PAN", "Cast iron pan", 4290},
    {"ROPE", "Climbing rope 30 m", 11900}, {"KETTLE", "Whistling kettle", 3690},
};

constexpr int64_t CREATED = 1710148542;   // 2024-03-11 09:15:42 UTC
constexpr int64_t MODIFIED = 1737392585;  // 2025-01-20 17:03:05 UTC
constexpr int64_t NS = 1000000000;

std::string lower(std::string s) {
  for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

TableSpec customers(Gen& g) {
  TableSpec t;
  t.name = "customers";
  t.fields = {{"id", uint8_t(FieldType::Int64)},     {"name", uint8_t(FieldType::Text32)},
              {"city", uint8_t(FieldType::Text16)},  {"fax", uint8_t(FieldType::Text16), true},
              {"email", uint8_t(FieldType::Text32)}, {"tier", uint8_t(FieldType::Int8)}};
  t.versions = {{1, {"id", "name", "city", "fax"}}, {2, {"id", "name", "city", "email", "tier"}}};
  for (uint64_t id = 1; id <= 300; ++id) {
    std::string first = g.pick(FIRST), last = g.pick(LAST);
    std::string name = first + " " + last;
    if (id <= 120) {
      t.rows.push_back({id, 1, {int64_t(id), name, g.pick(CITIES)}});
    } else {
      std::string email = lower(first) + "." + lower(last) + std::to_string(id) + "@mail.example";
      t.rows.push_back({id, 2, {int64_t(id), name, g.pick(CITIES), email, int64_t(g.below(4))}});
    }
  }
  t.indexes = {{"pk_customers", uint8_t(IndexType::Primary), {"id"}},
               {"ix_customers_name", uint8_t(IndexType::String), {"name"}},
               {"ix_customers_city", uint8_t(IndexType::BTree), {"city"}}};
  t.heapUsed = {15200, 6100};
  t.maxRowsPerPage = 45;
  return t;
}

TableSpec orders(Gen& g) {
  TableSpec t;
  t.name = "orders";
  t.fields = {
      {"id", uint8_t(FieldType::Int64)},           {"customer_id", uint8_t(FieldType::Int64)},
      {"product_id", uint8_t(FieldType::Int32)},   {"qty", uint8_t(FieldType::Int16)},
      {"amount_cents", uint8_t(FieldType::Int64)}, {"coupon", uint8_t(FieldType::Text16), true},
      {"status", uint8_t(FieldType::Text16)},      {"placed_at", uint8_t(FieldType::Int64)}};
  t.versions = {
      {3, {"id", "customer_id", "product_id", "qty", "amount_cents", "coupon"}},
      {4, {"id", "customer_id", "product_id", "qty", "amount_cents", "status", "placed_at"}}};
  int64_t at = CREATED + 3600;
  for (uint64_t id = 1; id <= 600; ++id) {
    int64_t product = g.below(uint32_t(CATALOG.size())) + 1;
    int64_t qty = g.below(4) + 1;
    int64_t amount = CATALOG[size_t(product - 1)].price * qty;
    int64_t customer = g.below(300) + 1;
    at += 30000 + g.below(60000);
    if (id <= 200) {
      t.rows.push_back({id, 3, {int64_t(id), customer, product, qty, amount}});
    } else {
      t.rows.push_back({id, 4, {int64_t(id), customer, product, qty, amount, g.pick(STATUS), at}});
    }
  }
  t.indexes = {{"pk_orders", uint8_t(IndexType::Primary), {"id"}},
               {"ix_orders_cust_prod", uint8_t(IndexType::Compose), {"customer_id", "product_id"}},
               {"ix_orders_placed", uint8_t(IndexType::Time), {"placed_at"}},
               {"ix_orders_amount", uint8_t(IndexType::BTree), {"amount_cents"}}};
  t.heapUsed = {16384, 16000, 11800, 2400};
  t.maxRowsPerPage = 60;
  return t;
}

TableSpec products(Gen& g) {
  TableSpec t;
  t.name = "products";
  t.fields = {{"id", uint8_t(FieldType::Int64)},
              {"sku", uint8_t(FieldType::Text16)},
              {"title", uint8_t(FieldType::Text64)},
              {"price_cents", uint8_t(FieldType::Int32)},
              {"stock", uint8_t(FieldType::Int32)}};
  t.versions = {{5, {"id", "sku", "title", "price_cents", "stock"}}};
  for (size_t i = 0; i < CATALOG.size(); ++i) {
    const Product& p = CATALOG[i];
    t.rows.push_back({i + 1,
                      5,
                      {int64_t(i + 1), p.sku + "-" + std::to_string(100 + i), p.title, p.price,
                       int64_t(g.below(250))}});
  }
  t.indexes = {{"pk_products", uint8_t(IndexType::Primary), {"id"}},
               {"ix_products_sku", uint8_t(IndexType::String), {"sku"}}};
  return t;
}

Bytes eventFields(uint64_t id, int64_t at, const std::string& kind, int64_t customer,
                  const std::string& payload, int64_t severity) {
  Bytes out;
  for (const Bytes& b :
       {intField(uint8_t(FieldType::Int64), int64_t(id)), intField(uint8_t(FieldType::Int64), at),
        textField(kind, 16), intField(uint8_t(FieldType::Int64), customer), textField(payload, 128),
        intField(uint8_t(FieldType::Int8), severity)}) {
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

TableSpec events(Gen& g) {
  TableSpec t;
  t.name = "events";
  t.fields = {{"id", uint8_t(FieldType::Int64)},        {"at", uint8_t(FieldType::Int64)},
              {"kind", uint8_t(FieldType::Text16)},     {"customer_id", uint8_t(FieldType::Int64)},
              {"payload", uint8_t(FieldType::Text128)}, {"severity", uint8_t(FieldType::Int8)}};
  t.versions = {{6, {"id", "at", "kind", "customer_id", "payload"}},
                {7, {"id", "at", "kind", "customer_id", "payload", "severity"}}};
  int64_t at = CREATED + 60;
  for (uint64_t id = 1; id <= 400; ++id) {
    at += 10000 + g.below(120000);
    std::string kind = g.pick(KINDS);
    int64_t customer = g.below(300) + 1;
    // One draw a statement: the order of calls within an expression is the
    // compiler's choice, and the demo must be the same whichever builds it.
    uint64_t session = g.next();
    std::string city = g.pick(CITIES);
    std::string payload = kind + " from " + city + ", session " + std::to_string(session);
    if (id <= 250) {
      t.rows.push_back({id, 6, {int64_t(id), at, kind, customer, payload}});
    } else {
      t.rows.push_back({id, 7, {int64_t(id), at, kind, customer, payload, int64_t(g.below(5))}});
    }
  }
  t.indexes = {{"pk_events", uint8_t(IndexType::Primary), {"id"}},
               {"ix_events_at", uint8_t(IndexType::Time), {"at"}}};
  t.heapUsed = {9000, 16384, 700};
  t.maxRowsPerPage = 70;
  return t;
}

// A table dropped from the catalog: its entry stays on the table page with
// the deleted flag, and its old data page is still in the file.
TableSpec legacyAudit() {
  TableSpec t;
  t.name = "legacy_audit";
  t.deleted = true;
  t.fields = {{"id", uint8_t(FieldType::Int64)}, {"note", uint8_t(FieldType::Text32)}};
  t.versions = {{8, {"id", "note"}}};
  for (uint64_t id = 1; id <= 12; ++id) t.rows.push_back({id, 8, {int64_t(id), "audit entry"}});
  return t;
}

DbSpec demoSpec() {
  Gen g;
  DbSpec def;
  def.tables = {customers(g), orders(g), products(g), events(g), legacyAudit()};
  def.freePages = 6;
  def.maxEntriesPerNode = 20;
  def.comment = "Orvik demo database: customers, orders, products and events of a small shop";
  def.createTime = CREATED * NS + 250000000;
  def.modifyTime = MODIFIED * NS + 125000000;
  def.globalFlags = 0x5;
  return def;
}

// What the changed snapshot changes, counted.
struct DemoChanges {
  std::vector<std::string> lines;
};

RowSpec* rowWithKey(TableSpec& t, uint64_t pk) {
  for (RowSpec& r : t.rows)
    if (r.pk == pk) return &r;
  return nullptr;
}

TableSpec& tableNamed(DbSpec& def, const std::string& name) {
  for (TableSpec& t : def.tables)
    if (t.name == name) return t;
  throw std::invalid_argument("no table " + name);
}

// customers: three rows move to another city, five rows go, ten come.
std::string changeCustomers(TableSpec& t) {
  const uint64_t moved[] = {5, 17, 250};
  for (uint64_t pk : moved) rowWithKey(t, pk)->vals[2] = std::string("Reykjavik");
  std::erase_if(t.rows, [](const RowSpec& r) { return r.pk >= 40 && r.pk <= 44; });
  for (uint64_t id = 301; id <= 310; ++id) {
    std::string email = "new.customer" + std::to_string(id) + "@mail.example";
    t.rows.push_back(
        {id,
         2,
         {int64_t(id), "New Customer " + std::to_string(id), "Bergen", email, int64_t(id % 4)}});
  }
  return "customers: 3 rows changed (city), 10 added (301-310), 5 removed (40-44)";
}

// orders: a gift note field and version 9 that stores it, made the active
// version; four orders refunded, six new ones of version 9.
std::string changeOrders(TableSpec& t) {
  t.fields.push_back({"gift_note", uint8_t(FieldType::Text32)});
  VersionSpec v9 = t.versions.back();
  v9.version = 9;
  v9.fields.push_back("gift_note");
  t.versions.push_back(v9);
  t.activeVer = 9;
  const uint64_t refunded[] = {210, 300, 450, 599};
  for (uint64_t pk : refunded) rowWithKey(t, pk)->vals[5] = std::string("refunded");
  int64_t at = MODIFIED;
  for (uint64_t id = 601; id <= 606; ++id) {
    at += 3600;
    t.rows.push_back(
        {id,
         9,
         {int64_t(id), int64_t(id % 300 + 1), int64_t(id % 16 + 1), int64_t(1),
          CATALOG[id % 16].price, std::string("paid"), at, std::string("Happy birthday!")}});
  }
  return "orders: version 9 added (field gift_note, now the active version), 4 rows changed "
         "(status), 6 added (601-606)";
}

TableSpec reviews() {
  TableSpec t;
  t.name = "reviews";
  t.fields = {{"id", uint8_t(FieldType::Int64)},
              {"order_id", uint8_t(FieldType::Int64)},
              {"stars", uint8_t(FieldType::Int8)},
              {"text", uint8_t(FieldType::Text64)}};
  t.versions = {{10, {"id", "order_id", "stars", "text"}}};
  for (uint64_t id = 1; id <= 24; ++id)
    t.rows.push_back({id,
                      10,
                      {int64_t(id), int64_t(id * 23 % 600 + 1), int64_t(id % 5 + 1),
                       std::string("Review number ") + std::to_string(id)}});
  t.indexes = {{"pk_reviews", uint8_t(IndexType::Primary), {"id"}}};
  return t;
}

// The demo a day later. Events are left as they were.
DemoChanges changeDemo(DbSpec& def) {
  DemoChanges changes;
  changes.lines.push_back(changeCustomers(tableNamed(def, "customers")));
  changes.lines.push_back(changeOrders(tableNamed(def, "orders")));
  TableSpec& products = tableNamed(def, "products");
  products.deleted = true;
  changes.lines.push_back("products: dropped (" + std::to_string(products.rows.size()) +
                          " rows removed)");
  def.tables.push_back(reviews());
  changes.lines.push_back("reviews: added (24 rows)");
  changes.lines.push_back("events: unchanged (400 rows)");
  def.modifyTime += 86400 * NS;
  changes.lines.push_back("header: modify time one day later");
  return changes;
}

// Page ids as text, runs of consecutive ids written first-last: "3-9,58".
std::string pageList(const std::vector<uint32_t>& ids) {
  if (ids.empty()) return "none";
  std::string s;
  for (size_t i = 0; i < ids.size();) {
    size_t j = i;
    while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) ++j;
    s += (s.empty() ? "" : ",") + std::to_string(ids[i]);
    if (j > i) s += "-" + std::to_string(ids[j]);
    i = j + 1;
  }
  return s;
}

void printLayout(const DbLayout& lay) {
  std::printf("table pages: %s\n", pageList(lay.tablePages).c_str());
  for (const TableLayout& t : lay.tables) {
    std::printf("%s: data %s, index-meta %s, heap %s\n", t.name.c_str(),
                pageList(t.dataPages).c_str(), pageList(t.metaPages).c_str(),
                pageList(t.heapPages).c_str());
    for (const IndexLayout& ix : t.indexes) {
      std::printf("  %-20s type %u, root %u, %zu level(s), leaves %s\n", ix.name.c_str(), ix.type,
                  ix.root, ix.levels.size(), pageList(ix.levels.front()).c_str());
    }
  }
  std::printf("free pages: %s\n", pageList(lay.freePages).c_str());
}

// Bytes cut from the end of the damaged demo: its last page is not whole.
constexpr uint64_t DAMAGED_TAIL_CUT = 1000;

void swapEntries(Page& p, uint32_t a, uint32_t b, uint32_t length) {
  std::swap_ranges(damage::indexEntry(p, a), damage::indexEntry(p, a) + length,
                   damage::indexEntry(p, b));
}

// One damage of each kind the check reports, each on its own structure so
// that none hides another.
void damageDemo(DbImage& img, const DbLayout& lay) {
  using namespace damage;
  const TableLayout& customers = lay.tables[0];
  const TableLayout& orders = lay.tables[1];
  const TableLayout& products = lay.tables[2];
  const TableLayout& events = lay.tables[3];
  HeaderBlock& h = img.header();
  setMagic(h, "ORVX");
  setHeaderU32(h, header_block::kPageSizeField, 4096);
  setHeaderU32(h, header_block::kTableCount, 7);
  setHeaderU32(h, header_block::kFreePageCount, 9999);
  // Links: 0 where a child is expected, past the end, to a table page, a
  // loop, a previous link that skips a page, a chain into another's page.
  setEntryChild(img.page(orders.indexes[0].root), 1, 0);
  setNextLink(img.page(customers.heapPages[0]), 9999);
  putLe32(indexDescriptor(img.page(products.metaPages[0]), 1) + index_meta_page::kEntryPage,
          lay.tablePages[0]);
  setNextLink(img.page(orders.heapPages.back()), orders.heapPages[0]);
  setPrevLink(img.page(customers.dataPages[2]), customers.dataPages[0]);
  setNextLink(img.page(events.heapPages.back()), orders.heapPages[1]);
  // Content: a row count past the rows, a row past the page end, keys out of
  // order, a wrong largest key, a row count off, an unknown schema version,
  // an index entry to the wrong data page.
  Page& ordersFirst = img.page(orders.dataPages[0]);
  setStoredRowCount(ordersFirst, le32(&ordersFirst[data_page::kRowCount]) + 5);
  Page& eventsLast = img.page(events.dataPages.back());
  setRowLength(eventsLast, le32(&eventsLast[data_page::kRowCount]) - 1, 20000);
  swapEntries(img.page(customers.indexes[0].levels.front()[0]), 0, 1, index_entry::kPrimarySize);
  Page& customersSecond = img.page(customers.dataPages[1]);
  setStoredLargestKey(customersSecond, be64(&customersSecond[data_page::kMaxKey]) + 1000);
  putLe64(tableEntry(img.page(lay.tablePages[0]), 2) + table_page::kRowCount, 99);
  // The events entry's registry runs one byte into the deleted entry after it.
  overlapNextEntry(img.page(lay.tablePages[0]), 3);
  setRowVersion(img.page(products.dataPages[0]), 3, 42);
  // Index against data: a primary-index entry that points to the wrong data
  // page, so that its row is reached by no entry.
  putBe32(
      indexEntry(img.page(events.indexes[0].levels.front()[0]), 5) + index_entry::kPrimaryPageLink,
      events.dataPages[1]);
}

// The --rows database: the shop's tables grown to about n rows in all, in
// real data chains with every index kept, heap chains, a free chain and
// rows of several schema versions. Every value is a function of the row's
// key, and the secondary indexes' key orders follow from how the values are
// drawn from the keys: a value chosen by a key's residue modulo m is ordered
// by the residues' values, then by key.
namespace rows_demo {

// Keys 1 to rows in the order of a value picked by (pk - 1) % names.size():
// the residues by their names' order, each residue's keys ascending.
KeyOrder byResidueName(const std::vector<std::string>& names, uint64_t rows) {
  std::vector<size_t> order(names.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&names](size_t a, size_t b) { return names[a] < names[b]; });
  return [order, rows](const std::function<void(uint64_t)>& visit) {
    for (size_t r : order) {
      for (uint64_t pk = r + 1; pk <= rows; pk += order.size()) visit(pk);
    }
  };
}

// Every first and last name of the small demo, as "First Last".
std::vector<std::string> fullNames() {
  std::vector<std::string> names;
  for (const std::string& first : FIRST) {
    for (const std::string& last : LAST) names.push_back(first + " " + last);
  }
  return names;
}

uint8_t versionBy(uint64_t pk, uint64_t rows,
                  std::initializer_list<std::pair<uint32_t, uint8_t>> upTo) {
  for (const auto& [percent, ver] : upTo) {
    if (pk * 100 <= rows * percent) return ver;
  }
  return 0;
}

StreamedTableSpec customers(uint64_t rows) {
  StreamedTableSpec t;
  TableSpec& s = t.shape;
  s.name = "customers";
  s.fields = {{"id", uint8_t(FieldType::Int64)},     {"name", uint8_t(FieldType::Text32)},
              {"city", uint8_t(FieldType::Text16)},  {"fax", uint8_t(FieldType::Text16), true},
              {"email", uint8_t(FieldType::Text32)}, {"tier", uint8_t(FieldType::Int8)}};
  s.versions = {{1, {"id", "name", "city", "fax"}}, {2, {"id", "name", "city", "email", "tier"}}};
  s.indexes = {{"pk_customers", uint8_t(IndexType::Primary), {"id"}},
               {"ix_customers_name", uint8_t(IndexType::String), {"name"}},
               {"ix_customers_city", uint8_t(IndexType::BTree), {"city"}}};
  t.rows = rows;
  t.version = [rows](uint64_t pk) { return versionBy(pk, rows, {{40, 1}, {100, 2}}); };
  std::vector<std::string> names = fullNames();
  t.row = [names, version = t.version](uint64_t pk) {
    const std::string& name = names[(pk - 1) % names.size()];
    const std::string& city = CITIES[(pk - 1) % CITIES.size()];
    uint8_t ver = version(pk);
    if (ver == 1) return RowSpec{pk, ver, {int64_t(pk), name, city}};
    std::string email =
        lower(name.substr(0, name.find(' '))) + std::to_string(pk) + "@mail.example";
    return RowSpec{pk, ver, {int64_t(pk), name, city, email, int64_t(pk % 4)}};
  };
  t.keyOrders = {nullptr, byResidueName(names, rows), byResidueName(CITIES, rows)};
  t.heapPages = uint32_t(rows / 2000 + 1);
  return t;
}

// Amounts are drawn from a key's residue modulo this prime.
constexpr uint64_t AMOUNT_STEPS = 997;

StreamedTableSpec orders(uint64_t rows, uint64_t customerRows) {
  StreamedTableSpec t;
  TableSpec& s = t.shape;
  s.name = "orders";
  s.fields = {
      {"id", uint8_t(FieldType::Int64)},           {"customer_id", uint8_t(FieldType::Int64)},
      {"product_id", uint8_t(FieldType::Int32)},   {"qty", uint8_t(FieldType::Int16)},
      {"amount_cents", uint8_t(FieldType::Int64)}, {"coupon", uint8_t(FieldType::Text16), true},
      {"status", uint8_t(FieldType::Text16)},      {"placed_at", uint8_t(FieldType::Int64)},
      {"channel", uint8_t(FieldType::Text16)}};
  s.versions = {
      {3, {"id", "customer_id", "product_id", "qty", "amount_cents", "coupon"}},
      {4, {"id", "customer_id", "product_id", "qty", "amount_cents", "status", "placed_at"}},
      {10,
       {"id", "customer_id", "product_id", "qty", "amount_cents", "status", "placed_at",
        "channel"}}};
  s.indexes = {{"pk_orders", uint8_t(IndexType::Primary), {"id"}},
               {"ix_orders_cust_prod", uint8_t(IndexType::Compose), {"customer_id", "product_id"}},
               {"ix_orders_placed", uint8_t(IndexType::Time), {"placed_at"}},
               {"ix_orders_amount", uint8_t(IndexType::BTree), {"amount_cents"}}};
  t.rows = rows;
  t.version = [rows](uint64_t pk) { return versionBy(pk, rows, {{20, 3}, {70, 4}, {100, 10}}); };
  uint64_t customersN = std::max<uint64_t>(1, customerRows);
  uint64_t products = CATALOG.size();
  t.row = [version = t.version, customersN, products](uint64_t pk) {
    int64_t customer = int64_t((pk - 1) % customersN + 1);
    int64_t product = int64_t((pk - 1) / customersN % products + 1);
    int64_t qty = int64_t(pk % 4 + 1);
    int64_t amount = int64_t(500 + (pk - 1) % AMOUNT_STEPS * 25);
    uint8_t ver = version(pk);
    int64_t id = int64_t(pk);
    if (ver == 3) return RowSpec{pk, ver, {id, customer, product, qty, amount}};
    const std::string& status = STATUS[pk % STATUS.size()];
    int64_t at = CREATED + int64_t(pk) * 40 + int64_t(pk * 7919 % 30);
    if (ver == 4) return RowSpec{pk, ver, {id, customer, product, qty, amount, status, at}};
    std::string channel = pk % 3 ? "web" : "shop";
    return RowSpec{pk, ver, {id, customer, product, qty, amount, status, at, channel}};
  };
  // Customer, then product, then key: the keys of one customer are
  // c, c + customersN, ...; among them product p takes every products-th.
  KeyOrder byCustomerProduct = [rows, customersN,
                                products](const std::function<void(uint64_t)>& visit) {
    for (uint64_t c = 0; c < customersN; ++c) {
      for (uint64_t p = 0; p < products; ++p) {
        for (uint64_t step = p; c + 1 + customersN * step <= rows; step += products)
          visit(c + 1 + customersN * step);
      }
    }
  };
  KeyOrder byAmount = [rows](const std::function<void(uint64_t)>& visit) {
    for (uint64_t r = 0; r < AMOUNT_STEPS; ++r) {
      for (uint64_t pk = r + 1; pk <= rows; pk += AMOUNT_STEPS) visit(pk);
    }
  };
  t.keyOrders = {nullptr, byCustomerProduct, nullptr, byAmount};
  t.heapPages = uint32_t(rows / 4000 + 1);
  return t;
}

StreamedTableSpec products(uint64_t rows) {
  StreamedTableSpec t;
  TableSpec& s = t.shape;
  s.name = "products";
  s.fields = {{"id", uint8_t(FieldType::Int64)},
              {"sku", uint8_t(FieldType::Text16)},
              {"title", uint8_t(FieldType::Text64)},
              {"price_cents", uint8_t(FieldType::Int32)},
              {"stock", uint8_t(FieldType::Int32)}};
  s.versions = {{5, {"id", "sku", "title", "price_cents", "stock"}}};
  s.indexes = {{"pk_products", uint8_t(IndexType::Primary), {"id"}},
               {"ix_products_sku", uint8_t(IndexType::String), {"sku"}}};
  t.rows = rows;
  t.version = [](uint64_t) { return uint8_t(5); };
  t.row = [](uint64_t pk) {
    const Product& p = CATALOG[(pk - 1) % CATALOG.size()];
    char sku[17];
    std::snprintf(sku, sizeof sku, "%s-%08llu", p.sku.substr(0, 6).c_str(), (unsigned long long)pk);
    return RowSpec{
        pk, 5, {int64_t(pk), std::string(sku), p.title, p.price, int64_t(pk * 31 % 250)}};
  };
  // SKUs are a catalog code and the key: the codes by name, each code's keys
  // ascending.
  std::vector<std::string> codes;
  for (const Product& p : CATALOG) codes.push_back(p.sku.substr(0, 6) + "-");
  t.keyOrders = {nullptr, byResidueName(codes, rows)};
  return t;
}

StreamedTableSpec events(uint64_t rows) {
  StreamedTableSpec t;
  TableSpec& s = t.shape;
  s.name = "events";
  s.fields = {{"id", uint8_t(FieldType::Int64)},        {"at", uint8_t(FieldType::Int64)},
              {"kind", uint8_t(FieldType::Text16)},     {"customer_id", uint8_t(FieldType::Int64)},
              {"payload", uint8_t(FieldType::Text128)}, {"severity", uint8_t(FieldType::Int8)}};
  s.versions = {{6, {"id", "at", "kind", "customer_id", "payload"}},
                {7, {"id", "at", "kind", "customer_id", "payload", "severity"}}};
  s.indexes = {{"pk_events", uint8_t(IndexType::Primary), {"id"}},
               {"ix_events_at", uint8_t(IndexType::Time), {"at"}}};
  t.rows = rows;
  t.version = [rows](uint64_t pk) { return versionBy(pk, rows, {{60, 6}, {100, 7}}); };
  t.row = [version = t.version](uint64_t pk) {
    int64_t at = CREATED + int64_t(pk) * 20 + int64_t(pk * 104729 % 15);
    const std::string& kind = KINDS[pk % KINDS.size()];
    std::string payload = kind + " from " + CITIES[pk % CITIES.size()] + ", session " +
                          std::to_string(pk * 2654435761u % 1000000007u);
    int64_t customer = int64_t(pk % 300 + 1);
    uint8_t ver = version(pk);
    if (ver == 6) return RowSpec{pk, ver, {int64_t(pk), at, kind, customer, payload}};
    return RowSpec{pk, ver, {int64_t(pk), at, kind, customer, payload, int64_t(pk % 5)}};
  };
  t.heapPages = uint32_t(rows / 1000 + 1);
  return t;
}

StreamedDbSpec grownShop(uint64_t n) {
  StreamedDbSpec def;
  uint64_t customerRows = std::max<uint64_t>(1, n * 6 / 100);
  uint64_t productRows = std::max<uint64_t>(CATALOG.size(), n * 2 / 100);
  uint64_t orderRows = std::max<uint64_t>(1, n * 50 / 100);
  uint64_t eventRows =
      std::max<uint64_t>(1, n - std::min(n, customerRows + productRows + orderRows));
  def.tables = {customers(customerRows), orders(orderRows, customerRows), products(productRows),
                events(eventRows)};
  def.freePages = uint32_t(n / 5000 + 4);
  def.comment = "Orvik demo database grown to " + std::to_string(n) + " rows";
  def.createTime = CREATED * NS + 250000000;
  def.modifyTime = MODIFIED * NS + 125000000;
  def.globalFlags = 0x5;
  return def;
}

// Reviews of orders, one version: the table the changed copy adds.
StreamedTableSpec reviews(uint64_t rows, uint64_t orderRows) {
  StreamedTableSpec t;
  TableSpec& s = t.shape;
  s.name = "reviews";
  s.fields = {{"id", uint8_t(FieldType::Int64)},
              {"order_id", uint8_t(FieldType::Int64)},
              {"stars", uint8_t(FieldType::Int8)},
              {"text", uint8_t(FieldType::Text64)}};
  s.versions = {{12, {"id", "order_id", "stars", "text"}}};
  s.indexes = {{"pk_reviews", uint8_t(IndexType::Primary), {"id"}}};
  t.rows = rows;
  t.version = [](uint64_t) { return uint8_t(12); };
  t.row = [orderRows](uint64_t pk) {
    return RowSpec{pk,
                   12,
                   {int64_t(pk), int64_t(pk * 23 % std::max<uint64_t>(1, orderRows) + 1),
                    int64_t(pk % 5 + 1), "Review number " + std::to_string(pk)}};
  };
  t.keyOrders = {nullptr};
  return t;
}

template <class Pick>
uint64_t countKeys(uint64_t rows, Pick pick) {
  uint64_t n = 0;
  for (uint64_t pk = 1; pk <= rows; ++pk) n += pick(pk);
  return n;
}

// The customers of the changed copy: the last 1 % gone, and the tier of
// every 997th customer of version 2 changed (no index covers the tier, so
// every index keeps its order).
std::string changeCustomers(StreamedTableSpec& t) {
  uint64_t before = t.rows, removed = before / 100;
  t.rows = before - removed;
  t.keyOrders = {nullptr, byResidueName(fullNames(), t.rows), byResidueName(CITIES, t.rows)};
  auto changed = [version = t.version](uint64_t pk) { return pk % 997 == 5 && version(pk) == 2; };
  t.row = [row = t.row, changed](uint64_t pk) {
    RowSpec r = row(pk);
    if (changed(pk)) r.vals[4] = int64_t(9);
    return r;
  };
  return "customers: " + std::to_string(countKeys(t.rows, changed)) + " rows changed (tier), " +
         std::to_string(removed) + " removed (" + std::to_string(t.rows + 1) + "-" +
         std::to_string(before) + ")";
}

// The orders of the changed copy: a gift note and version 11 that stores
// it (the active version), 1 % more orders of version 11, and the status of
// every 1009th order that has one changed to "refunded".
std::string changeOrders(StreamedTableSpec& t, uint64_t customerRows) {
  uint64_t before = t.rows, added = std::max<uint64_t>(1, before / 100);
  StreamedTableSpec grown = orders(before + added, customerRows);
  t.rows = before + added;
  t.keyOrders = grown.keyOrders;
  t.shape.fields.push_back({"gift_note", uint8_t(FieldType::Text32)});
  VersionSpec v11 = t.shape.versions.back();
  v11.version = 11;
  v11.fields.push_back("gift_note");
  t.shape.versions.push_back(v11);
  auto changed = [version = t.version](uint64_t pk) { return pk % 1009 == 7 && version(pk) != 3; };
  t.row = [row = t.row, grownRow = grown.row, before, changed](uint64_t pk) {
    if (pk > before) {
      RowSpec r = grownRow(pk);
      r.version = 11;
      r.vals.emplace_back(std::in_place_index<1>, "Happy birthday!");
      return r;
    }
    RowSpec r = row(pk);
    if (changed(pk)) r.vals[5] = std::string("refunded");
    return r;
  };
  t.version = [version = t.version, before](uint64_t pk) {
    return pk > before ? uint8_t(11) : version(pk);
  };
  return "orders: version 11 added (field gift_note, now the active version), " +
         std::to_string(countKeys(before, changed)) + " rows changed (status), " +
         std::to_string(added) + " added (" + std::to_string(before + 1) + "-" +
         std::to_string(before + added) + ")";
}

// The --rows database a day later, as changeDemo changes the small demo.
StreamedDbSpec changedSpec(uint64_t n, DemoChanges& changes) {
  StreamedDbSpec def = grownShop(n);
  uint64_t customerRows = def.tables[0].rows, orderRows = def.tables[1].rows;
  changes.lines.push_back(changeCustomers(def.tables[0]));
  changes.lines.push_back(changeOrders(def.tables[1], customerRows));
  changes.lines.push_back("products: dropped (" + std::to_string(def.tables[2].rows) +
                          " rows removed)");
  def.tables.erase(def.tables.begin() + 2);
  uint64_t reviewRows = std::max<uint64_t>(1, n / 100);
  def.tables.push_back(reviews(reviewRows, orderRows));
  changes.lines.push_back("reviews: added (" + std::to_string(reviewRows) + " rows)");
  changes.lines.push_back("events: unchanged (" + std::to_string(def.tables[2].rows) + " rows)");
  def.modifyTime += 86400 * NS;
  changes.lines.push_back("header: modify time one day later");
  return def;
}

void printLayout(const StreamedDbLayout& lay) {
  for (const StreamedTableLayout& t : lay.tables) {
    std::printf("%s: data %u-%u (%u pages), heap %u pages from %u\n", t.name.c_str(),
                t.firstDataPage, t.firstDataPage + t.dataPages - 1, t.dataPages, t.heapPages,
                t.firstHeapPage);
    for (const StreamedIndexLayout& ix : t.indexes) {
      uint32_t pages = 0;
      for (uint32_t k : ix.nodesPerLevel) pages += k;
      std::printf("  %-20s type %u, root %u, %zu level(s), %u pages, %llu entries\n",
                  ix.name.c_str(), ix.type, ix.root, ix.nodesPerLevel.size(), pages,
                  (unsigned long long)ix.entries);
    }
  }
  std::printf("free pages: %zu\n", lay.freePages.size());
}

}  // namespace rows_demo

const cli::ProgramSpec kProgram = {
    .name = "orvik-mkdemo",
    .usage = "[--pages N | --rows N | --damaged] [--changed] [OUT.db]",
    .summary =
        "Write the demonstration database (a small web shop) to OUT.db (default demo.db)\n"
        "and print where its tables, indexes, heap chains and free pages lie.",
    .options = {{"pages", "N",
                 "grow the file to N pages with filler pages of mixed types\n"
                 "(65536 gives a 1 GiB file)"},
                {"rows", "N",
                 "grow the shop's tables to about N rows in all, with every index,\n"
                 "heap chains, a free chain and several schema versions\n"
                 "(N = 5000000 gives about 1 GB), written in bounded memory"},
                {"damaged", "",
                 "write the demo with one damage of each kind the integrity\n"
                 "check reports, its last page cut short"},
                {"changed", "",
                 "the demo (or with --rows the grown demo) a day later: rows added,\n"
                 "removed and changed, a version added, a table dropped and one\n"
                 "added; prints the count of each (compare the two with orvik-diff)"}},
    .operandName = "OUT.db",
    .maxOperands = 1,
    .epilogue =
        "Exit status: 0 when the file was written, 1 when it could not be, 2 on a\n"
        "usage error.",
};

int cannotWrite(const std::string& out) {
  std::fprintf(stderr, "orvik-mkdemo: cannot write %s\n", out.c_str());
  return 1;
}

void printChanges(const DemoChanges& changes) {
  if (!changes.lines.empty()) std::printf("changed from the demo:\n");
  for (const std::string& line : changes.lines) std::printf("  %s\n", line.c_str());
}

int writeRowsDemo(const std::string& out, uint64_t rows, bool changed) {
  try {
    DemoChanges changes;
    StreamedDbLayout lay = writeStreamedDb(
        out, changed ? rows_demo::changedSpec(rows, changes) : rows_demo::grownShop(rows));
    std::printf("wrote %s: %u pages, %llu bytes, about %llu rows\n", out.c_str(), lay.pages,
                (unsigned long long)(uint64_t(kHeaderBlockSize) + uint64_t(lay.pages) * kPageSize),
                (unsigned long long)rows);
    rows_demo::printLayout(lay);
    printChanges(changes);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvik-mkdemo: cannot write %s: %s\n", out.c_str(), e.what());
    return 1;
  }
}

int writeDamaged(DbImage& img, const DbLayout& lay, const std::string& out) {
  damageDemo(img, lay);
  uint64_t size = kHeaderBlockSize + uint64_t(img.pageCount()) * kPageSize - DAMAGED_TAIL_CUT;
  if (!img.save(out, size)) return cannotWrite(out);
  std::printf("wrote %s: the demo with damage of every kind, %llu bytes\n", out.c_str(),
              (unsigned long long)size);
  return 0;
}

// The demo grown to `pages` pages; false when it cannot be written. The
// filler's free pages lead the file's free chain.
bool writeGrown(const DbImage& img, uint32_t pages, const std::string& out,
                std::vector<uint32_t>& fillerFreePages) {
  FillerSpec filler;
  filler.pages = pages;
  filler.firstPk = 1000001;
  filler.rowVer = 7;
  filler.rowFields = [](uint64_t pk) {
    int64_t at = MODIFIED - int64_t(pk % 86400);
    return eventFields(pk, at, KINDS[pk % KINDS.size()], int64_t(pk % 300 + 1),
                       "replayed " + KINDS[pk % KINDS.size()] + " #" + std::to_string(pk),
                       int64_t(pk % 5));
  };
  return writeLargeDb(out, img, filler, &fillerFreePages);
}

int run(int argc, char** argv) {
  cli::CommandLine args = cli::parseCommandLine(kProgram, argc, argv);
  if (auto status = args.exitStatus()) return *status;
  std::string out = args.operands().empty() ? "demo.db" : args.operands()[0];
  if (int(args.has("damaged")) + int(args.has("pages")) + int(args.has("rows")) > 1)
    return args.usageError("--pages, --rows and --damaged cannot be combined");
  bool changed = args.has("changed");
  if (changed && (args.has("damaged") || args.has("pages")))
    return args.usageError("--changed goes with the demo or --rows, not with --pages or --damaged");
  if (args.has("rows")) {
    std::optional<uint64_t> rows = cli::wholeNumber(args.value("rows"), 1, 4000000000ull);
    if (!rows) return args.usageError("--rows takes a whole number of rows from 1 to 4000000000");
    return writeRowsDemo(out, *rows, changed);
  }
  DbImage img;
  DbSpec definition = demoSpec();
  DemoChanges changes;
  if (changed) changes = changeDemo(definition);
  DbLayout lay = buildDb(img, definition);
  if (args.has("damaged")) return writeDamaged(img, lay, out);
  uint32_t pages = img.pageCount();
  if (args.has("pages")) {
    std::optional<uint64_t> wanted = cli::wholeNumber(args.value("pages"), pages, UINT32_MAX);
    if (!wanted) {
      return args.usageError("--pages takes a whole number of pages from " + std::to_string(pages) +
                             " to " + std::to_string(UINT32_MAX));
    }
    pages = uint32_t(*wanted);
    std::vector<uint32_t> fillerFree;
    if (!writeGrown(img, pages, out, fillerFree)) return cannotWrite(out);
    lay.freePages.insert(lay.freePages.begin(), fillerFree.begin(), fillerFree.end());
  } else if (!img.save(out)) {
    return cannotWrite(out);
  }
  std::printf("wrote %s: %u pages, %llu bytes\n", out.c_str(), pages,
              (unsigned long long)(uint64_t(kHeaderBlockSize) + uint64_t(pages) * kPageSize));
  printLayout(lay);
  printChanges(changes);
  return 0;
}

}  // namespace
}  // namespace orvik

int main(int argc, char** argv) { return orvik::run(argc, argv); }
