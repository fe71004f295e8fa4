/*
 * Puts an integrity report into words and JSON, and runs the check behind the HTTP endpoint. A
 * finding becomes a sentence in two halves: lead names the place and body picks a text helper by
 * kind. The helpers read found and expected with a meaning that depends on the kind and field.
 * Owner numbers are positions in report.owners, so a finding can be worded only together with the
 * report it belongs to. handleCheck takes the open file under the shared lock, runs checkDatabase
 * after releasing it and hands the report to writeJson, which sends the same sentences.
 */
#include "api/check.h"

#include <algorithm>
#include <shared_mutex>

#include "api/database.h"
#include "http/reply.h"
#include "layout/byte_order.h"
#include "reading/text.h"

namespace orvik {

namespace {

std::string num(uint64_t v) { return std::to_string(v); }

std::string pageRef(uint64_t pid) { return "page " + num(pid); }

// Where a finding is: "page 60", or the file or its header for page 0.
std::string lead(const Finding& f) {
  if (f.page != 0) return pageRef(f.page) + ": ";
  // Page 0 stands for no page, so the kind alone decides: a wrong magic, page size or file size
  // concerns the file as a whole, and any other kind is put down to the header.
  switch (f.kind) {
    case FindingKind::Magic:
    case FindingKind::PageSize:
    case FindingKind::FileSize:
      return "file: ";
    default:
      return "header: ";
  }
}

// The words are lower case and carry no article, because linkText and countText place them inside
// a sentence with the verb after them. The damage list sends the same words as its "field".
std::string_view fieldName(Field field) {
  switch (field) {
    case Field::NextLink:
      return "next link";
    case Field::PrevLink:
      return "previous link";
    case Field::ChildLink:
      return "child link";
    case Field::DataLink:
      return "data-page link";
    case Field::FreeLink:
      return "free-chain link";
    case Field::FirstTablePage:
      return "first table page";
    case Field::FirstFreePage:
      return "first free page";
    case Field::NextFreePageId:
      return "next free page id";
    case Field::FreePageCount:
      return "free page count";
    case Field::FirstDataPage:
      return "first data page";
    case Field::FirstHeapPage:
      return "first heap page";
    case Field::FirstIndexMetaPage:
      return "first index-meta page";
    case Field::EntryPage:
      return "index entry page";
    case Field::UsedBytes:
      return "used byte count";
    case Field::RegistryLength:
      return "schema registry length";
    case Field::RegistryPosition:
      return "schema version field position";
    case Field::RegistryFields:
      return "field count or a field's name length";
    case Field::RegistryVersions:
      return "version count or a version's position count";
    case Field::DescriptorFields:
      return "covered field count";
    case Field::StoredRowCount:
      return "stored row count";
    case Field::EntryCount:
      return "stored entry count";
    case Field::SmallestKey:
      return "stored smallest key";
    case Field::LargestKey:
      return "stored largest key";
    case Field::None:
      break;
  }
  // Field::None still needs a word that fits the link sentences, as in "link is 0 where a page is
  // expected".
  return "link";
}

// Takes the raw byte and not a PageType, because a damaged page can hold a value that has no name;
// such a byte is shown as "type " and its number.
std::string pageTypeName(uint8_t type) {
  switch (type) {
    case uint8_t(PageType::Free):
      return "free or empty";
    case uint8_t(PageType::Table):
      return "table";
    case uint8_t(PageType::Data):
      return "data";
    case uint8_t(PageType::Heap):
      return "heap";
    case uint8_t(PageType::IndexMeta):
      return "index-meta";
    case uint8_t(PageType::IndexData):
      return "index";
  }
  return "type " + num(type);
}

// "a heap", "an index".
std::string withArticle(const std::string& word) {
  // Looking at the first letter is enough for the names pageTypeName gives: "an index-meta", "a
  // free or empty", "a data". An empty word gets "a " and its first letter is not read.
  bool vowel = !word.empty() && std::string_view("aeiou").find(word[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + word;
}

// The magic as text when its bytes are printable, else as hex.
std::string magicText(uint32_t magic) {
  // The highest byte comes first, so that the text reads in order: 0x4F52564B splits into 4F 52 56
  // 4B, which is ORVK.
  const uint8_t bytes[] = {uint8_t(magic >> 24), uint8_t(magic >> 16), uint8_t(magic >> 8),
                           uint8_t(magic)};
  std::string text;
  for (uint8_t c : bytes) {
    // One byte outside printable ASCII drops the text gathered so far and shows all four bytes as
    // hex, so that no control character gets into the sentence.
    if (c < 0x20 || c > 0x7e) return "bytes " + hexText(bytes);
    text += char(c);
  }
  return "\"" + text + "\"";
}

std::string frameText(const Finding& f) {
  switch (f.kind) {
    case FindingKind::Magic:
      return "the magic is " + magicText(uint32_t(f.found)) +
             ", not \"ORVK\": this is not an Orvik database file";
    case FindingKind::PageSize:
      return "the page-size field says " + num(f.found) + " bytes; Orvik pages are " +
             num(f.expected) + " bytes";
    default:
      // The value of expected picks the sentence. The header block's size gives the one for a
      // short file; any other value is the length that whole pages account for, so found 1000 and
      // expected 900 would report 100 cut-off bytes.
      if (f.expected == kHeaderBlockSize)
        return "the file has " + num(f.found) + " bytes, less than its " + num(kHeaderBlockSize) +
               "-byte header block";
      return "the file has " + num(f.found) +
             " bytes, not the header block plus whole pages: the last " +
             num(f.found - f.expected) + " bytes are a cut-off page";
  }
}

// found is the number read and expected the limit it breaks, but the unit changes with the field:
// bytes for UsedBytes and RegistryLength, a field number against a field count for
// RegistryPosition, rows for StoredRowCount. A field that lands in the default case needs a limit
// that means how many fit on the page.
std::string countText(const Finding& f, const CheckReport& r) {
  std::string what(fieldName(f.field));
  switch (f.field) {
    case Field::UsedBytes:
      return what + " " + num(f.found) + " is more than the page holds (" + num(f.expected) + ")";
    case Field::RegistryLength:
      return "a table entry's " + what + " " + num(f.found) + " passes the page's used bytes (" +
             num(f.expected) + " left)";
    // For these two fields found is the byte position that reading got to, not a count, and
    // expected is not used.
    case Field::RegistryFields:
    case Field::RegistryVersions:
      return "a table entry's schema registry runs past the page end (read up to byte " +
             num(f.found) + "): its " + what + " is more than the page holds";
    case Field::RegistryPosition:
      return "a schema version names master field " + num(f.found) + ", but the table has " +
             num(f.expected) + " fields";
    case Field::DescriptorFields:
      return "an index descriptor of " + ownerText(r.owners[f.owner]) + " covers " + num(f.found) +
             " fields, at most " + num(f.expected) + " fit";
    case Field::StoredRowCount:
      return what + " " + num(f.found) + ", but the rows end after " + num(f.expected);
    default:
      return what + " " + num(f.found) + ", but at most " + num(f.expected) + " fit on the page";
  }
}

// The kinds other than LinkZero print the link's target from found. expected is the file's page
// count for LinkPastEnd, a page type for LinkType and the page that should have been linked for
// LinkMirror.
std::string linkText(const Finding& f, const CheckReport& r) {
  std::string what(fieldName(f.field));
  switch (f.kind) {
    case FindingKind::LinkZero:
      return what + " is 0 where a page is expected";
    case FindingKind::LinkPastEnd:
      return what + " points to page " + num(f.found) + ", past the end of the file (file has " +
             num(f.expected) + " pages)";
    // expected is narrowed back to a type byte here, while foundType is the type of the page the
    // link reaches. The result reads like "points to page 12, a heap page, where an index page is
    // expected".
    case FindingKind::LinkType:
      return what + " points to page " + num(f.found) + ", " +
             withArticle(pageTypeName(f.foundType)) + " page, where " +
             withArticle(pageTypeName(uint8_t(f.expected))) + " page is expected";
    // Owner 0 means that no owner is known, so the sentence says "this chain" in place of an empty
    // name.
    case FindingKind::Loop:
      return what + " leads back to page " + num(f.found) + ", already on " +
             (f.owner ? ownerText(r.owners[f.owner]) : "this chain") + ": a loop";
    default:
      return what + " is " + num(f.found) + " where " + num(f.expected) +
             " is expected (next and previous links do not mirror each other)";
  }
}

// One finding can stand for several entries of a node: position and key describe one of them and
// found counts them all. With found 1 there is no tail, 2 gives "so does 1 more entry" and 5 gives
// "so do 4 more entries". expected is a flag here: nonzero says that the data page is off the
// table's chain, zero that the page lacks the key.
std::string indexEntryText(const Finding& f, const CheckReport& r) {
  std::string text =
      "entry " + num(f.position) + " (key " + num(f.key) + ") of index " + r.owners[f.owner].index +
      " points to data page " + num(f.dataPage) +
      (f.expected ? ", which is not on table " + r.owners[f.owner].table + "'s data chain"
                  : ", which does not hold that key");
  if (f.found > 1)
    text += (f.found == 2 ? "; so does 1 more entry"
                          : "; so do " + num(f.found - 1) + " more entries") +
            std::string(" of this node");
  return text;
}

// The index is named by otherOwner, whereas indexEntryText takes it from owner. found again counts
// what the finding stands for, so 3 adds "nor are 2 more rows".
std::string indexRowText(const Finding& f, const CheckReport& r) {
  std::string text = "row " + num(f.position) + " (key " + num(f.key) +
                     ") is not reached by index " + r.owners[f.otherOwner].index +
                     ": no entry of it with that key points to this page";
  if (f.found > 1)
    text += f.found == 2 ? "; nor is 1 more row" : "; nor are " + num(f.found - 1) + " more rows";
  return text;
}

std::string contentText(const Finding& f, const CheckReport& r) {
  const std::string owner = ownerText(r.owners[f.owner]);
  switch (f.kind) {
    case FindingKind::RowOverrun:
      return "a row length of " + num(f.found) + " bytes passes the page end (" + num(f.expected) +
             " bytes left)";
    case FindingKind::KeyOrder:
      // A nonzero expected marks a break between two neighbouring pages of a level, where no entry
      // number is given. With zero the break is inside the page and found is the number of the
      // entry.
      if (f.expected)
        return "the first key is lower than the last key of the page before it on its level";
      return "the key of entry " + num(f.found) + " is lower than the key before it";
    case FindingKind::KeyBounds:
      return std::string(fieldName(f.field)) + " " + num(f.found) + ", but the rows' " +
             (f.field == Field::SmallestKey ? "smallest" : "largest") + " key is " +
             num(f.expected);
    case FindingKind::RowCount:
      return "table " + r.owners[f.owner].table + " says it has " + num(f.found) +
             " rows, its data pages hold " + num(f.expected);
    case FindingKind::IndexEntry:
      return indexEntryText(f, r);
    case FindingKind::IndexRow:
      return indexRowText(f, r);
    // Row versions use the two numbers in other roles: expected counts the rows and found is the
    // version they carry, so expected 3 and found 7 read "3 rows have schema version 7".
    default: {
      std::string rows = num(f.expected) + (f.expected == 1 ? " row has" : " rows have") +
                         " schema version " + num(f.found);
      // A data page read with the versions of every table: none has it.
      if (r.owners[f.owner].table.empty()) return rows + ", which no table has";
      return rows + ", which table " + r.owners[f.owner].table + " does not have";
    }
  }
}

// Picks the helper for a kind. Kinds without a case go on to contentText, whose own default speaks
// of schema versions, so a new kind needs a case in one of the two or it is worded as a row
// version.
std::string body(const Finding& f, const CheckReport& r) {
  switch (f.kind) {
    case FindingKind::Magic:
    case FindingKind::PageSize:
    case FindingKind::FileSize:
      return frameText(f);
    case FindingKind::HeaderCount:
      // Both numbers are ids one past the last page, and page ids start at 1, so taking 1 away
      // gives a count: found 220 and expected 217 read "claims 219 pages, the file holds 216".
      if (f.field == Field::NextFreePageId)
        return "next free page id " + num(f.found) + " claims " + num(f.found - 1) +
               " pages, the file holds " + num(f.expected - 1);
      return "free page count " + num(f.found) + " is more than the " + num(f.expected) +
             " pages the file holds";
    case FindingKind::TableCount:
      return "table count " + num(f.found) + ", but the catalog holds " + num(f.expected) +
             " live tables";
    case FindingKind::LinkZero:
    case FindingKind::LinkPastEnd:
    case FindingKind::LinkType:
    case FindingKind::Loop:
    case FindingKind::LinkMirror:
      return linkText(f, r);
    // found is the page whose link led here, with 0 for a link in the header. owner is the
    // structure that reached the page later, otherOwner the one that already had it.
    case FindingKind::DoubleClaim:
      return "reached from " + ownerText(r.owners[f.owner]) + " (" +
             std::string(fieldName(f.field)) + " of " +
             (f.found ? pageRef(f.found) : "the header") + "), but it already belongs to " +
             ownerText(r.owners[f.otherOwner]);
    // One finding covers a run of found pages that starts at page. For page 60 and found 3 the
    // text names the 2 pages after it and ends the run at 60 + 3 - 1 = 62.
    case FindingKind::Orphan:
      if (f.found == 1) return "nothing reaches this page (orphan)";
      return "nothing reaches this page and the " + num(f.found - 1) +
             " after it (orphans, to page " + num(f.page + f.found - 1) + ")";
    case FindingKind::FreeCount:
      return "free page count says " + num(f.found) + ", the free chain holds " + num(f.expected) +
             " pages";
    case FindingKind::CountOverflow:
      return countText(f, r);
    case FindingKind::Unreadable:
      return "the page could not be read";
    case FindingKind::RegistryOverlap:
      return "a table entry's schema registry takes " + num(f.found) + " bytes, more than the " +
             num(f.expected) + " its entry states: it runs into the bytes after the entry";
    default:
      return contentText(f, r);
  }
}

}  // namespace

// The words go out as "kind" in JSON replies, so a changed word is a changed reply for clients.
// The switch has no default, which lets a compiler that warns about unhandled enumerators point at
// a kind added without a word.
std::string_view findingKindName(FindingKind kind) {
  switch (kind) {
    case FindingKind::Magic:
      return "magic";
    case FindingKind::PageSize:
      return "page-size";
    case FindingKind::FileSize:
      return "file-size";
    case FindingKind::HeaderCount:
      return "header-count";
    case FindingKind::TableCount:
      return "table-count";
    case FindingKind::LinkZero:
      return "link-zero";
    case FindingKind::LinkPastEnd:
      return "link-past-end";
    case FindingKind::LinkType:
      return "link-type";
    case FindingKind::Loop:
      return "loop";
    case FindingKind::LinkMirror:
      return "link-mirror";
    case FindingKind::DoubleClaim:
      return "double-claim";
    case FindingKind::Orphan:
      return "orphan";
    case FindingKind::FreeCount:
      return "free-count";
    case FindingKind::CountOverflow:
      return "count-overflow";
    case FindingKind::RowOverrun:
      return "row-overrun";
    case FindingKind::KeyOrder:
      return "key-order";
    case FindingKind::KeyBounds:
      return "key-bounds";
    case FindingKind::RowCount:
      return "row-count";
    case FindingKind::RowVersion:
      return "row-version";
    case FindingKind::RegistryOverlap:
      return "registry-overlap";
    case FindingKind::Unreadable:
      return "unreadable";
    case FindingKind::IndexEntry:
      return "index-entry";
    case FindingKind::IndexRow:
      return "index-row";
  }
  return "unknown";
}

// Whatever is not an Error is called a warning. summaryText counts the same way: its warnings are
// the findings left over after the errors.
std::string_view severityName(Severity severity) {
  return severity == Severity::Error ? "error" : "warning";
}

std::string ownerText(const Owner& owner) {
  switch (owner.kind) {
    case OwnerKind::Catalog:
      return "catalog";
    case OwnerKind::Free:
      return "free chain";
    case OwnerKind::Data:
      return owner.table + " data";
    case OwnerKind::Heap:
      return owner.table + " heap";
    case OwnerKind::IndexMeta:
      return owner.table + " index-meta";
    case OwnerKind::Index:
      return owner.table + " index " + owner.index;
    case OwnerKind::None:
      break;
  }
  // No owner gives an empty string, which a finding's "owner" member then carries; linkText avoids
  // it by testing for owner 0 first.
  return "";
}

std::string findingText(const Finding& finding, const CheckReport& report) {
  return lead(finding) + body(finding, report);
}

namespace {

// Adds an s for every number but 1, zero included: "0 errors", "1 warning", "216 pages". It suits
// only nouns with a regular plural.
std::string counted(uint64_t n, std::string_view noun) {
  return num(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

// Owner kinds in the summary, in the order a file is walked.
constexpr std::pair<std::string_view, OwnerKind> kOwnerWords[] = {
    {"catalog", OwnerKind::Catalog},      {"data", OwnerKind::Data},   {"heap", OwnerKind::Heap},
    {"index-meta", OwnerKind::IndexMeta}, {"index", OwnerKind::Index}, {"free", OwnerKind::Free},
    {"orphan", OwnerKind::None}};

}  // namespace

std::string summaryText(const CheckReport& report) {
  size_t errors =
      size_t(std::count_if(report.findings.begin(), report.findings.end(),
                           [](const Finding& f) { return f.severity == Severity::Error; }));
  std::string text =
      counted(errors, "error") + ", " + counted(report.findings.size() - errors, "warning") + "; ";
  // For a foreign file the line ends before the page count, and pagesByOwnerKind is not read.
  if (report.foreign) return text + "not an Orvik file, nothing else checked";
  text += counted(report.pages, "page");
  // Without pages the line ends at "0 pages" and leaves out a list of zeros.
  if (report.pages == 0) return text;
  std::string_view separator = ": ";
  // The owner kind is itself the index into pagesByOwnerKind, and the slot of None holds the
  // orphans. The first word follows a colon, the later ones a comma.
  for (const auto& [word, kind] : kOwnerWords) {
    text += std::string(separator) + std::string(word) + " " +
            num(report.pagesByOwnerKind[size_t(kind)]);
    separator = ", ";
  }
  return text;
}

namespace {

// Owner kinds under the census's names, in ascending order of the names.
constexpr std::pair<std::string_view, OwnerKind> kOwnerKeys[] = {
    {"data", OwnerKind::Data},    {"free", OwnerKind::Free},       {"heap", OwnerKind::Heap},
    {"idata", OwnerKind::Index},  {"imeta", OwnerKind::IndexMeta}, {"orphan", OwnerKind::None},
    {"table", OwnerKind::Catalog}};

// Searches the table that also gives the keys of "owners", so that both parts of a reply use the
// same words. They are not those of summaryText, which says "index" where this says "idata".
std::string_view ownerKindName(OwnerKind kind) {
  for (const auto& [name, k] : kOwnerKeys)
    if (k == kind) return name;
  return "orphan";
}

// "ownerList", "runs" and "doubleClaims": who owns each page.
void writeOwnerRuns(JsonWriter& w, const CheckReport& r) {
  // The list keeps the report's order and leaves no entry out, because the runs and double claims
  // below name an owner by its position in it.
  w.key("ownerList");
  w.beginArray();
  for (const Owner& owner : r.owners) {
    w.beginObject();
    w.field("kind", ownerKindName(owner.kind));
    w.field("table", owner.table);
    w.field("index", owner.index);
    w.field("text", ownerText(owner));
    w.endObject();
  }
  w.endArray();
  w.key("runs");
  w.beginArray();
  // A run is sent as first page, number of pages and owner position: [5, 4, 2] says that pages 5
  // to 8 belong to entry 2 of "ownerList".
  for (const OwnerRun& run : r.ownerRuns) {
    w.beginArray();
    w.uinteger(run.firstPage);
    w.uinteger(run.count);
    w.uinteger(run.owner);
    w.endArray();
  }
  w.endArray();
  w.key("doubleClaims");
  w.beginArray();
  for (const Finding& f : r.findings) {
    if (f.kind != FindingKind::DoubleClaim) continue;
    w.beginArray();
    w.uinteger(f.page);
    // The owner that already had the page comes first and the one that reached it later second,
    // the reverse of the order in the finding's sentence.
    w.uinteger(f.otherOwner);
    w.uinteger(f.owner);
    w.endArray();
  }
  w.endArray();
}

// Writes members only and leaves the object to the caller, so that the damage list can add "field"
// and "at" before closing it.
void writeFindingMembers(JsonWriter& w, const Finding& f, const CheckReport& r) {
  w.field("sev", severityName(f.severity));
  w.field("kind", findingKindName(f.kind));
  w.field("page", f.page);
  w.field("owner", ownerText(r.owners[f.owner]));
  w.field("text", findingText(f, r));
}

}  // namespace

void writeJson(JsonWriter& w, const CheckReply& reply) {
  const CheckReport& r = reply.report;
  w.beginObject();
  if (reply.file) w.field("file", *reply.file);
  w.field("pages", r.pages);
  if (!reply.fileOnly) {
    // Page counts by owner kind, keys in ascending order.
    w.key("owners");
    w.beginObject();
    for (const auto& [name, kind] : kOwnerKeys) w.field(name, r.pagesByOwnerKind[size_t(kind)]);
    w.endObject();
  }
  w.key("findings");
  w.beginArray();
  for (const Finding& f : r.findings) {
    w.beginObject();
    writeFindingMembers(w, f, r);
    w.endObject();
  }
  w.endArray();
  // handleCheck passes one flag both to checkDatabase, as pageOwners, and to this reply, so the
  // runs are written when the check was asked for them.
  if (reply.ownerRuns) writeOwnerRuns(w, r);
  w.endObject();
}

void writeJson(JsonWriter& w, const DamageList& list) {
  const CheckReport& r = list.report;
  w.beginArray();
  for (const Finding& f : r.findings) {
    w.beginObject();
    writeFindingMembers(w, f, r);
    // Field::None is sent as an empty string, where fieldName would answer "link" and seem to name
    // a field.
    w.field("field", f.field == Field::None ? std::string_view() : fieldName(f.field));
    w.key("at");
    // A sentinel marks the lack of a position, so that 0 stays a real position and is sent as a
    // number.
    if (f.position == Finding::kNoPosition)
      w.null();
    else
      w.uinteger(f.position);
    w.endObject();
  }
  w.endArray();
}

bool wantsDamage(const Request& req) { return queryParam(req, "damage") == "1"; }

void handleCheck(OpenDatabase& db, const Request& req, Response& res) {
  CheckOptions options;
  options.fileOnly = queryParam(req, "scope") == "file";
  // The file scope wins: when both parameters are given, no owner runs are asked for.
  options.pageOwners = !options.fileOnly && queryParam(req, "owners") == "runs";
  std::shared_ptr<const PageSource> file;
  {
    std::shared_lock lock(db.mutex);
    // An empty shownPath means that no database is open. A database with a path whose page source
    // is not open gets a different error, "err".
    if (db.shownPath.empty()) return sendJson(res, errObj("no db"));
    if (!db.pages().isOpen()) return sendJson(res, errObj("err"));
    // Sharing ownership keeps the page source alive after the lock is released, even when db.file
    // is replaced while the check runs.
    file = db.file;
  }
  // The walk reads the whole file: it runs without the lock, on the file
  // open now, so that opening another database is not held up by it.
  CheckReport report = checkDatabase(*file, options);
  // CheckReply refers to the local report and does not copy it, so the reply must not be kept
  // beyond this call.
  sendJson(res, CheckReply{report, nullptr, options.fileOnly, options.pageOwners});
}

}  // namespace orvik
