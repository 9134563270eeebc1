// The session on its documents: an edit across a carriage return alone gives the text a fresh
// open gives, and what one text gave (its findings) is never answered for the next.
#include "lsp_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace relalg {
namespace {

// What the server sends, kept.
struct recorder {
  std::vector<json> sent;
  std::function<void(const std::string&)> send() {
    return [this](const std::string& body) { sent.push_back(json::parse(body)); };
  }
  // The answer to request `id`.
  json answer(int id) const {
    for (const json& j : sent) {
      if (j.contains("id") && j["id"] == id && j.contains("result")) return j["result"];
    }
    return nullptr;
  }
};

json request(int id, const std::string& method, json params) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

json notification(const std::string& method, json params) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

json open_params(const std::string& uri, const std::string& text) {
  return {
      {"textDocument", {{"uri", uri}, {"languageId", "relalg"}, {"version", 1}, {"text", text}}}};
}

TEST(LspServer, AnEditAcrossALoneCarriageReturnAgreesWithAFreshOpen) {
  // The client's lines: 0 the query, 1 the header, 2 "1,2" (after a lone CR), 3 "2,3".
  const std::string before = "project(R, b)\r\nR(a int, b int)\r1,2\n2,3\n";
  const std::string after = "project(R, b)\r\nR(a int, b int, c int)\n1,2\n2,3\n";
  recorder r;
  {
    lsp_server server(r.send());
    server.receive(request(1, "initialize", {{"capabilities", json::object()}}).dump());
    server.receive(
        notification("textDocument/didOpen", open_params("file:///edited.txt", before)).dump());
    // ")\r" becomes ", c int)\n": from the header's last character to the start of the next line.
    server.receive(notification("textDocument/didChange",
                                {{"textDocument", {{"uri", "file:///edited.txt"}, {"version", 2}}},
                                 {"contentChanges",
                                  {{{"range",
                                     {{"start", {{"line", 1}, {"character", 14}}},
                                      {"end", {{"line", 2}, {"character", 0}}}}},
                                    {"text", ", c int)\n"}}}}})
                       .dump());
    server.receive(
        notification("textDocument/didOpen", open_params("file:///fresh.txt", after)).dump());
    int id = 10;
    for (const char* uri : {"file:///edited.txt", "file:///fresh.txt"}) {
      server.receive(
          request(id++, "textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}}).dump());
      server.receive(
          request(id++, "textDocument/foldingRange", {{"textDocument", {{"uri", uri}}}}).dump());
      server.receive(request(id++, "textDocument/completion",
                             {{"textDocument", {{"uri", uri}}},
                              {"position", {{"line", 0}, {"character", 11}}}})
                         .dump());
    }
  }
  for (int id = 10; id < 13; ++id) {
    EXPECT_FALSE(r.answer(id).is_null()) << id;
    EXPECT_EQ(r.answer(id), r.answer(id + 3)) << "request " << id;
  }
  // The edited header is the one the server holds.
  EXPECT_EQ(r.answer(10)[0]["detail"], "R(a int, b int, c int)");
}

TEST(LspServer, WhatATextGaveIsNotKeptForTheNextTextOfTheSameVersion) {
  const std::string tail = "\n\nEnrolled(sid int, cid int)\n1,2\n";
  const auto code_action = [](int id) {
    return request(id, "textDocument/codeAction",
                   {{"textDocument", {{"uri", "file:///f.txt"}}},
                    {"range",
                     {{"start", {{"line", 0}, {"character", 0}}},
                      {"end", {{"line", 0}, {"character", 0}}}}},
                    {"context", {{"diagnostics", json::array()}, {"triggerKind", 2}}}})
        .dump();
  };
  recorder r;
  {
    lsp_server server(r.send());
    server.receive(request(1, "initialize", {{"capabilities", json::object()}}).dump());
    server.receive(notification("textDocument/didOpen",
                                open_params("file:///f.txt", "project(Enroled, sid)" + tail))
                       .dump());
    server.receive(code_action(2));
    // A client that sends the version it had: the text is new all the same.
    server.receive(notification("textDocument/didChange",
                                {{"textDocument", {{"uri", "file:///f.txt"}, {"version", 1}}},
                                 {"contentChanges", {{{"text", "project(Enrolled, cdi)" + tail}}}}})
                       .dump());
    server.receive(code_action(3));
  }
  ASSERT_EQ(r.answer(2).size(), 1u);
  EXPECT_EQ(r.answer(2)[0]["title"], "Replace 'Enroled' with 'Enrolled'");
  ASSERT_EQ(r.answer(3).size(), 1u);
  EXPECT_EQ(r.answer(3)[0]["title"], "Replace 'cdi' with 'cid'");
}

}  // namespace
}  // namespace relalg
