// "/api/space" and the words of the space report: its JSON shape and the
// group kind names, shared by the endpoint and the orvik-space tool.
#pragma once

#include <string>
#include <string_view>

#include "http/message.h"
#include "output/json.h"
#include "reading/space.h"

namespace orvik {

struct OpenDatabase;

// "data", "index", "heap", "catalog", "index-meta", "free", "orphan".
std::string_view spaceKindName(SpaceKind kind);

// The reply {"pages","groups","tables","indexes"}; with file set, "file"
// leads.
struct SpaceReply {
  const SpaceReport& report;
  const std::string* file = nullptr;
};
void writeJson(JsonWriter& w, const SpaceReply& reply);

// "/api/space": the space report of the open database, or {"e":"no db"}.
// Sent chunked while the walk runs; "?progress=lines" sends progress lines
// before it.
void handleSpace(OpenDatabase& db, const Request& req, Response& res);

}  // namespace orvik
