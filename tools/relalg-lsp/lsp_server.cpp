// The session: lifecycle, documents, requests, and the diagnostics thread.
#include "lsp_server.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "check_input.h"
#include "driver.h"
#include "explain.h"
#include "platform_files.h"
#include "platform_process.h"

namespace relalg {

namespace {

// How long the text must rest after an edit before its findings are worked out: typing on
// does not start a check per key.
constexpr auto kDebounce = std::chrono::milliseconds(200);

// The limits of an evaluation for hover and inlay hints: a query whose steps take longer or
// more memory is "too large to show", and the server goes on.
constexpr double kExplainSeconds = 10;
constexpr size_t kExplainBytes = size_t{2} << 30;
// The limits of Run, which writes the whole report.
constexpr double kRunSeconds = 60;
constexpr size_t kRunBytes = size_t{4} << 30;

// The largest file Run reads when the editor does not have it open: a name from a message may
// lead anywhere, and the text is held here before the child gets it.
constexpr size_t kMostRunFileBytes = size_t{1} << 30;

// Why Run cannot read the file at `path`, in the drivers' words where they have them.
std::string unread_reason(plain_file what, const std::string& path, int err) {
  // A missing file is worded from ENOENT whatever `err` holds; the default case passes `err`
  // itself. The two limits Run sets on its own, no links and regular files only, have no errno and
  // so get their own words. The result can be empty, which run_command allows for.
  switch (what) {
    case plain_file::missing:
      return file_error_reason(path.c_str(), ENOENT);
    case plain_file::link:
      return "it is a symbolic link, which Run does not follow";
    case plain_file::special:
      return "it is not a regular file";
    case plain_file::too_large:
      return "it is larger than " + std::to_string(kMostRunFileBytes >> 20) + " MiB";
    default:
      return file_error_reason(path.c_str(), err);
  }
}

// What an evaluation past its limits is called in an answer.
std::string past_limits(job_end end, double seconds, size_t bytes) {
  // Callers deal with `done` and `stopped` first, so what is not `timed_out` here is worded as the
  // memory limit. With the limits of a hover the texts end in "10 s" or "2048 MiB of memory" (2 <<
  // 30 bytes, shifted right by 20).
  if (end == job_end::timed_out)
    return "working it out takes more than " + std::to_string(static_cast<int>(seconds)) + " s";
  return "working it out takes more than " + std::to_string(bytes >> 20) + " MiB of memory";
}

// Points into `j`, so the result is good only while `j` lives. A key that is absent, or a `j` that
// is no object, gives nullptr; a key present with the value null gives a pointer to that null.
// handle() relies on the difference: a message with "id": null is refused, not taken for a
// notification.
const json* member(const json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const json& j, const char* key) {
  const json* m = member(j, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// Whole numbers only: 3.0 is a floating-point value to the JSON library and is refused, as is "3".
std::optional<int64_t> integer_member(const json& j, const char* key) {
  const json* m = member(j, key);
  if (m == nullptr || !m->is_number_integer()) return std::nullopt;
  return m->get<int64_t>();
}

// Lines and characters are counted from 0, so a negative number gives nullopt here instead of
// wrapping round to a huge size_t.
std::optional<size_t> count_member(const json& j, const char* key) {
  const std::optional<int64_t> n = integer_member(j, key);
  if (!n || *n < 0) return std::nullopt;
  return static_cast<size_t>(*n);
}

std::optional<std::string> uri_of(const json& params) {
  const json* doc = member(params, "textDocument");
  return doc == nullptr ? std::nullopt : string_member(*doc, "uri");
}

// Both halves must be there and valid: a position with a line but no character is no position, and
// the caller answers with an error or skips the edit.
std::optional<text_position> position_of(const json& j) {
  const std::optional<size_t> line = count_member(j, "line");
  const std::optional<size_t> character = count_member(j, "character");
  if (!line || !character) return std::nullopt;
  return text_position{*line, *character};
}

bool lists_utf8(const json* list) {
  if (list == nullptr || !list->is_array()) return false;
  for (const json& e : *list) {
    if (e.is_string() && e.get<std::string>() == "utf-8") return true;
  }
  return false;
}

}  // namespace

// Both threads may start running their loops before the constructor returns. Members are
// initialised in the order the class declares them, not the order written here, so whatever the
// loops touch has to be declared ahead of the two threads.
lsp_server::lsp_server(std::function<void(const std::string&)> send)
    : send_(std::move(send)),
      worker_([this] { diagnose_loop(); }),
      evaluator_([this] { evaluate_loop(); }) {}

// Stops the evaluation thread first, then the diagnostics thread. Each flag is set under the mutex
// its loop waits with, so a loop cannot test the flag, miss the change and then sleep through the
// notify. Jobs still queued get no answer.
lsp_server::~lsp_server() {
  {
    std::lock_guard lock(jobs_mutex_);
    jobs_stopping_ = true;
    // Ends a child that is running now, so the join below does not wait out its time limit.
    // evaluate_loop() clears this flag under the same mutex when it takes a job, but only after it
    // has seen jobs_stopping_ false, so it cannot wipe out this request and start another job.
    stop_running_ = true;
  }
  jobs_wake_.notify_all();
  evaluator_.join();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // A check already running is finished first: diagnose_loop() looks at stopping_ only between
  // checks.
  worker_.join();
}

// Three threads come through here: the one that reads messages, the evaluation thread and the
// diagnostics thread. send_mutex_ keeps their messages from mixing on the stream. Callers let go
// of mutex_ and jobs_mutex_ first, so a client slow to read does not hold up the documents or the
// queue.
void lsp_server::send(const json& message) {
  // Texts from a file may hold bytes that are not UTF-8; they go out as U+FFFD.
  const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
  std::lock_guard lock(send_mutex_);
  send_(body);
}

void lsp_server::respond(const json& id, json result) {
  send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void lsp_server::respond_error(const json& id, rpc_error code, const std::string& message) {
  send({{"jsonrpc", "2.0"},
        {"id", id},
        {"error", {{"code", static_cast<int>(code)}, {"message", message}}}});
}

void lsp_server::receive(std::string_view body) {
  json message;
  // The one place that catches: the JSON library reports a malformed body by throwing, and the
  // protocol answers it with an error.
  try {
    // Only the parse is inside the try: an exception thrown while the message is handled is not
    // reported as malformed JSON.
    message = json::parse(body);
  } catch (const json::parse_error& e) {
    // The id could not be read from such a body, so the error carries a null id, as JSON-RPC has
    // it.
    respond_error(nullptr, rpc_error::parse_error, std::string("not JSON: ") + e.what());
    return;
  }
  handle(message);
}

void lsp_server::receive_unframed(const std::string& why) {
  respond_error(nullptr, rpc_error::parse_error, why);
}

// Sorts a message by its members: "id" with "method" is a request and gets a response, "method"
// alone is a notification and gets none, and "id" with a result or an error is a response from the
// client.
void lsp_server::handle(const json& message) {
  if (!message.is_object()) {
    respond_error(nullptr, rpc_error::invalid_request, "a message is one JSON object");
    return;
  }
  const json* id = member(message, "id");
  if (id != nullptr && !id->is_number_integer() && !id->is_string()) {
    respond_error(nullptr, rpc_error::invalid_request, "an id is a number or a string");
    return;
  }
  const std::optional<std::string> method = string_member(message, "method");
  if (!method) {
    // A response to a request of ours; the server sends none that waits for one.
    if (id != nullptr && (member(message, "result") || member(message, "error"))) return;
    respond_error(id != nullptr ? *id : json(nullptr), rpc_error::invalid_request,
                  "a message without a method");
    return;
  }
  const json* params = member(message, "params");
  // Absent params are handled as an empty object, so the handlers find members missing instead of
  // having to test for no params at all.
  const json no_params = json::object();
  if (id != nullptr) {
    handle_request(*id, *method, params != nullptr ? *params : no_params);
  } else {
    handle_notification(*method, params != nullptr ? *params : no_params);
  }
}

// The order of the tests is the lifecycle: initialize is looked at before anything else, then
// requests that come before it are refused, then those after shutdown. A second initialize is
// refused as such even when the server is shut down.
void lsp_server::handle_request(const json& id, const std::string& method, const json& params) {
  if (method == "initialize") {
    if (initialized_) {
      respond_error(id, rpc_error::invalid_request, "initialize came twice");
      return;
    }
    initialized_ = true;
    const json* capabilities = member(params, "capabilities");
    const json* general = capabilities != nullptr ? member(*capabilities, "general") : nullptr;
    const json* window = capabilities != nullptr ? member(*capabilities, "window") : nullptr;
    const json* show = window != nullptr ? member(*window, "showDocument") : nullptr;
    const json* support = show != nullptr ? member(*show, "support") : nullptr;
    // Anything but a plain true counts as no support, and show_report() then falls back to a
    // message.
    client_shows_documents_ = support != nullptr && support->is_boolean() && support->get<bool>();
    // "change": 2 is the protocol's incremental sync: the client sends ranges and their new text,
    // which change() applies to the copy held here. The commands and providers listed must match
    // what answer() and answer_job() handle.
    json result = {{"capabilities",
                    {{"textDocumentSync", {{"openClose", true}, {"change", 2}}},
                     {"hoverProvider", true},
                     {"completionProvider", {{"triggerCharacters", {"(", ","}}}},
                     {"signatureHelpProvider", {{"triggerCharacters", {"(", ","}}}},
                     {"inlayHintProvider", true},
                     {"foldingRangeProvider", true},
                     {"definitionProvider", true},
                     {"documentSymbolProvider", true},
                     {"codeActionProvider", {{"codeActionKinds", {"quickfix", "source.fixAll"}}}},
                     {"executeCommandProvider", {{"commands", {"relalg.run"}}}}}},
                   {"serverInfo", {{"name", "relalg-lsp"}, {"version", RELALG_VERSION}}}};
    // Bytes are what relalg-check counts in; a client that takes them needs no conversion.
    if (general != nullptr && lists_utf8(member(*general, "positionEncodings"))) {
      // units_ is read later by both threads without a lock. That works because it is set only
      // here, before any document can be opened or any job queued: both are refused until
      // initialize has come.
      units_ = position_units::utf8;
      result["capabilities"]["positionEncoding"] = "utf-8";
    } else if (capabilities != nullptr && lists_utf8(member(*capabilities, "offsetEncoding"))) {
      // The older form, a protocol extension from before positionEncodings: it is asked for among
      // the capabilities but answered beside them, at the top of the result.
      units_ = position_units::utf8;
      result["offsetEncoding"] = "utf-8";
    }
    respond(id, std::move(result));
    return;
  }
  if (!initialized_) {
    respond_error(id, rpc_error::server_not_initialized, "initialize comes first");
    return;
  }
  if (shut_down_) {
    respond_error(id, rpc_error::invalid_request, "the server is shut down");
    return;
  }
  if (method == "shutdown") {
    shut_down_ = true;
    respond(id, nullptr);
    return;
  }
  // These three may run a child process for seconds, so they go to the evaluation thread, and
  // edits and cancellations are still read meanwhile. Their answers can therefore come after those
  // of later requests; the client matches them by id.
  if (method == "textDocument/hover" || method == "textDocument/inlayHint" ||
      method == "workspace/executeCommand") {
    enqueue(id, method, params);
    return;
  }
  // answer() changes the code only where another fits better. A non-empty error_text is what marks
  // a failure: a null result with no text is a proper answer, such as no definition at that place.
  rpc_error error = rpc_error::invalid_params;
  std::string error_text;
  json result = answer(method, params, error, error_text);
  if (error_text.empty()) {
    respond(id, std::move(result));
  } else {
    respond_error(id, error, error_text);
  }
}

json lsp_server::answer(const std::string& method, const json& params, rpc_error& error,
                        std::string& error_text) {
  // Tested before the document is looked up, so that an unknown method is reported as unknown even
  // when its params name no open document.
  const bool known =
      method == "textDocument/completion" || method == "textDocument/definition" ||
      method == "textDocument/documentSymbol" || method == "textDocument/codeAction" ||
      method == "textDocument/signatureHelp" || method == "textDocument/foldingRange";
  if (!known) {
    error = rpc_error::method_not_found;
    error_text = "no such method: " + method;
    return nullptr;
  }
  const std::optional<std::string> uri = uri_of(params);
  document* d = find(params);
  if (!uri || d == nullptr) {
    error_text = "no open document named by textDocument.uri";
    return nullptr;
  }
  // The shared pointer is copied under the lock and the text read without it: an edit puts a new
  // string in its place and does not change this one.
  std::shared_ptr<const std::string> text;
  {
    std::lock_guard lock(mutex_);
    text = d->text;
  }
  if (method == "textDocument/documentSymbol") return document_symbols(*text, units_);
  if (method == "textDocument/foldingRange") return folding_ranges(*text);
  if (method == "textDocument/codeAction") {
    const json* range = member(params, "range");
    const json* start_json = range != nullptr ? member(*range, "start") : nullptr;
    const json* end_json = range != nullptr ? member(*range, "end") : nullptr;
    const std::optional<text_position> start =
        start_json != nullptr ? position_of(*start_json) : std::nullopt;
    const std::optional<text_position> end =
        end_json != nullptr ? position_of(*end_json) : std::nullopt;
    if (!start || !end) {
      error_text = "a code action needs a range";
      return nullptr;
    }
    // Editors ask for code actions at each move of the cursor (trigger kind 2): "apply every
    // sure fix" checks the file several times over, so it waits for a request made by hand.
    const json* context = member(params, "context");
    const std::optional<int64_t> trigger =
        context != nullptr ? integer_member(*context, "triggerKind") : std::nullopt;
    // The same cache the diagnostics thread fills, so asking again on an unchanged text runs no
    // second check. Edits are applied on this thread, so the findings belong to `text`.
    const std::shared_ptr<const std::vector<finding>> findings = findings_of(*uri);
    if (!findings) return json::array();
    // An empty optional is unequal to 2, so a client that sends no triggerKind is offered "apply
    // every sure fix" too.
    return code_actions(*uri, *text, *findings, start->line, end->line, trigger != 2, units_);
  }
  // What remains of the known methods is asked about one place, so the position is read once for
  // all of them; completion is the one left after the two tests below.
  const json* position_json = member(params, "position");
  const std::optional<text_position> at =
      position_json != nullptr ? position_of(*position_json) : std::nullopt;
  if (!at) {
    error_text = "a position is a line and a character, counted from 0";
    return nullptr;
  }
  if (method == "textDocument/definition") return definition_at(*uri, *text, *at, units_);
  if (method == "textDocument/signatureHelp") return signature_help(*text, *at, units_);
  return completion_items(*text, *at, units_);
}

// Jobs are taken in the order they came and run one at a time, so at most one child for an
// evaluation or a report runs at once.
void lsp_server::enqueue(const json& id, const std::string& method, const json& params) {
  {
    std::lock_guard lock(jobs_mutex_);
    jobs_.push_back(job{id, method, params});
  }
  jobs_wake_.notify_all();
}

// A job still waiting is taken out and answered here. One that is running is only flagged, and
// evaluate_loop() sends its answer. An id that is neither, because it was answered already or
// never queued, is ignored. Either way the request gets one response, not two.
void lsp_server::cancel(const json& params) {
  const json* id = member(params, "id");
  if (id == nullptr) return;
  bool answer = false;
  {
    std::lock_guard lock(jobs_mutex_);
    const auto it =
        std::find_if(jobs_.begin(), jobs_.end(), [&](const job& j) { return j.id == *id; });
    if (it != jobs_.end()) {
      jobs_.erase(it);
      answer = true;
    } else if (running_ && running_id_ == *id) {
      // The evaluation thread answers once its child is stopped.
      stop_running_ = true;
    }
  }
  if (answer) respond_error(*id, rpc_error::request_cancelled, "cancelled");
}

// Holds jobs_mutex_ except while a job is worked out or an answer is sent, so that enqueue() and
// cancel() never wait for an evaluation.
void lsp_server::evaluate_loop() {
  std::unique_lock lock(jobs_mutex_);
  for (;;) {
    jobs_wake_.wait(lock, [this] { return jobs_stopping_ || !jobs_.empty(); });
    if (jobs_stopping_) return;
    const job j = std::move(jobs_.front());
    jobs_.pop_front();
    // Set in the same locked stretch that takes the job off the queue: cancel() finds a job either
    // waiting or running, with no gap between in which its id would be unknown.
    running_ = true;
    running_id_ = j.id;
    stop_running_ = false;
    lock.unlock();
    rpc_error error = rpc_error::invalid_params;
    std::string error_text;
    json result = answer_job(j, error, error_text);
    lock.lock();
    // Read before it is cleared and under the lock: a cancel that arrives after the work is done
    // but before this point still turns the answer into "cancelled", and one that arrives later
    // finds running_ false and does nothing.
    const bool cancelled = stop_running_.load();
    running_ = false;
    stop_running_ = false;
    if (jobs_stopping_) return;
    lock.unlock();
    if (cancelled) {
      respond_error(j.id, rpc_error::request_cancelled, "cancelled");
    } else if (error_text.empty()) {
      respond(j.id, std::move(result));
    } else {
      respond_error(j.id, error, error_text);
    }
    lock.lock();
  }
}

json lsp_server::answer_job(const job& j, rpc_error& error, std::string& error_text) {
  if (j.method == "workspace/executeCommand") {
    const std::optional<std::string> command = string_member(j.params, "command");
    // A missing command is an empty optional, which is unequal to the name, so it is refused here
    // as well.
    if (command != "relalg.run") {
      error_text = "no such command";
      return nullptr;
    }
    const json* arguments = member(j.params, "arguments");
    return run_command(arguments != nullptr ? *arguments : json::array(), error, error_text);
  }
  const std::optional<std::string> uri = uri_of(j.params);
  // Looked up when the job runs, not when it was queued: edits that came while it waited are seen,
  // and a document closed meanwhile leaves `text` null, which is answered as an error.
  std::shared_ptr<const std::string> text;
  {
    std::lock_guard lock(mutex_);
    const auto it = uri ? documents_.find(*uri) : documents_.end();
    if (it != documents_.end()) text = it->second.text;
  }
  if (!text) {
    error_text = "no open document named by textDocument.uri";
    return nullptr;
  }
  if (j.method == "textDocument/inlayHint") {
    const std::shared_ptr<const json> steps = steps_of(*uri);
    // No steps means that the document was closed meanwhile or the child was stopped. After a
    // cancel this empty list is not sent, since evaluate_loop() answers "cancelled" in its place.
    return steps ? inlay_hints(*text, *steps, units_) : json::array();
  }
  const json* position_json = member(j.params, "position");
  const std::optional<text_position> at =
      position_json != nullptr ? position_of(*position_json) : std::nullopt;
  if (!at) {
    error_text = "a position is a line and a character, counted from 0";
    return nullptr;
  }
  // Only relalg's line 1 needs the query evaluated.
  const bool on_query = line_index(*text).place(*at, units_).line == 0;
  // For any other line an empty object stands in for the steps, and a hover over a relation's
  // header answers without running the query.
  const std::shared_ptr<const json> steps =
      on_query ? steps_of(*uri) : std::make_shared<const json>(json::object());
  if (!steps) return nullptr;
  const std::string key = *uri;
  // hover_at() calls back for the record counts of conditions. Each count not yet kept runs a
  // child of its own under the same limits as the steps, so one hover may take several
  // evaluations.
  return hover_at(*text, *steps, *at, units_,
                  [this, &key](const std::string& query) { return count_of(key, query); });
}

void lsp_server::handle_notification(const std::string& method, const json& params) {
  // Taken in any state, even before initialize. It only sets a flag: the driver's loop sees it
  // once this message is handled.
  if (method == "exit") {
    exited_ = true;
    return;
  }
  if (method == "$/cancelRequest") {
    cancel(params);
    return;
  }
  // Before initialize and after shutdown, notifications are dropped, as the protocol says.
  if (!initialized_ || shut_down_) return;
  if (method == "textDocument/didOpen") {
    open(params);
  } else if (method == "textDocument/didChange") {
    change(params);
  } else if (method == "textDocument/didClose") {
    close(params);
  }
}

// The pointer outlives the lock. Entries are erased only by close(), on the same thread that calls
// this, so it stays good until the next message; its fields still have to be read under mutex_, as
// the other threads use them too.
lsp_server::document* lsp_server::find(const json& params) {
  const std::optional<std::string> uri = uri_of(params);
  if (!uri) return nullptr;
  std::lock_guard lock(mutex_);
  const auto it = documents_.find(*uri);
  return it == documents_.end() ? nullptr : &it->second;
}

void lsp_server::open(const json& params) {
  const json* doc = member(params, "textDocument");
  if (doc == nullptr) return;
  const std::optional<std::string> uri = string_member(*doc, "uri");
  std::optional<std::string> text = string_member(*doc, "text");
  if (!uri || !text) return;
  {
    std::lock_guard lock(mutex_);
    document& d = documents_[*uri];
    // Opening a URI that is already open starts afresh, with nothing kept from the earlier text.
    d = document{};
    d.text = std::make_shared<const std::string>(std::move(*text));
    d.version = integer_member(*doc, "version").value_or(0);
    // One counter serves all documents, so a file closed and opened again does not get an old
    // revision back. The client's version gives no such promise, which is why cached() and
    // diagnose_loop() compare revisions.
    d.revision = next_revision_++;
  }
  schedule(*uri);
}

// Works on a copy outside the lock and puts it in place at the end, with all the edits of the
// message under one new revision.
void lsp_server::change(const json& params) {
  const std::optional<std::string> uri = uri_of(params);
  const json* changes = member(params, "contentChanges");
  if (!uri || changes == nullptr || !changes->is_array()) return;
  std::shared_ptr<const std::string> old_text;
  {
    std::lock_guard lock(mutex_);
    const auto it = documents_.find(*uri);
    if (it == documents_.end()) return;
    old_text = it->second.text;
  }
  // A new text, so that a check still reading the old one keeps it whole.
  std::string text = *old_text;
  for (const json& c : *changes) {
    const std::optional<std::string> with = string_member(c, "text");
    if (!with) continue;
    const json* range = member(c, "range");
    if (range == nullptr) {
      // A change without a range is the whole new text; it replaces what earlier changes in the
      // list made, and later ones apply to it.
      text = *with;
      continue;
    }
    const json* start_json = member(*range, "start");
    const json* end_json = member(*range, "end");
    const std::optional<text_position> start =
        start_json != nullptr ? position_of(*start_json) : std::nullopt;
    const std::optional<text_position> end =
        end_json != nullptr ? position_of(*end_json) : std::nullopt;
    if (!start || !end) continue;
    replace_range(text, offset_in(text, *start, units_), offset_in(text, *end, units_), *with);
  }
  const json* doc = member(params, "textDocument");
  {
    std::lock_guard lock(mutex_);
    // Looked up again because the lock was let go in between: an iterator or reference is not
    // carried from one locked stretch to the next.
    const auto it = documents_.find(*uri);
    if (it == documents_.end()) return;
    document& d = it->second;
    d.text = std::make_shared<const std::string>(std::move(text));
    // Without a version from the client the last one is counted up by one, so the diagnostics sent
    // still carry a number that grows.
    d.version =
        doc != nullptr ? integer_member(*doc, "version").value_or(d.version + 1) : d.version + 1;
    d.revision = next_revision_++;
  }
  schedule(*uri);
}

void lsp_server::close(const json& params) {
  const std::optional<std::string> uri = uri_of(params);
  if (!uri) return;
  {
    std::lock_guard lock(mutex_);
    documents_.erase(*uri);
    // Takes back a check that is waiting for its time, so none starts for a document no longer
    // held.
    due_.erase(*uri);
  }
  // Clients keep the last diagnostics published for a URI until others replace them, so an empty
  // list is what clears them.
  send({{"jsonrpc", "2.0"},
        {"method", "textDocument/publishDiagnostics"},
        {"params", {{"uri", *uri}, {"diagnostics", json::array()}}}});
}

// Gives the value kept in `slot` for the document's present revision and `key`, or has `make` work
// it out from the text. The mutex is not held while `make` runs, so edits go on; two threads may
// then make the same value, which costs time but does no harm. T{} comes back when the document is
// not open or `make` returns false, and a false result is not kept.
template <typename T, typename Make>
T lsp_server::cached(const std::string& uri, by_revision<T> document::*slot, const std::string& key,
                     Make make) {
  std::shared_ptr<const std::string> text;
  uint64_t revision = 0;
  {
    std::lock_guard lock(mutex_);
    const auto it = documents_.find(uri);
    if (it == documents_.end()) return T{};
    // Tests the pointer, not the value: an empty count that was kept is still a hit, and a query
    // found too large is not run again on the same text.
    if (const T* known = (it->second.*slot).find(it->second.revision, key)) return *known;
    text = it->second.text;
    revision = it->second.revision;
  }
  T made{};
  if (!make(*text, made)) return T{};
  std::lock_guard lock(mutex_);
  const auto it = documents_.find(uri);
  // A newer text has come meanwhile: what this one gave is answered, not kept.
  if (it != documents_.end() && it->second.revision == revision)
    (it->second.*slot).keep(revision, key, made);
  return made;
}

// Called from the reading thread for code actions and from the diagnostics thread. The check runs
// in this process, without the limits that evaluations have.
std::shared_ptr<const std::vector<finding>> lsp_server::findings_of(const std::string& uri) {
  return cached(uri, &document::findings, {},
                [](const std::string& text, std::shared_ptr<const std::vector<finding>>& out) {
                  out = std::make_shared<const std::vector<finding>>(check_input(text));
                  return true;
                });
}

// For the evaluation thread only: the child watches stop_running_, which belongs to the job being
// run. The child hands its steps back as JSON text.
std::shared_ptr<const json> lsp_server::steps_of(const std::string& uri) {
  return cached(
      uri, &document::explained, {},
      [this](const std::string& text, std::shared_ptr<const json>& out) {
        std::string answer;
        const job_end end = run_limited(
            {.seconds = kExplainSeconds, .memory_bytes = kExplainBytes, .stop = &stop_running_},
            [&text] { return explained_steps(text); }, answer);
        // Stopped means cancelled or shutting down, which says nothing about the query; nothing is
        // kept, and the next hover tries again.
        if (end == job_end::stopped) return false;
        if (end == job_end::done) {
          // With the third argument false the parser returns a discarded value instead of
          // throwing, so an answer that is cut short becomes "no answer".
          json parsed = json::parse(answer, nullptr, false);
          out = std::make_shared<const json>(parsed.is_discarded() ? too_large_steps("no answer")
                                                                   : std::move(parsed));
        } else {
          // Kept like any other answer: a query past its limits costs its 10 seconds once per
          // text, not at each move of the mouse.
          out = std::make_shared<const json>(
              too_large_steps(past_limits(end, kExplainSeconds, kExplainBytes)));
        }
        return true;
      });
}

// The query text is the key, so each condition hovered over has its own count for as long as the
// text stays.
std::optional<size_t> lsp_server::count_of(const std::string& uri, const std::string& query) {
  return cached(
      uri, &document::counts, query,
      [this, &query](const std::string& text, std::optional<size_t>& out) {
        std::string answer;
        const job_end end = run_limited(
            {.seconds = kExplainSeconds, .memory_bytes = kExplainBytes, .stop = &stop_running_},
            [&] {
              const explanation e = explain(with_query(text, query), 0);
              return e.root ? std::to_string(e.root->count) : std::string();
            },
            answer);
        if (end == job_end::stopped) return false;
        // Past the limits, or no answer: too large to show, kept so.
        size_t count = 0;
        if (end == job_end::done && parse_count(answer, count)) out = count;
        return true;
      });
}

// Runs on the evaluation thread: takes the text, has a child write the report beside the input,
// then shows the report if the client does not do so itself. Wrong arguments are invalid_params; a
// file that cannot be read, a limit passed or a report not written is request_failed, as the
// request itself was in order.
json lsp_server::run_command(const json& arguments, rpc_error& error, std::string& error_text) {
  const std::optional<std::string> uri =
      arguments.is_array() && !arguments.empty() && arguments[0].is_string()
          ? std::optional<std::string>(arguments[0].get<std::string>())
          : std::nullopt;
  const std::string path = uri ? path_of_uri(*uri) : std::string();
  if (path.empty()) {
    error_text = "relalg.run takes the file: URI of an input file";
    return nullptr;
  }
  // The text in the editor, saved or not; a file not open is read as relalg reads it.
  std::string text;
  bool have_text = false;
  {
    std::lock_guard lock(mutex_);
    // `uri` has a value here: without one the path is empty and the function has returned above.
    const auto it = documents_.find(*uri);
    if (it != documents_.end()) {
      text = *it->second.text;
      have_text = true;
    }
  }
  if (!have_text) {
    // Read as someone else's file: no link followed, nothing waited on, its size bounded.
    int err = 0;
    const plain_file what = read_plain_file(path.c_str(), kMostRunFileBytes, text, err);
    if (what != plain_file::read) {
      const std::string why = unread_reason(what, path, err);
      error = rpc_error::request_failed;
      error_text = "cannot read " + path + (why.empty() ? "" : ": " + why);
      return nullptr;
    }
  }
  const std::string report = report_path_for(path);
  // The child says whether the report was written ("1" or "0"), then relalg's messages.
  std::string out;
  // Unlike the evaluations for a hover, this child is allowed to write files, and it has 60
  // seconds and 4 GiB, since it makes the whole report and not only the steps.
  const job_end end = run_limited(
      {.seconds = kRunSeconds,
       .memory_bytes = kRunBytes,
       .may_write_files = true,
       .stop = &stop_running_},
      [&] {
        std::string messages;
        const bool written = run_beside(std::move(text), report, messages);
        return (written ? "1" : "0") + messages;
      },
      out);
  // The null is not sent: stop_running_ is still set, so evaluate_loop() answers "cancelled", or
  // nothing at all when the server is stopping.
  if (end == job_end::stopped) return nullptr;
  if (end != job_end::done) {
    error = rpc_error::request_failed;
    error_text = "the report is too large to show: " + past_limits(end, kRunSeconds, kRunBytes);
    return nullptr;
  }
  // An empty answer counts as not written, and is tested first so that out[0] is there to read.
  // "1" followed by a message is success with that message; "1" alone is success with none.
  if (out.empty() || out[0] != '1') {
    error = rpc_error::request_failed;
    error_text = "cannot write the report " + report;
    return nullptr;
  }
  const std::string messages = out.substr(1);
  // A client that shows the report itself (the VS Code extension) says so.
  const json* options = arguments.size() > 1 ? &arguments[1] : nullptr;
  const json* show = options != nullptr ? member(*options, "show") : nullptr;
  // Showing is the default: only an explicit "show": false leaves it to the client, and a missing
  // or non-boolean member does not.
  if (show == nullptr || !show->is_boolean() || show->get<bool>()) show_report(report, messages);
  return {{"report", report}, {"messages", messages}};
}

void lsp_server::show_report(const std::string& report, const std::string& messages) {
  // window/showDocument is a request, so it needs an id; the client's reply is dropped in handle()
  // and nothing waits for it. relalg's messages are not part of it, but they are in the command's
  // own result.
  if (client_shows_documents_) {
    send({{"jsonrpc", "2.0"},
          {"id", "relalg-" + std::to_string(next_request_++)},
          {"method", "window/showDocument"},
          {"params", {{"uri", uri_of_path(report)}, {"takeFocus", false}}}});
    return;
  }
  // 3: information.
  std::string text = "relalg wrote the report to " + report;
  if (!messages.empty()) text += "; relalg wrote:\n" + messages;
  send({{"jsonrpc", "2.0"},
        {"method", "window/showMessage"},
        {"params", {{"type", 3}, {"message", text}}}});
}

// Each edit overwrites the time set by the one before, so the wait starts over: edits at 0, 150
// and 300 ms lead to one check, at about 500 ms. The wake-up lets the thread work out its next
// waiting time anew.
void lsp_server::schedule(const std::string& uri) {
  {
    std::lock_guard lock(mutex_);
    due_[uri] = std::chrono::steady_clock::now() + kDebounce;
  }
  wake_.notify_all();
}

// Takes the document due first, checks it with the lock released and publishes the findings if its
// text is still the same. Every wait goes back to the top of the loop, so an early or needless
// wake-up only means looking at the times again.
void lsp_server::diagnose_loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      wake_.wait(lock);
      continue;
    }
    // The map is ordered or hashed by URI, not by time, so the earliest is searched for.
    auto next = due_.begin();
    for (auto it = due_.begin(); it != due_.end(); ++it) {
      if (it->second < next->second) next = it;
    }
    if (std::chrono::steady_clock::now() < next->second) {
      wake_.wait_until(lock, next->second);
      continue;
    }
    // A copy, because erasing the entry ends the life of the key that `next` refers to.
    const std::string uri = next->first;
    // Removed before the check and not after it: an edit that comes while the check runs enters a
    // new time, which must not be erased with the old one.
    due_.erase(next);
    const auto it = documents_.find(uri);
    if (it == documents_.end()) continue;
    const std::shared_ptr<const std::string> text = it->second.text;
    const int64_t version = it->second.version;
    const uint64_t revision = it->second.revision;
    lock.unlock();
    // findings_of() looks the document up again and may read a newer text than the one held in
    // `text`. The ranges would then not fit, but the revision has changed as well, and the
    // comparison below drops the result.
    const std::shared_ptr<const std::vector<finding>> findings = findings_of(uri);
    json params = findings ? diagnostics_of(uri, *text, *findings, units_) : json();
    params["version"] = version;
    lock.lock();
    // A newer edit has come meanwhile: its own check follows, and this result is dropped.
    const auto now = documents_.find(uri);
    if (!findings || now == documents_.end() || now->second.revision != revision) continue;
    lock.unlock();
    send({{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", params}});
    lock.lock();
  }
}

}  // namespace relalg
