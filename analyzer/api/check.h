// "/api/check" and the words of the integrity check: the kind names, the
// owner names and the sentence of each finding, shared by the endpoint and
// the orvik-check tool.
#pragma once

#include <string>
#include <string_view>

#include "http/message.h"
#include "output/json.h"
#include "reading/check.h"

namespace orvik {

struct OpenDatabase;

// The stable short word of a kind ("link-past-end").
std::string_view findingKindName(FindingKind kind);
// "error" or "warning".
std::string_view severityName(Severity severity);
// Who owns a page, as people say it: "catalog", "free chain", "orders data",
// "orders index pk_orders"; empty for no owner.
std::string ownerText(const Owner& owner);
// One sentence about a finding, led by the page it is about ("page 60: ...")
// or "file:" / "header:" for page 0.
std::string findingText(const Finding& finding, const CheckReport& report);

// The last line of a file's check for people: "0 errors, 1 warning; 216
// pages: catalog 3, data 58, heap 12, index-meta 9, index 127, free 6,
// orphan 1"; for a file that is not an Orvik file, "1 error, 0 warnings;
// not an Orvik file, nothing else checked".
std::string summaryText(const CheckReport& report);

// The reply {"pages","owners","findings"}; with file set, "file" leads.
// With fileOnly (a check of the file alone) "owners" is left out; with
// ownerRuns "ownerList", "runs" and "doubleClaims" follow the findings.
struct CheckReply {
  const CheckReport& report;
  const std::string* file = nullptr;
  bool fileOnly = false;
  bool ownerRuns = false;
};
void writeJson(JsonWriter& w, const CheckReply& reply);

// The findings about one structure a view shows (report.findings, naming
// report.owners), as the "damage" list of its reply: the check's findings
// with "field", the link or count they are about ("first heap page", ""
// for none), and "at", the row or entry of the page they name first (null
// when they are about the page as a whole). [] when there are none.
struct DamageList {
  const CheckReport& report;
};
void writeJson(JsonWriter& w, const DamageList& list);

// True when the request asks for the "damage" list (damage=1).
bool wantsDamage(const Request& req);

// "/api/check": the check of the open database, or {"e":"no db"};
// "?scope=file" checks the file alone, "?owners=runs" adds every page's owner.
void handleCheck(OpenDatabase& db, const Request& req, Response& res);

}  // namespace orvik
