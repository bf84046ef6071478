// Private-profile INI files: "[section]" lines followed by "key=value" lines, as the game program
// keeps its settings.
//
// Contract each OS port supplies:
// - Paths are UTF-8 and the file is UTF-8 text; lines end in LF or CR LF.
// - Section and key names compare without regard to ASCII case and without the blanks around them.
//   A value is read without the blanks around it and without one pair of matching quotes (" or ')
//   around it. The first of duplicate sections and of duplicate keys counts.
// - A missing file, section or key reads as missing; the read functions then give the default.
// - A write creates the file, the section (at the end of the file) or the key (at the end of its
//   section) when missing and otherwise replaces the first key's value; every other line stays as it
//   was. The new file replaces the old one in one step and is on the disk when the write reports
//   success; after a failure the old file is whole. CR and LF in a value are dropped, so a value can
//   never start a line of its own. What stands at the path and cannot be read whole (a file this
//   process may not read, one whose reads fail partway, a pipe, a folder) is never written over: the
//   write fails. Such a file reads as missing, and a read told where says why.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The value of key in section, or nothing when the file, the section or the key is missing. When
// the file could not be read whole, unread (when given) gets why, in words for the user.
std::optional<std::string> PlatformIniRead(const std::string& path, const std::string& section,
                                           const std::string& key, std::string* unread = nullptr);

std::string PlatformIniReadString(const std::string& path, const std::string& section,
                                  const std::string& key, const std::string& fallback,
                                  std::string* unread = nullptr);

// As the Windows profile functions read integers: the default when the key is missing; otherwise
// the value's leading decimal number (blanks and a sign allowed, saturated to the int range), and 0
// when the value does not begin with one.
int PlatformIniReadInt(const std::string& path, const std::string& section, const std::string& key,
                       int fallback);

// false when the file could not be written; it is then unchanged.
bool PlatformIniWriteString(const std::string& path, const std::string& section,
                            const std::string& key, const std::string& value);

// Several keys of one section in one rewrite of the file, as if written one after the other; why
// (when given) gets the cause of a failure in words for the user. After a write that went through,
// rfreplace_error of the file streams tells whether the file kept its permissions.
bool PlatformIniWriteStrings(const std::string& path, const std::string& section,
                             const std::vector<std::pair<std::string, std::string>>& entries,
                             std::string* why = nullptr);
