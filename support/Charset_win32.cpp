#include "support/Charset.h"

#include <windows.h>

#include <cctype>
#include <climits>
#include <cstdlib>

#include "support/WideText_win32.h"

namespace qvu {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The Windows code page of a character-set name as HTTP and iconv spell it; 0 when there is
// none. Windows knows its character sets by number only.
UINT CodePageOf(const std::string& charset) {
  const std::string up = Upper(charset);
  auto numberAfter = [&up](const char* prefix) -> UINT {
    const size_t n = std::char_traits<char>::length(prefix);
    if (up.compare(0, n, prefix) != 0 || up.size() == n) return 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(up.c_str() + n, &end, 10);
    return *end == '\0' && value < 65536 ? static_cast<UINT>(value) : 0;
  };
  if (UINT cp = numberAfter("CP")) return cp;
  if (UINT cp = numberAfter("WINDOWS-")) return cp;
  if (UINT n = numberAfter("ISO-8859-"); n >= 1 && n <= 16) return 28590 + n;
  if (UINT n = numberAfter("ISO8859-"); n >= 1 && n <= 16) return 28590 + n;
  if (up == "UTF-8" || up == "UTF8") return CP_UTF8;
  if (up == "US-ASCII" || up == "ASCII") return 20127;
  if (up == "EUC-JP" || up == "EUCJP") return 20932;
  if (up == "ISO-2022-JP") return 50220;
  if (up == "KOI8-R") return 20866;
  if (up == "GB2312" || up == "GBK") return 936;
  if (up == "BIG5") return 950;
  if (up == "EUC-KR") return 949;
  return 0;
}

}  // namespace

bool CharsetToUtf8(const std::string& bytes, const std::string& charset, bool replaceInvalid,
                   std::string& out) {
  const UINT codePage = CodePageOf(charset);
  if (codePage == 0 || !IsValidCodePage(codePage)) return false;
  if (bytes.empty()) {
    out.clear();
    return true;
  }
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return false;
  // Without MB_ERR_INVALID_CHARS an invalid sequence becomes the code page's default
  // character (U+FFFD from UTF-8) and the conversion goes on.
  const DWORD flags = replaceInvalid ? 0 : MB_ERR_INVALID_CHARS;
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  if (length <= 0) return false;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), length) != length) return false;
  out = NarrowFrom(wide);
  return true;
}

}  // namespace qvu
