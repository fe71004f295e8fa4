// CSV as RFC 4180 writes it: fields separated by commas, records ending in
// CRLF, a field quoted when it holds a comma, a quote, CR or LF (its quotes
// doubled). The text is UTF-8: bytes that are not UTF-8 are written as
// U+FFFD, as the JSON replies write them.
#pragma once

#include <string>
#include <string_view>

namespace orvik {

// Appends field to out, quoted when it must be.
void appendCsvField(std::string& out, std::string_view field);

}  // namespace orvik
