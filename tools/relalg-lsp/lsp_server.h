// One session of the language server: the protocol's lifecycle (initialize, shutdown, exit), the
// open documents and their versions, and the answers to each request. Diagnostics are worked
// out on a thread of their own, a short while after the last edit, and a result that a newer
// edit has overtaken is dropped unsent. What evaluates the query (hover, inlay hints, Run) is
// queued for a second thread, which evaluates in a child process under limits of time and
// memory; such a request can be cancelled ($/cancelRequest), queued or running. Every other
// request is answered on the caller's thread at once, never behind an evaluation.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
  request_cancelled = -32800,
  request_failed = -32803,
};

// What was worked out from one revision of a document's text, by key ("" where there is one
// value), kept until the text changes: asked of another revision, it knows nothing.
template <typename T>
class by_revision {
 public:
  const T* find(uint64_t revision, std::string_view key = {}) const {
    if (revision != revision_) return nullptr;
    const auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
  }
  // Keeps `value` for `revision`, forgetting what any other revision had.
  void keep(uint64_t revision, std::string key, T value) {
    if (revision != revision_) {
      values_.clear();
      revision_ = revision;
    }
    values_.insert_or_assign(std::move(key), std::move(value));
  }

 private:
  uint64_t revision_ = 0;  // revisions count from 1
  std::map<std::string, T, std::less<>> values_;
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
    int64_t version = 0;  // the client's
    // The server's own count of the texts, which a client's repeated version cannot fool.
    uint64_t revision = 0;
    // What the text gives, kept while it stays: the findings, the steps (explained_steps,
    // parsed) and the record counts of the queries that hovers in its conditions asked about.
    by_revision<std::shared_ptr<const std::vector<finding>>> findings;
    by_revision<std::shared_ptr<const json>> explained;
    by_revision<std::optional<size_t>> counts;
  };

  // A request that evaluates, waiting for the evaluation thread or running there.
  struct job {
    json id;
    std::string method;
    json params;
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
  // What `slot` of document `uri` keeps under `key` for its current text; else `make(text, out)`
  // works it out without holding the lock, and it is kept while the text stays. T{} when the
  // document is not open or `make` says (false) that it was cut short.
  template <typename T, typename Make>
  T cached(const std::string& uri, by_revision<T> document::*slot, const std::string& key,
           Make make);
  // The findings of the document's current text, worked out here when the thread has not yet.
  std::shared_ptr<const std::vector<finding>> findings_of(const std::string& uri);
  // The steps of the document's current text, worked out in a child process under limits:
  // too_large_steps() past them. Nullptr when `stop` cut the work short.
  std::shared_ptr<const json> steps_of(const std::string& uri);
  // The record count of `query` over the document's relations (see record_counter).
  std::optional<size_t> count_of(const std::string& uri, const std::string& query);
  json run_command(const json& arguments, rpc_error& error, std::string& error_text);
  // Says where Run's report is: window/showDocument where the client shows documents,
  // window/showMessage elsewhere.
  void show_report(const std::string& report, const std::string& messages);
  // An evaluating request: answered by the evaluation thread, in the order they come.
  void enqueue(const json& id, const std::string& method, const json& params);
  void cancel(const json& params);
  void evaluate_loop();
  json answer_job(const job& j, rpc_error& error, std::string& error_text);

  void schedule(const std::string& uri);
  void diagnose_loop();

  std::function<void(const std::string&)> send_;
  std::mutex send_mutex_;
  bool initialized_ = false;
  bool shut_down_ = false;
  bool exited_ = false;
  position_units units_ = position_units::utf16;
  bool client_shows_documents_ = false;
  uint64_t next_revision_ = 1;
  int64_t next_request_ = 1;  // the ids of the server's own requests

  // The documents and the diagnostics queue, shared with the diagnostics thread.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, document, std::less<>> documents_;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> due_;
  bool stopping_ = false;
  std::thread worker_;

  // The evaluating requests: the queue, the one running and its stop flag.
  std::mutex jobs_mutex_;
  std::condition_variable jobs_wake_;
  std::deque<job> jobs_;
  json running_id_;
  bool running_ = false;
  std::atomic<bool> stop_running_{false};
  bool jobs_stopping_ = false;
  std::thread evaluator_;
};

}  // namespace relalg
