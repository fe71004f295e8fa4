// "/api/tables" and "/api/table/<name>": the catalog read at open.
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "api/check.h"
#include "api/endpoints.h"
#include "api/json_shapes.h"
#include "http/reply.h"
#include "reading/page_findings.h"

namespace orvik {

namespace {

// A tables reply up to this size is sent whole; a longer one (a catalog of
// very many tables, or registries that repeat long field names in many
// positions) goes out in chunks of about kTablesChunkBytes as it is
// written, so that it is never held whole in memory.
constexpr size_t kWholeTablesReply = size_t(4) << 20;
constexpr size_t kTablesChunkBytes = size_t(256) << 10;

// A tables reply being sent in chunks. Each chunk is written under the
// shared lock, from the catalog of the open the reply started with; when
// another file has been opened since, the reply ends unfinished (the client
// sees a cut chunked body, never a mix of two catalogs).
struct TablesStream {
  explicit TablesStream(OpenDatabase& database)
      : db(database), generation(database.generation), writer(database.tables) {}
  OpenDatabase& db;
  uint64_t generation;
  TablesReplyWriter writer;
  JsonWriter json;
  bool complete = false;

  // The next piece of the reply; nothing once it is sent whole, or when the
  // catalog changed.
  std::optional<std::string> nextPiece() {
    std::string piece = json.take();  // first: what the handler wrote
    if (!piece.empty()) return piece;
    if (complete) return std::nullopt;
    std::shared_lock lock(db.mutex);
    if (db.generation != generation) return std::nullopt;
    complete = writer.writeSome(json, kTablesChunkBytes);
    if (complete) json.raw("\n");
    return json.take();
  }
};

// The findings about where table's chains and index trees start.
CheckReport tableDamage(const OpenDatabase& db, const TableInfo& table) {
  CheckReport damage;
  auto add = [&](OwnerKind kind, std::string index = {}) {
    damage.owners.push_back(Owner{kind, table.name, std::move(index)});
    return uint32_t(damage.owners.size() - 1);
  };
  damage.owners.push_back(Owner{OwnerKind::Catalog, {}, {}});
  TableOwners owners;
  owners.catalog = 1;
  owners.data = add(OwnerKind::Data);
  owners.heap = add(OwnerKind::Heap);
  owners.indexMeta = add(OwnerKind::IndexMeta);
  owners.index = [&](const std::string& name) { return add(OwnerKind::Index, name); };
  damage.findings = tableStartFindings(db.pages(), table, owners, SourcePageTypes(db.pages()));
  return damage;
}

}  // namespace

void handleTables(OpenDatabase& db, const Request&, Response& res) {
  std::shared_lock lock(db.mutex);
  auto stream = std::make_shared<TablesStream>(db);
  res.status = 200;
  if (stream->writer.writeSome(stream->json, kWholeTablesReply)) {
    stream->json.raw("\n");
    return sendBody(res, stream->json.take(), "application/json");
  }
  res.setChunked("application/json",
                 [stream](const BodyWriter& write, const std::function<void()>& done) {
                   if (stream->complete && stream->json.str().empty()) {
                     done();
                     return true;
                   }
                   std::optional<std::string> piece = stream->nextPiece();
                   if (!piece) return false;
                   return write(piece->data(), piece->size());
                 });
}

void handleTable(OpenDatabase& db, const Request& req, Response& res) {
  // The name is the decoded path after "/api/table/", compared byte for byte.
  constexpr std::string_view kPrefix = "/api/table/";
  std::shared_lock lock(db.mutex);
  if (!db.shownPath.empty() && req.path.size() >= kPrefix.size()) {
    std::string_view name = std::string_view(req.path).substr(kPrefix.size());
    for (const TableInfo& t : db.tables) {
      if (t.name != name) continue;
      if (!wantsDamage(req)) return sendJson(res, t);
      return sendJson(res, TableReply{t, tableDamage(db, t)});
    }
  }
  sendJson(res, errObj("not found"));
}

}  // namespace orvik
