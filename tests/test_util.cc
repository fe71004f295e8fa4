#include "test_util.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orvik::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orvik-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  std::string p = file(name);
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

httplib::Request makeRequest(const std::string& method, const std::string& target,
                             const std::string& body) {
  httplib::Request req;
  req.method = method;
  req.target = target;
  req.path = httplib::detail::decode_url(target.substr(0, target.find('?')), false);
  req.body = body;
  return req;
}

Reply call(const Handler& h, const httplib::Request& req) {
  httplib::Response res;
  h(req, res);
  return Reply{res.status, res.body, res.get_header_value("Content-Type"),
               res.get_header_value("Location")};
}

Reply get(const Handler& h, const std::string& target) {
  return call(h, makeRequest("GET", target));
}

}  // namespace orvik::test
