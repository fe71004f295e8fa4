// The Content-Security-Policy of the browser page: its own inline scripts
// run, named by their SHA-256 hashes, and no other script can.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvik {

// The text of every inline <script> element of an HTML page, in page
// order, as the browser hashes it: line ends (CR LF, CR) read as LF.
// Elements with a src attribute are left out.
std::vector<std::string> inlineScripts(std::string_view html);

// The policy for html: scripts only by the hashes of its inline scripts,
// everything else from the service itself (inline styles included), no
// plugins, no framing, no <base>.
std::string pagePolicy(std::string_view html);

}  // namespace orvik
