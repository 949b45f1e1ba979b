/*
 * Builds the standard streams once; progress draws only when isatty finds standard error a
 * terminal.
 */
#include <unistd.h>

#include <iostream>

#include "ui/TerminalView.h"

namespace qvu {

const TerminalStreams& StandardTerminal() {
  static const TerminalStreams streams{std::cin, std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
  return streams;
}

}  // namespace qvu
