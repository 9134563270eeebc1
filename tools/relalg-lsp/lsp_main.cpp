// The relalg-lsp driver: messages framed by Content-Length headers on standard input and output,
// handed to one session until the client says "exit" or closes the stream.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "check_lines.h"
#include "driver.h"
#include "lsp_server.h"

namespace {

constexpr int kDone = 0;
constexpr int kStreamEnded = 1;
constexpr int kWrongArguments = 2;
constexpr int kOutOfMemory = 3;

const relalg::driver kDriver("relalg-lsp");
// A header block longer than this is no header block: the stream is out of step.
constexpr size_t kMostHeaderBytes = 64 * 1024;
// A body larger than this is refused before any of it is read or held (it is skipped as it
// comes): an input file of some 50 MB fits, with its JSON escapes.
constexpr size_t kMostBodyBytes = size_t{64} << 20;
// How much of a file --claims reads: line 1 and the lines that tell a title or a header.
constexpr size_t kMostClaimBytes = size_t{64} << 10;

constexpr std::string_view kUsage = "usage: relalg-lsp [--stdio] | --claims\n";

constexpr std::string_view kHelp =
    "usage: relalg-lsp [--stdio]\n"
    "       relalg-lsp --claims < FILE\n"
    "       relalg-lsp --help | --version\n"
    "\n"
    "A language server for relalg's input files, spoken over standard input and output:\n"
    "relalg-check's findings as diagnostics, their fixes as code actions, relalg-explain's steps\n"
    "on hover, completion, go to definition, the relations as symbols, and the command\n"
    "relalg.run, which writes the report beside the file. Editors start it; see relalg-lsp(1).\n"
    "\n"
    "--claims reads the start of a file on standard input and exits with 0 when relalg-check\n"
    "reads its line 1 as relalg's (a query, SQL, a title above the query, a name and a\n"
    "header), 1 otherwise: the rule editors use to tell relalg's .txt files.\n";

// One header line without its line end; false at the end of the stream.
bool read_header_line(std::string& line) {
  line.clear();
  for (;;) {
    const int c = std::getchar();
    if (c == EOF) return false;
    if (c == '\n') break;
    if (line.size() < kMostHeaderBytes) line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// The value of a "Content-Length: N" line, or -1 for any other line.
long long content_length(std::string_view line) {
  constexpr std::string_view kName = "content-length:";
  if (line.size() <= kName.size()) return -1;
  for (size_t i = 0; i < kName.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return -1;
  }
  line.remove_prefix(kName.size());
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
    line.remove_prefix(1);
  if (line.empty()) return -1;
  long long n = 0;
  for (const char c : line) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
    if (n > static_cast<long long>(kMostBodyBytes) + 1) return n;
  }
  return n;
}

int serve() {
  relalg::lsp_server server([](const std::string& body) {
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    frame += body;
    // A client gone is heard of on standard input, which then ends.
    (void)kDriver.put(frame, "a message to the client");
  });
  std::string line;
  std::string body;
  while (!server.exited()) {
    long long length = -1;
    bool any_header = false;
    for (;;) {
      if (!read_header_line(line)) return kStreamEnded;
      if (line.empty()) {
        if (any_header) break;
        continue;  // blank lines between messages
      }
      any_header = true;
      const long long n = content_length(line);
      if (n >= 0) length = n;
    }
    if (length < 0) {
      server.receive_unframed("a message without a Content-Length header");
      continue;
    }
    if (length > static_cast<long long>(kMostBodyBytes)) {
      // Refused at once, then skipped as it comes, a buffer at a time.
      server.receive_unframed("a message larger than relalg-lsp takes (" +
                              std::to_string(kMostBodyBytes >> 20) + " MiB)");
      char skipped[1 << 14];
      for (long long left = length; left > 0;) {
        const size_t n = std::fread(
            skipped, 1, static_cast<size_t>(std::min<long long>(left, sizeof skipped)), stdin);
        if (n == 0) return kStreamEnded;
        left -= static_cast<long long>(n);
      }
      continue;
    }
    body.assign(static_cast<size_t>(length), '\0');
    if (std::fread(body.data(), 1, body.size(), stdin) != body.size()) return kStreamEnded;
    server.receive(body);
  }
  return server.exit_status();
}

// --claims: relalg-check's reading of line 1 on the start of standard input.
int claims() {
  std::string text;
  char buffer[1 << 14];
  while (text.size() < kMostClaimBytes) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
    if (n == 0) break;
    text.append(buffer, n);
  }
  if (text.size() > kMostClaimBytes) text.resize(kMostClaimBytes);
  return relalg::reads_as_relalg_input(text) ? 0 : 1;
}

int run(int argc, char** argv) {
  const std::string_view first = argc >= 2 ? argv[1] : "";
  if (argc == 2 && first == "--version") return kDriver.version(kDone, kWrongArguments);
  if (argc == 2 && (first == "--help" || first == "-h"))
    return kDriver.put(kHelp, "the help") ? kDone : kWrongArguments;
  if (argc == 2 && first == "--claims") return claims();
  if (argc == 1 || (argc == 2 && first == "--stdio")) return serve();
  // Known options in the wrong company are a usage error; any other option is named.
  constexpr std::string_view kOptions[] = {"--stdio", "--claims", "--help", "-h", "--version"};
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (relalg::is_option(word) &&
        std::find(std::begin(kOptions), std::end(kOptions), word) == std::end(kOptions)) {
      kDriver.say("unknown option " + std::string(word));
      break;
    }
  }
  std::cerr << kUsage;
  return kWrongArguments;
}

}  // namespace

int main(int argc, char** argv) {
  return relalg::driver_main(kDriver, kOutOfMemory, [&] { return run(argc, argv); });
}
