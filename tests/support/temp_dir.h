#pragma once
// A private temporary folder for one test, removed with everything in it.
#include <string>

namespace tarnwick::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  // Writes `content` to path()/rel, creating folders on the way.
  std::string write(const std::string& rel, const std::string& content) const;

 private:
  std::string path_;
};

// The whole file, or "<missing>" when it cannot be read.
std::string slurp(const std::string& path);

}  // namespace tarnwick::test
