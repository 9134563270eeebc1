// One session of the language server: the protocol's lifecycle (initialize, shutdown, exit), the
// open documents and their versions, and the answers to each request. Diagnostics are worked
// out on a thread of their own, a short while after the last edit, and a result that a newer
// edit has overtaken is dropped unsent; every other request is answered on the caller's thread,
// in the order the requests come.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "explain.h"
#include "finding.h"
#include "lsp_features.h"

namespace relalg {

// The protocol's error codes.
enum class rpc_error : int {
  parse_error = -32700,
  invalid_request = -32600,
  method_not_found = -32601,
  invalid_params = -32602,
  server_not_initialized = -32002,
  request_failed = -32803,
};

class lsp_server {
 public:
  // `send` writes one whole message (the JSON body) to the client; it is called from the
  // caller's thread and from the diagnostics thread, never from both at once.
  explicit lsp_server(std::function<void(const std::string&)> send);
  ~lsp_server();
  lsp_server(const lsp_server&) = delete;
  lsp_server& operator=(const lsp_server&) = delete;

  // Handles one message body: a request gets its answer (a result or an error), a notification
  // none. Never throws: a malformed body is answered with the protocol's error.
  void receive(std::string_view body);
  // Answers a message that could not be cut out of the stream (`why`) with the protocol's error.
  void receive_unframed(const std::string& why);
  // True once the client has sent "exit"; the exit status the protocol asks for then.
  bool exited() const { return exited_; }
  int exit_status() const { return shut_down_ ? 0 : 1; }

 private:
  struct document {
    std::shared_ptr<const std::string> text;
    int64_t version = 0;
    // The findings of `findings_version`, once worked out.
    std::shared_ptr<const std::vector<finding>> findings;
    int64_t findings_version = -1;
    // The explanation of `explained_version` (hover), kept while the text stays.
    std::shared_ptr<const explanation> explained;
    int64_t explained_version = -1;
  };

  void handle(const json& message);
  void handle_request(const json& id, const std::string& method, const json& params);
  void handle_notification(const std::string& method, const json& params);
  json answer(const std::string& method, const json& params, rpc_error& error,
              std::string& error_text);
  void respond(const json& id, json result);
  void respond_error(const json& id, rpc_error code, const std::string& message);
  void send(const json& message);

  void open(const json& params);
  void change(const json& params);
  void close(const json& params);
  // The document a request names, or nullptr.
  document* find(const json& params);
  // The findings of the document's current text, worked out here when the thread has not yet.
  std::shared_ptr<const std::vector<finding>> findings_of(document& d);
  std::shared_ptr<const explanation> explanation_of(document& d);
  json run_command(const json& arguments, rpc_error& error, std::string& error_text);

  void schedule(const std::string& uri);
  void diagnose_loop();

  std::function<void(const std::string&)> send_;
  std::mutex send_mutex_;
  bool initialized_ = false;
  bool shut_down_ = false;
  bool exited_ = false;
  position_units units_ = position_units::utf16;

  // The documents and the diagnostics queue, shared with the diagnostics thread.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, document, std::less<>> documents_;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> due_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace relalg
