// Shortcuts of the tests over the API layer, kept out of the server.
#pragma once

#include <span>
#include <string>

#include "api/database.h"
#include "api/display_text.h"

namespace orvik {

// Replaces the state of db with the database at path, as an open does.
inline void openDatabase(OpenDatabase& db, const std::string& path) {
  OpenedFile opened = readOpenedFile(path);
  swapState(db, opened);
}

// The hex preview of a row's stored bytes, as the data-page reply writes it
// (without its quotes).
inline std::string storedBytesPreview(std::span<const uint8_t> stored) {
  JsonWriter w;
  writeStoredBytesPreview(w, stored);
  return w.str().substr(1, w.str().size() - 2);
}

}  // namespace orvik
