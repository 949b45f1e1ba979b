#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

#include "support/WideText_win32.h"
#include "ui/TerminalView.h"

namespace qvu {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// The length of the text's longest prefix that ends with a whole UTF-8 sequence: the rest is
// kept for the next write, so that a character cut between two writes is not shown as two
// broken ones.
size_t WholeSequences(const std::string& text) {
  size_t i = text.size();
  // At most three bytes of an unfinished sequence stand at the end.
  for (size_t back = 0; back < 3 && i > 0; ++back) {
    const auto c = static_cast<unsigned char>(text[i - 1]);
    if ((c & 0xC0) != 0x80) {  // the lead byte (or a single byte)
      const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return back + 1 >= need ? text.size() : i - 1;
    }
    --i;
  }
  return text.size();  // no lead byte near the end: nothing to wait for
}

// Writes UTF-8 to a console as UTF-16 (WriteConsoleW): the console's code page, 932 on the
// shops' machines, is left as it is, for this program and for the one that started it.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_.push_back(traits_type::to_char_type(c));
    if (pending_.size() >= kChunk) Emit();
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    pending_.append(data, static_cast<size_t>(size));
    if (pending_.size() >= kChunk) Emit();
    return size;
  }
  int sync() override {
    Emit();
    return 0;
  }

 private:
  static constexpr size_t kChunk = 4096;

  void Emit() {
    const size_t whole = WholeSequences(pending_);
    if (whole == 0) return;
    try {
      const std::wstring wide = WideFrom(pending_.substr(0, whole));
      const wchar_t* p = wide.data();
      size_t left = wide.size();
      while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(left < 8192 ? left : 8192);
        if (!WriteConsoleW(console_, p, chunk, &written, nullptr) || written == 0) break;
        p += written;
        left -= written;
      }
    } catch (...) {
    }
    pending_.erase(0, whole);
  }

  HANDLE console_;
  std::string pending_;
};

// A console stream where the handle is a console; otherwise the C library's stream, switched
// to binary so that a pipe or a file gets exactly the bytes written, "\n" line ends as on Linux.
std::ostream& StreamFor(DWORD which, std::ostream& standard, FILE* file) {
  HANDLE handle = GetStdHandle(which);
  if (IsConsole(handle)) {
    // Made once and kept for the rest of the process, as the standard streams are.
    return *new std::ostream(new ConsoleBuffer(handle));
  }
  standard.flush();
  _setmode(_fileno(file), _O_BINARY);
  return standard;
}

}  // namespace

const TerminalStreams& StandardTerminal() {
  static const TerminalStreams streams{std::cin, StreamFor(STD_OUTPUT_HANDLE, std::cout, stdout),
                                       StreamFor(STD_ERROR_HANDLE, std::cerr, stderr),
                                       IsConsole(GetStdHandle(STD_ERROR_HANDLE))};
  return streams;
}

}  // namespace qvu
