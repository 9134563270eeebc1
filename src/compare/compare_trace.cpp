// The provenance bound: one evaluation of the query heard call by call, then a walk down its
// calls from the result's records to the catalogue records they come from.
#include "compare_trace.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "catalogue.h"
#include "diagnostics.h"
#include "query.h"
#include "shape.h"
#include "syntax.h"

namespace relalg {

namespace {

// Keeps, per call, how many attributes its result has, and the result itself for the operand
// of each projection (whose records are searched for the ones a projected record comes from).
class call_recorder : public evaluation_listener {
 public:
  explicit call_recorder(const catalogue& cat) : cat_(cat) {}

  void started(const query_node& n) override {
    if (root_ == nullptr) root_ = &n;
    if (n.what.kind == call_kind::operation && n.what.op == operator_kind::project && n.left)
      wanted_[n.left.get()] = nullptr;
  }
  void finished(const query_node& n, const relation& result, std::string&) override {
    arity_[&n] = result.schema->size();
    const auto w = wanted_.find(&n);
    if (w == wanted_.end()) return;
    // A lookup that finds its relation reads the catalogue in place, which outlives the walk;
    // anything else (a missing relation's empty one too) is copied.
    if (n.what.kind == call_kind::name && cat_.find(n.what.text.text) == &result) {
      w->second = &result;
    } else {
      kept_.push_back(std::make_unique<relation>(result));
      w->second = kept_.back().get();
    }
  }

  const query_node* root() const { return root_; }
  size_t arity(const query_node& n) const {
    const auto a = arity_.find(&n);
    return a == arity_.end() ? 0 : a->second;
  }
  const relation* result(const query_node& n) const {
    const auto w = wanted_.find(&n);
    return w == wanted_.end() ? nullptr : w->second;
  }

 private:
  const catalogue& cat_;
  const query_node* root_ = nullptr;
  std::unordered_map<const query_node*, size_t> arity_;
  std::unordered_map<const query_node*, const relation*> wanted_;
  std::vector<std::unique_ptr<relation>> kept_;
};

using values = std::vector<_type*>;

class tracer {
 public:
  tracer(const catalogue& cat, const call_recorder& calls, std::vector<traced_record>& found)
      : cat_(cat), calls_(calls), found_(found) {}

  void trace(const query_node& n, const std::vector<values>& targets) {
    if (targets.empty()) return;
    switch (n.what.kind) {
      case call_kind::name:
        lookup(n.what.text.text, targets);
        return;
      case call_kind::operation:
        break;
      default:
        return;
    }
    const query_node& left = *n.left;
    const query_node& right = n.right ? *n.right : left;
    switch (n.what.op) {
      case operator_kind::rename:
      case operator_kind::select:
        trace(left, targets);
        return;
      case operator_kind::unionn:
      case operator_kind::minuss:
        trace(left, targets);
        if (n.right) trace(right, targets);
        return;
      case operator_kind::product:
        product(left, right, targets);
        return;
      case operator_kind::project:
        project(n, targets);
        return;
    }
  }

  bool cut() const { return cut_; }

 private:
  void lookup(std::string_view name, const std::vector<values>& targets) {
    const std::ptrdiff_t at = cat_.find_index(name);
    if (at < 0) return;
    const relation& rel = *cat_.relations[static_cast<size_t>(at)];
    std::pmr::vector<_type*> probe;
    for (const values& t : targets) {
      probe.assign(t.begin(), t.end());
      const auto it = rel.recs.find(probe);
      if (it != rel.recs.end()) found_.push_back({static_cast<size_t>(at), &*it});
    }
  }

  // A product's record is a left record followed by a right one.
  void product(const query_node& left, const query_node& right,
               const std::vector<values>& targets) {
    const size_t la = calls_.arity(left);
    std::vector<values> lefts;
    std::vector<values> rights;
    for (const values& t : targets) {
      if (t.size() < la) continue;
      lefts.emplace_back(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(la));
      rights.emplace_back(t.begin() + static_cast<std::ptrdiff_t>(la), t.end());
    }
    trace(left, lefts);
    trace(right, rights);
  }

  // A projected record comes from each operand record whose values at the projected positions
  // (the attribute the projection takes for each listed name) are its values.
  void project(const query_node& n, const std::vector<values>& targets) {
    const relation* source = calls_.result(*n.left);
    if (source == nullptr) return;
    std::vector<size_t> positions;
    const std::vector<attrib*>& schema = *source->schema;
    for (const piece& name : n.what.names) {
      const std::ptrdiff_t at = projected_attribute(
          schema.size(), [&](size_t i) -> std::string_view { return schema[i]->name; }, name.text);
      if (at >= 0) positions.push_back(static_cast<size_t>(at));
    }
    std::vector<values> from;
    std::vector<size_t> taken(targets.size(), 0);
    values cut_down(positions.size());
    for (const record& rec : source->recs) {
      bool fits = true;
      for (size_t p = 0; p < positions.size() && fits; ++p) {
        fits = positions[p] < rec.size();
        if (fits) cut_down[p] = rec[positions[p]];
      }
      if (!fits) continue;
      for (size_t t = 0; t < targets.size(); ++t) {
        if (compare_records(cut_down, targets[t]) != 0) continue;
        if (taken[t] == kMaxPreimages) {
          cut_ = true;
        } else {
          ++taken[t];
          from.emplace_back(rec.begin(), rec.end());
        }
      }
    }
    trace(*n.left, from);
  }

  const catalogue& cat_;
  const call_recorder& calls_;
  std::vector<traced_record>& found_;
  bool cut_ = false;
};

}  // namespace

bool trace_records(const catalogue& cat, std::string_view query,
                   const std::vector<const record*>& targets, std::vector<traced_record>& found) {
  std::string ignored;
  diagnostics quiet(&ignored);
  call_recorder calls(cat);
  evaluation run(cat, query, quiet);
  run.listen(&calls);
  const evaluation::operand result = run.run();
  if (calls.root() == nullptr) return true;
  std::vector<values> wanted;
  for (const record* t : targets)
    wanted.emplace_back(t->begin(), t->end());
  tracer walk(cat, calls, found);
  walk.trace(*calls.root(), wanted);
  return !walk.cut();
}

std::vector<candidate> candidates_of(std::vector<traced_record> found) {
  std::sort(found.begin(), found.end(), [](const traced_record& a, const traced_record& b) {
    if (a.block != b.block) return a.block < b.block;
    return *a.rec < *b.rec;
  });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const traced_record& a, const traced_record& b) {
                            return a.block == b.block && a.rec == b.rec;
                          }),
              found.end());
  std::vector<candidate> out;
  out.reserve(found.size());
  for (const traced_record& t : found)
    out.push_back(candidate_of(t.block, *t.rec));
  return out;
}

}  // namespace relalg
