/*
 * Checks the content security policy built for an HTML page. One function picks out the inline
 * scripts, and the policy lists a SHA-256 hash for each, so the script text must match what a
 * browser hashes, byte for byte. The last test applies both to the page that is served.
 */
#include "http/page_policy.h"

#include <gtest/gtest.h>

#include "page/page.h"

namespace orvik {
namespace {

// A browser turns CR LF and a lone CR into LF before it hashes, so "\r\na()\rb()\n" must come out
// as "\na()\nb()\n". A script ends at the first closing tag, whatever its text holds.
TEST(PagePolicy, InlineScriptsAsTheBrowserHashesThem) {
  struct Case {
    const char* name;
    const char* html;
    std::vector<std::string> scripts;
  } cases[] = {
      {"plain", "<p>x</p><script>a()</script>", {"a()"}},
      {"attributes and letter case", "<SCRIPT type=\"module\">b()</Script >", {"b()"}},
      {"line ends read as LF", "<script>\r\na()\rb()\n</script>", {"\na()\nb()\n"}},
      {"several, in order", "<script>1</script><div></div><script>2</script>", {"1", "2"}},
      {"external script left out", "<script src=\"x.js\"></script><script>3</script>", {"3"}},
      {"tag text inside a script",
       "<script>s='<script>';</script><script>4</script>",
       {"s='<script>';", "4"}},
      {"empty", "<script></script>", {""}},
      {"none", "<p>no scripts</p>", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(inlineScripts(c.html), c.scripts) << c.name;
}

TEST(PagePolicy, AllowsOnlyTheHashesOfThePageScripts) {
  // The hash of "alert(1);\n", base64, computed independently.
  std::string policy = pagePolicy("<html><script>alert(1);\n</script></html>");
  // The semicolon right after the hash shows that the directive allows no other source.
  EXPECT_NE(policy.find("script-src 'sha256-vyWxnR5/SfkpBXTjK7tyUvoeEZCT+fK2ayxsse+sBvs=';"),
            std::string::npos)
      << policy;
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  EXPECT_NE(policy.find("default-src 'self'"), std::string::npos);
  EXPECT_NE(pagePolicy("<p>static</p>").find("script-src 'none';"), std::string::npos);
}

TEST(PagePolicy, TheServedPageHasAHashForEachOfItsScripts) {
  auto scripts = inlineScripts(browserPage);
  // Without this, a page with no scripts found would pass as 0 equal to 0.
  ASSERT_FALSE(scripts.empty());
  std::string policy = pagePolicy(browserPage);
  size_t hashes = 0;
  for (size_t at = policy.find("'sha256-"); at != std::string::npos;
       at = policy.find("'sha256-", at + 1)) {
    hashes++;
  }
  EXPECT_EQ(hashes, scripts.size()) << policy;
}

}  // namespace
}  // namespace orvik
