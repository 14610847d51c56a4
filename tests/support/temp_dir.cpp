/*
 * Makes a fresh uniquely named folder under the system temp directory with mkdtemp and keeps its
 * resolved absolute path. The destructor first grants the owner full rights on every entry and on
 * the folder itself, then removes the whole tree, ignoring every error through error_code so it
 * never throws. write() creates the needed parent folders and returns the full path of the file it
 * wrote; slurp reads a whole file back, or gives "<missing>".
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarnwick::test {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so it must get the string's own writable
  // buffer.
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  // Resolve links (e.g. /tmp -> /private/tmp) so absolute paths compare as written.
  path_ = std::filesystem::canonical(tmpl).string();
}

TempDir::~TempDir() {
  // Every filesystem call here takes this error_code, so nothing in the destructor throws.
  std::error_code ec;
  // Give back rights a test took away, so everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  // The folder itself is not visited by the iterator, so its rights are restored separately.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& rel, const std::string& content) const {
  std::filesystem::path p = std::filesystem::path(path_) / rel;
  std::filesystem::create_directories(p.parent_path());
  // Binary mode writes the bytes unchanged; a failed write is not reported.
  std::ofstream(p, std::ios::binary) << content;
  return p.string();
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tarnwick::test
