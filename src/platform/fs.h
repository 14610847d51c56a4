#pragma once
// The file system as the program uses it: whole-file reads and writes, the
// working folder, the user's configuration folder. Failure texts follow the
// platform's form "op path: reason".
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tarnwick::fs {

// The whole file, bytes unchanged.
Result<std::string> readFile(const std::string& path);

// Replaces the file's content with `content`, bytes unchanged. The bytes go to
// a temporary file beside the target that is then renamed over it, so a crash
// or a full disk never leaves a half-written file. A symbolic link is followed
// (the link stays), an existing file keeps its permissions, a new one gets
// rw-r--r--. Where no temporary file can be made beside it (a writable file in
// a read-only folder) the file is rewritten in place instead.
Status writeFile(const std::string& path, std::string_view content);

// Creates `path` and any missing parents with rwxr-xr-x.
Status makeDirs(const std::string& path);

bool isDir(const std::string& path);
bool exists(const std::string& path);

// The process's working folder, or nullopt when it cannot be read.
std::optional<std::string> currentDir();

// `path` made absolute against the working folder and cleaned by the host's
// rules; nullopt when that is not possible.
std::optional<std::string> makeAbsolute(std::string_view path);

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config
// (%APPDATA% on Windows).
Result<std::string> userConfigDir();

// The text of errno `err` as the platform words it.
std::string errnoText(int err);

}  // namespace tarnwick::fs

namespace tarnwick::fs {
// `path` made absolute with every symbolic link resolved as far as the path
// exists (a missing tail is appended cleaned); nullopt when not possible.
std::optional<std::string> realPath(std::string_view path);

// Whether `path` names nothing (neither it nor a folder on its way exists).
bool missing(const std::string& path);
}  // namespace tarnwick::fs
