// The endpoints over the open database: each reads its parameters, takes
// the lock shared, calls a decoder and writes the record's JSON shape.
#pragma once

#include "api/database.h"
#include "http/message.h"

namespace orvik {

// "/api/tables": the catalog, or null.
void handleTables(OpenDatabase& db, const Request& req, Response& res);
// "/api/table/<name>": the first table of that name, or {"e":"not found"}.
void handleTable(OpenDatabase& db, const Request& req, Response& res);
// "/api/header": the header block as on disk now, or {"e":"err"}.
void handleHeader(OpenDatabase& db, const Request& req, Response& res);
// "/api/data-page?id=<page>[&tb=<table>]": the decoded page, or {"e":"err"}.
void handleDataPage(OpenDatabase& db, const Request& req, Response& res);
// "/api/index-page?id=<page>&t=<type>" and "/api/btree?id=<page>&t=<type>":
// the decoded page, or {"e":"err"}. Both reply alike.
void handleIndexPage(OpenDatabase& db, const Request& req, Response& res);
void handleBTreePage(OpenDatabase& db, const Request& req, Response& res);
// "/api/table-page?id=<page>": a table page with every entry, or {"e":"err"}.
void handleTablePage(OpenDatabase& db, const Request& req, Response& res);
// "/api/index-meta?id=<page>": an index-meta page with every descriptor, or
// {"e":"err"}.
void handleIndexMetaPage(OpenDatabase& db, const Request& req, Response& res);
// "/api/page-bytes?id=<page>[&t=<type>][&tb=<table>]": the bytes of page
// id (0: the header block) and where each decoded field lies in them, or
// {"e":"err"}.
void handlePageBytes(OpenDatabase& db, const Request& req, Response& res);
// "/api/heap-chain?id=<first heap page>"
void handleHeapChain(OpenDatabase& db, const Request& req, Response& res);
// "/api/free-pages"
void handleFreePages(OpenDatabase& db, const Request& req, Response& res);
// "/api/pages": the census, or {"e":"no db"}.
void handlePageCensus(OpenDatabase& db, const Request& req, Response& res);
// "/api/find-pk?pk=<key>&root=<page>": {"dp":<page>,"pk":<key>}, or the
// error objects "no db", "no root", "not found", tested in that order. The
// key is read by the page-id digit rule into 64 bits.
void handleFindByKey(OpenDatabase& db, const Request& req, Response& res);

// "/api/rows?tb=<table>[&fmt=ndjson|csv][&f=<field>&eq=<value>][&salvage=1]
// [&download=1][&progress=1]": the table's rows, streamed, or one of the
// error objects "no db", "no table", "bad fmt", "no field".
void handleRows(OpenDatabase& db, const Request& req, Response& res);
// "/api/dropped[?schema=1]": the catalog's deleted entries, or {"e":"no db"}.
void handleDropped(OpenDatabase& db, const Request& req, Response& res);

}  // namespace orvik
