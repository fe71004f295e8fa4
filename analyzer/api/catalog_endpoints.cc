// "/api/tables" and "/api/table/<name>": the catalog read at open.
#include <mutex>
#include <shared_mutex>
#include <string_view>

#include "api/endpoints.h"
#include "api/json_shapes.h"
#include "http/reply.h"

namespace orvik {

void handleTables(OpenDatabase& db, const Request&, Response& res) {
  std::shared_lock lock(db.mutex);
  sendJson(res, TablesReply{db.tables});
}

void handleTable(OpenDatabase& db, const Request& req, Response& res) {
  // The name is the decoded path after "/api/table/", compared byte for byte.
  constexpr std::string_view kPrefix = "/api/table/";
  std::shared_lock lock(db.mutex);
  if (!db.shownPath.empty() && req.path.size() >= kPrefix.size()) {
    std::string_view name = std::string_view(req.path).substr(kPrefix.size());
    for (const TableInfo& t : db.tables) {
      if (t.name == name) return sendJson(res, t);
    }
  }
  sendJson(res, errObj("not found"));
}

}  // namespace orvik
