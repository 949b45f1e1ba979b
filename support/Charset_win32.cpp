#include "support/Charset.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "support/WideText_win32.h"

namespace qvu {
namespace {

const wchar_t kReplacement = 0xFFFD;

// The two UTF-16 orders are no code pages to MultiByteToWideChar: they are read here.
constexpr UINT kUtf16Le = 1200;
constexpr UINT kUtf16Be = 1201;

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
  if (up == "UTF-16LE") return kUtf16Le;
  // Without a byte order mark, as iconv takes it.
  if (up == "UTF-16BE" || up == "UTF-16") return kUtf16Be;
  if (up == "SHIFT_JIS" || up == "SHIFT-JIS" || up == "SJIS" || up == "MS932" || up == "WINDOWS-31J") return 932;
  if (up == "US-ASCII" || up == "ASCII") return 20127;
  if (up == "LATIN1" || up == "ISO_8859-1") return 28591;
  if (up == "EUC-JP" || up == "EUCJP") return 20932;
  if (up == "ISO-2022-JP") return 50220;
  if (up == "KOI8-R") return 20866;
  if (up == "GB2312" || up == "GBK") return 936;
  if (up == "BIG5") return 950;
  if (up == "EUC-KR") return 949;
  return 0;
}

// Code pages that take no flags: their invalid sequences cannot be told apart.
bool TakesNoFlags(UINT codePage) {
  return codePage == 42 || (codePage >= 50220 && codePage <= 50229) || codePage == 52936 ||
         codePage == 54936 || (codePage >= 57002 && codePage <= 57011) || codePage == 65000;
}

bool AppendStrict(const char* bytes, size_t size, UINT codePage, std::wstring& out) {
  if (size == 0) return true;
  const int n = static_cast<int>(size);
  const DWORD flags = TakesNoFlags(codePage) ? 0 : MB_ERR_INVALID_CHARS;
  const int length = MultiByteToWideChar(codePage, flags, bytes, n, nullptr, 0);
  if (length <= 0) return false;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(length));
  return MultiByteToWideChar(codePage, flags, bytes, n, out.data() + at, length) == length;
}

// The length of the character that starts at bytes[i] by its first byte alone; 0 for a code
// page whose characters cannot be told apart that way (stateful, or of more than two bytes
// other than UTF-8).
size_t CharLength(UINT codePage, const CPINFO& info, unsigned char first) {
  if (codePage == CP_UTF8) {
    if (first >= 0xC2 && first <= 0xDF) return 2;
    if (first >= 0xE0 && first <= 0xEF) return 3;
    if (first >= 0xF0 && first <= 0xF4) return 4;
    return 1;
  }
  if (info.MaxCharSize == 1) return 1;
  if (info.MaxCharSize == 2) return IsDBCSLeadByteEx(codePage, first) ? 2 : 1;
  return 0;
}

// Invalid or cut-off sequences become U+FFFD and the text goes on after the sequence's
// first byte, as iconv does it on Linux. The text is taken in runs of whole characters;
// only a run that fails is taken one character at a time.
bool AppendReplacing(const std::string& bytes, UINT codePage, std::wstring& out) {
  CPINFO info{};
  if (TakesNoFlags(codePage) || !GetCPInfo(codePage, &info) ||
      CharLength(codePage, info, 0x80) == 0) {
    // The system's own replacement (the code page's default character) is all there is.
    const int n = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), n, nullptr, 0);
    if (length <= 0) return false;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(length));
    return MultiByteToWideChar(codePage, 0, bytes.data(), n, out.data() + at, length) == length;
  }
  constexpr size_t kRun = 64 * 1024;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  size_t i = 0;
  while (i < size) {
    size_t end = i;
    while (end < size && end - i < kRun) end += CharLength(codePage, info, s[end]);
    if (end > size) end = size;  // a cut-off last character fails its run
    if (AppendStrict(bytes.data() + i, end - i, codePage, out)) {
      i = end;
      continue;
    }
    while (i < end) {
      const size_t length = std::min(CharLength(codePage, info, s[i]), size - i);
      if (AppendStrict(bytes.data() + i, length, codePage, out)) {
        i += length;
      } else {
        out += kReplacement;
        ++i;
      }
    }
  }
  return true;
}

// UTF-16 of either order. A lone surrogate or a last odd byte is invalid; replaced, the text
// goes on after that code unit.
bool Utf16ToWide(const std::string& bytes, bool bigEndian, bool replaceInvalid, std::wstring& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t k) -> wchar_t {
    const unsigned a = s[2 * k], b = s[2 * k + 1];
    return static_cast<wchar_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  for (size_t k = 0; k < units; ++k) {
    const wchar_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      out += u;
      out += unit(++k);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      if (!replaceInvalid) return false;
      out += kReplacement;
    } else {
      out += u;
    }
  }
  if (bytes.size() % 2 != 0) {
    if (!replaceInvalid) return false;
    out += kReplacement;
  }
  return true;
}

}  // namespace

bool CharsetToUtf8(const std::string& bytes, const std::string& charset, bool replaceInvalid,
                   std::string& out) {
  const UINT codePage = CodePageOf(charset);
  if (codePage == 0) return false;
  const bool utf16 = codePage == kUtf16Le || codePage == kUtf16Be;
  if (!utf16 && !IsValidCodePage(codePage)) return false;
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return false;
  std::wstring wide;
  bool ok;
  if (utf16) {
    ok = Utf16ToWide(bytes, codePage == kUtf16Be, replaceInvalid, wide);
  } else {
    ok = AppendStrict(bytes.data(), bytes.size(), codePage, wide);
    if (!ok && replaceInvalid) {
      wide.clear();  // whatever the failed attempt left
      ok = AppendReplacing(bytes, codePage, wide);
    }
  }
  if (!ok) return false;
  out = NarrowFrom(wide);
  return true;
}

}  // namespace qvu
