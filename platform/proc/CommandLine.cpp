/*
 * Splits a command line into argument strings. The first word, the program name, is read by
 * simpler rules than the rest: quotes there only toggle quoting, and backslashes stay as they are.
 * Each later argument follows the backslash-before-quote rules. An empty line gives no arguments
 * at all.
 */
#include "platform/proc/Process.h"

namespace vorna::proc {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  if (line.empty()) return args;

  // The program name: quotes toggle and are dropped, backslashes are plain.
  size_t i = 0;
  std::string name;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && isBlank(c)) {
      break;
    } else {
      name += c;
    }
  }
  // A line that starts with a blank still yields a program name, an empty one.
  args.push_back(std::move(name));

  // The other arguments, with the backslash-before-quote rules.
  for (;;) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string arg;
    quoted = false;
    while (i < line.size()) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        // For example, three backslashes and then a quote give one backslash and a literal quote.
        // Two backslashes and then a quote give one backslash and toggle quoting.
        bool literalQuote = slashes % 2 == 1;
        arg.append(slashes / 2, '\\');
        if (literalQuote) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';  // "" inside quotes: one quote, still quoted
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
        continue;
      }
      // Backslashes that no quote follows are all kept as they stand.
      arg.append(slashes, '\\');
      if (i >= line.size() || (!quoted && isBlank(line[i]))) break;
      arg += line[i++];
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace vorna::proc
