// A UTF-8 path as the standard library's path and back, for portable code that opens files itself:
// on Windows a narrow path would be taken in the ANSI code page.
#pragma once

#include <filesystem>
#include <string>

namespace qvu {

inline std::filesystem::path Utf8Path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// The other way: the path's UTF-8 text, where string() would give the ANSI code page.
inline std::string Utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace qvu
