// Why and where a decoder's walk stopped early. Decoders stop safely at
// damage and go on reporting what they could read; these notes say what
// they met, for an integrity check and the log. Replies do not carry them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvik {

enum class DamageKind : uint8_t {
  UnreadablePage,       // the page could not be read in full (past the end, I/O error)
  WrongPageType,        // a link led to a page of another type
  LinkLoop,             // a link led back to a page already walked
  RowPastPageEnd,       // a row's length prefix or bytes pass the page's end
  ZeroRowLength,        // a row length of 0 inside the stored row count
  EntryPastPageEnd,     // an index entry passes the page's end
  EntryCountTooLarge,   // the stored count is more than the page can hold
  FieldPastPageEnd,     // a schema-registry field name passes the page's end
  VersionPastPageEnd,   // a schema version's positions pass the page's end
  RegistryPastPageEnd,  // the registry's counts or version count lie past the page's end
  EntryPageNotIndex,    // an index descriptor's entry page is unreadable or not an index node
  RegistriesOverlap,    // a table page's registries re-read too much of it: one left unread
  RowKeyOutOfOrder,     // a row's key is not above the key before it along its data chain
};

// The page the walk was on (0 for the header block), the byte offset inside
// it where the damage lies, and what it is.
struct DamageNote {
  uint32_t page = 0;
  uint32_t offset = 0;
  DamageKind kind = DamageKind::UnreadablePage;
  friend bool operator==(const DamageNote&, const DamageNote&) = default;
};

using DamageNotes = std::vector<DamageNote>;

// A short English name of a kind ("row past page end"), for logs.
std::string_view damageKindName(DamageKind kind);

}  // namespace orvik
