// The browser page, fixed at build time.
#pragma once

#include <string_view>

namespace orvik {
extern const std::string_view pg;
}  // namespace orvik
