/*
 * Takes the standard library's generic message for an errno value and lowers a leading ASCII
 * capital.
 */
#include "output/errno_text.h"

#include <system_error>

namespace orvik {

std::string errnoText(int err) {
  std::string text = std::error_code(err, std::generic_category()).message();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
  return text;
}

}  // namespace orvik
