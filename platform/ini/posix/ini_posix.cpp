// Private-profile INI files on systems without the Windows profile functions: the file is read
// whole for every call (the settings are read once at start and written seldom) and rewritten
// through a temporary file.
#include "platform/ini/ini.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "platform/durable/durable.h"
#include "platform/file/file_stream.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Lines without their line ends; crlf tells whether the file's first line ended in CR LF.
struct IniText {
  std::vector<std::string> lines;
  bool crlf = false;
};

enum LoadResult { kLoaded, kMissing, kUnread };

// unread, when given, gets why a file could not be read whole.
LoadResult Load(const std::string& path, IniText* text, std::string* unread) {
  // Through the file streams, which open a plain file only: a pipe in the file's place would hold
  // the program at its start.
  RFILE* in = rfopen(path.c_str(), "rb");
  if (!in) {
    const int error = errno;
    const int what = rfwhat(path.c_str());
    if (what == RFILE_AT_NONE) return kMissing;
    if (unread) *unread = rfwhat_name(what) ? rfwhat_name(what) : rfread_cause(error);
    return kUnread;
  }
  std::string data;
  char chunk[4096];
  for (int64_t got; (got = rfread(chunk, 1, sizeof(chunk), in)) > 0;) data.append(chunk, size_t(got));
  // A read that failed partway leaves part of the file: that is no file read, to take or keep.
  const int error = rfread_error(in);
  rfclose(in);
  if (error) {
    if (unread) *unread = rfread_cause(error);
    return kUnread;
  }
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    bool last = end == std::string::npos;
    if (last) end = data.size();
    std::string line = data.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      if (text->lines.empty()) text->crlf = true;
    }
    text->lines.push_back(std::move(line));
    start = end + 1;
  }
  return kLoaded;
}

// The name of a "[name]" line, or nothing when the line is no section header.
std::optional<std::string> SectionName(const std::string& line) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

// Lines [first, end) of the first section with that name; first is the header's index.
bool FindSection(const IniText& text, const std::string& section, size_t* first, size_t* end) {
  for (size_t i = 0; i < text.lines.size(); ++i) {
    auto name = SectionName(text.lines[i]);
    if (!name || !SameName(*name, Trim(section))) continue;
    size_t j = i + 1;
    while (j < text.lines.size() && !SectionName(text.lines[j])) ++j;
    *first = i;
    *end = j;
    return true;
  }
  return false;
}

// Index of the first "key=..." line of the section, or end when there is none.
size_t FindKey(const IniText& text, size_t first, size_t end, const std::string& key) {
  for (size_t i = first + 1; i < end; ++i) {
    const std::string& line = text.lines[i];
    size_t eq = line.find('=');
    if (eq != std::string::npos && SameName(Trim(line.substr(0, eq)), Trim(key))) return i;
  }
  return end;
}

std::string Unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::optional<std::string> PlatformIniRead(const std::string& path, const std::string& section,
                                           const std::string& key, std::string* unread) {
  IniText text;
  size_t first = 0;
  size_t end = 0;
  if (Load(path, &text, unread) != kLoaded || !FindSection(text, section, &first, &end)) return std::nullopt;
  size_t at = FindKey(text, first, end, key);
  if (at == end) return std::nullopt;
  const std::string& line = text.lines[at];
  return Unquote(Trim(line.substr(line.find('=') + 1)));
}

std::string PlatformIniReadString(const std::string& path, const std::string& section,
                                  const std::string& key, const std::string& fallback, std::string* unread) {
  auto value = PlatformIniRead(path, section, key, unread);
  return value ? *value : fallback;
}

int PlatformIniReadInt(const std::string& path, const std::string& section, const std::string& key,
                       int fallback) {
  auto value = PlatformIniRead(path, section, key);
  if (!value) return fallback;
  const std::string& v = *value;
  size_t i = 0;
  while (i < v.size() && IsBlank(v[i])) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  int64_t magnitude = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (v[i] - '0');
    if (magnitude > static_cast<int64_t>(INT_MAX) + 1) magnitude = static_cast<int64_t>(INT_MAX) + 1;
  }
  int64_t result = negative ? -magnitude : magnitude;
  if (result > INT_MAX) result = INT_MAX;
  return static_cast<int>(result);
}

namespace {

void SetEntry(IniText& text, const std::string& section, const std::string& key, const std::string& value) {
  std::string clean;
  for (char c : value) {
    if (c != '\r' && c != '\n') clean += c;
  }
  const std::string entry = Trim(key) + "=" + clean;
  size_t first = 0;
  size_t end = 0;
  if (!FindSection(text, section, &first, &end)) {
    text.lines.push_back("[" + Trim(section) + "]");
    text.lines.push_back(entry);
    return;
  }
  size_t at = FindKey(text, first, end, key);
  if (at != end) {
    text.lines[at] = entry;
    return;
  }
  // After the section's last line that is not blank, so blank lines between sections stay.
  size_t insert = end;
  while (insert > first + 1 && Trim(text.lines[insert - 1]).empty()) --insert;
  text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(insert), entry);
}

}  // namespace

bool PlatformIniWriteStrings(const std::string& path, const std::string& section,
                             const std::vector<std::pair<std::string, std::string>>& entries, std::string* why) {
  IniText text;
  std::string unread;
  // What could not be read cannot keep its other lines: it is not written over.
  if (Load(path, &text, &unread) == kUnread) {
    if (why) *why = unread;
    return false;
  }
  for (const auto& [key, value] : entries) SetEntry(text, section, key, value);
  const char* eol = text.crlf ? "\r\n" : "\n";
  std::string data;
  for (const std::string& line : text.lines) data += line + eol;
  if (PlatformReplaceFileDurably(path, data.data(), data.size())) return true;
  if (why) *why = rfcause(rfreplace_error(), path.c_str());
  return false;
}

bool PlatformIniWriteString(const std::string& path, const std::string& section,
                            const std::string& key, const std::string& value) {
  return PlatformIniWriteStrings(path, section, {{key, value}});
}
