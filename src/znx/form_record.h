#pragma once
// The record a filled form carries under the front matter key `meta`: which
// blank form it was made from, who filled it and when.
#include <map>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace tarnwick::znx {

inline constexpr std::string_view kFormRecordSchema = "znx-form-record/v1";

struct FormRef {
  std::string docId;
  std::string version;
  std::string docNo;
  std::string sha256;
  // {"docId", "version", "docNo", "sha256"}
  Json toJson() const;
  // The page's record; members that are not text count as empty.
  static FormRef fromJson(const Json& j);
};

struct FormRecord {
  std::string schema;
  FormRef form;
  std::map<std::string, std::string> context;
  std::string filledBy;
  std::string completedAt;
  // {"schema", "form", "context", "filledBy", "completedAt"}
  Json toJson() const;
};

struct FormRecordFound {
  FormRecord record;
  bool found = false;
};

FormRecordFound FormRecordOf(std::string_view text);
bool IsFormRecord(std::string_view text);
FormRef FormRefOf(std::string_view text);
Result<std::string> SetFormRecord(std::string_view text, FormRecord record);

}  // namespace tarnwick::znx
