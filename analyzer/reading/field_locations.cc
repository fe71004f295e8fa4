/*
 * Notes the type, both page links and the used-byte count of the common page prefix; the ByteView
 * checks each read, so a field that does not fit is left out.
 */
#include "reading/field_locations.h"

#include "layout/byte_order.h"

namespace orvik {

void notePagePrefix(std::span<const uint8_t> page, FieldLocations* locations) {
  if (!locations) return;
  ByteView view(page);
  using namespace page_prefix;
  if (auto type = view.u8(kPageType))
    locations->unsignedField(kPageType, 1, FieldKind::PageType, "page type", *type);
  if (auto next = view.u32le(kNextPage)) locations->link(kNextPage, 4, "next page", *next);
  if (auto prev = view.u32le(kPrevPage)) locations->link(kPrevPage, 4, "previous page", *prev);
  if (auto used = view.u32le(kUsedBytes))
    locations->unsignedField(kUsedBytes, 4, FieldKind::Count, "used bytes", *used);
}

}  // namespace orvik
