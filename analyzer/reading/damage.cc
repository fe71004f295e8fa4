/*
 * Maps each kind of damage to a fixed English phrase; the returned views point at string literals,
 * so they stay valid for the whole run and need no freeing.
 */
#include "reading/damage.h"

namespace orvik {

std::string_view damageKindName(DamageKind kind) {
  switch (kind) {
    case DamageKind::UnreadablePage:
      return "unreadable page";
    case DamageKind::WrongPageType:
      return "wrong page type";
    case DamageKind::LinkLoop:
      return "link loop";
    case DamageKind::RowPastPageEnd:
      return "row past page end";
    case DamageKind::ZeroRowLength:
      return "zero row length";
    case DamageKind::EntryPastPageEnd:
      return "entry past page end";
    case DamageKind::EntryCountTooLarge:
      return "entry count too large";
    case DamageKind::FieldPastPageEnd:
      return "field past page end";
    case DamageKind::VersionPastPageEnd:
      return "version past page end";
    case DamageKind::RegistryPastPageEnd:
      return "registry past page end";
    case DamageKind::EntryPageNotIndex:
      return "entry page not an index node";
    case DamageKind::RegistriesOverlap:
      return "registries overlap";
    case DamageKind::RowKeyOutOfOrder:
      return "row key out of order";
  }
  // Reached only by a value that matches no enumerator, such as a number cast to the type. Without
  // a default label, compilers that check switches over enums can report a newly added kind.
  return "unknown";
}

}  // namespace orvik
