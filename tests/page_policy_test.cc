#include "http/page_policy.h"

#include <gtest/gtest.h>

#include "http/sha256.h"
#include "page/page.h"

namespace orvik {
namespace {

std::string hex(const std::array<uint8_t, 32>& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Standard vectors (FIPS 180-4 examples) and lengths around the block and
// padding edges (55 bytes fit one final block, 56 need two).
TEST(Sha256, StandardVectorsAndPaddingEdges) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(sha256(c.input)), c.digest) << "length " << c.input.size();
  }
}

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
  EXPECT_NE(policy.find("script-src 'sha256-vyWxnR5/SfkpBXTjK7tyUvoeEZCT+fK2ayxsse+sBvs=';"),
            std::string::npos)
      << policy;
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  EXPECT_NE(policy.find("default-src 'self'"), std::string::npos);
  EXPECT_NE(pagePolicy("<p>static</p>").find("script-src 'none';"), std::string::npos);
}

TEST(PagePolicy, TheServedPageHasAHashForEachOfItsScripts) {
  auto scripts = inlineScripts(pg);
  ASSERT_FALSE(scripts.empty());
  std::string policy = pagePolicy(pg);
  size_t hashes = 0;
  for (size_t at = policy.find("'sha256-"); at != std::string::npos;
       at = policy.find("'sha256-", at + 1)) {
    hashes++;
  }
  EXPECT_EQ(hashes, scripts.size()) << policy;
}

}  // namespace
}  // namespace orvik
