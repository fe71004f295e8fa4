// The browser page, fixed at build time: one self-contained HTML file.
#pragma once

#include <string_view>

namespace orvik {
extern const std::string_view browserPage;
}  // namespace orvik
