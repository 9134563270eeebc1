// Hints, checked on the mutants of course queries: every single change a student makes (each kind
// of edit the hint search knows), and pairs of them. A hint's fix must agree with the reference
// everywhere a fresh comparison tries and must name the place that was changed.
#include "compare_hint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "syntax.h"

namespace relalg {
namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string without_spaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

std::string with_query(const std::string& file, const std::string& query) {
  return query + file.substr(file.find('\n'));
}

// The databases for `generated`: as many as the hint is checked on, so that a fix the hint
// found is checked again here on at least the same databases.
compare_options options(size_t generated = kHintGenerated) {
  return {false, generated, {}};
}

// ---- Mutants ----

// One change of a query (spaces removed): `with` in place of [at, at + size).
struct mutation {
  size_t at = 0;
  size_t size = 0;
  std::string with;
};

// What a course's mutants draw on besides the query itself.
struct course_words {
  std::vector<std::string> attributes;  // for a comparison operand or a projected attribute
  std::vector<std::string> texts;       // for a text literal
  std::vector<std::string> conditions;  // joined to a comparison by AND
};

std::string text_of(const std::string& q, const piece& p) {
  return q.substr(p.at, p.text.size());
}

bool is_literal(std::string_view operand) {
  return !operand.empty() && (operand[0] == '\'' || operand[0] == '-' ||
                              std::isdigit(static_cast<unsigned char>(operand[0])));
}

void condition_mutations(const std::string& q, const piece& p, const course_words& w,
                         std::vector<mutation>& out) {
  const condition_call d = describe_condition(p.text, p.at);
  const std::string whole = text_of(q, p);
  switch (d.kind) {
    case condition_kind::comparison:
      for (const std::string_view other : {"EQ", "NEQ", "LT", "LTE", "GT", "GTE"}) {
        if (other != d.word.text)
          out.push_back({d.word.at, d.word.text.size(), std::string(other)});
      }
      out.push_back({p.at, p.text.size(), "NOT(" + whole + ")"});
      for (const std::string& c : w.conditions)
        out.push_back({p.at, p.text.size(), "AND(" + whole + "," + c + ")"});
      for (const piece& operand : {d.left, d.right}) {
        const std::string o(operand.text);
        if (!is_literal(o)) {
          for (const std::string& a : w.attributes) {
            if (a != o) out.push_back({operand.at, o.size(), a});
          }
        } else if (o[0] == '\'') {
          for (const std::string& t : w.texts) {
            if (t != o) out.push_back({operand.at, o.size(), t});
          }
        } else {
          const long v = std::stol(o);
          for (const long moved : {v - 1, v + 1})
            out.push_back({operand.at, o.size(), std::to_string(moved)});
        }
      }
      break;
    case condition_kind::both:
    case condition_kind::either:
      out.push_back({d.word.at, d.word.text.size(), d.kind == condition_kind::both ? "OR" : "AND"});
      out.push_back({p.at, p.text.size(), text_of(q, d.left)});
      out.push_back({p.at, p.text.size(), text_of(q, d.right)});
      condition_mutations(q, d.left, w, out);
      condition_mutations(q, d.right, w, out);
      break;
    case condition_kind::negation:
      out.push_back({p.at, p.text.size(), text_of(q, d.left)});
      condition_mutations(q, d.left, w, out);
      break;
    case condition_kind::unknown:
      break;
  }
}

void mutations_of(const std::string& q, const query_node& n, const course_words& w,
                  std::vector<mutation>& out) {
  const call& c = n.what;
  if (c.kind == call_kind::operation && c.op == operator_kind::select) {
    condition_mutations(q, c.right, w, out);
  } else if (c.kind == call_kind::operation && c.op == operator_kind::project) {
    const size_t from = c.names.front().at;
    const size_t size = c.names.back().at + c.names.back().text.size() - from;
    std::vector<std::string> names;
    for (const piece& name : c.names)
      names.emplace_back(name.text);
    const auto joined = [](const std::vector<std::string>& list) {
      std::string out;
      for (const std::string& name : list)
        out += (out.empty() ? "" : ",") + name;
      return out;
    };
    for (size_t i = 0; names.size() > 1 && i < names.size(); ++i) {
      std::vector<std::string> fewer = names;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
      out.push_back({from, size, joined(fewer)});
    }
    for (const std::string& a : w.attributes) {
      if (std::find(names.begin(), names.end(), a) != names.end()) continue;
      out.push_back({from, size, joined(names) + "," + a});
      for (const piece& name : c.names)
        out.push_back({name.at, name.text.size(), a});
    }
  } else if (c.kind == call_kind::operation && c.op == operator_kind::unionn) {
    out.push_back({c.word.at, c.word.text.size(), "minus"});
  } else if (c.kind == call_kind::operation && c.op == operator_kind::minuss) {
    out.push_back({c.word.at, c.word.text.size(), "union"});
    out.push_back({c.text.at, c.text.text.size(),
                   "minus(" + text_of(q, c.right) + "," + text_of(q, c.left) + ")"});
  }
  if (n.left) mutations_of(q, *n.left, w, out);
  if (n.right) mutations_of(q, *n.right, w, out);
}

std::vector<mutation> mutations(const std::string& q, const course_words& w) {
  std::vector<mutation> out;
  mutations_of(q, *parse_query(q), w, out);
  return out;
}

// `q` with the mutations made, and where each one stands in the result, [from, to).
struct mutant {
  std::string query;
  std::vector<std::pair<size_t, size_t>> places;
};
mutant made(const std::string& q, std::vector<mutation> ms) {
  std::sort(ms.begin(), ms.end(), [](const mutation& a, const mutation& b) { return a.at < b.at; });
  mutant m;
  size_t from = 0;
  for (const mutation& x : ms) {
    m.query += q.substr(from, x.at - from);
    m.places.emplace_back(m.query.size(), m.query.size() + std::max<size_t>(x.with.size(), 1));
    m.query += x.with;
    from = x.at + x.size;
  }
  m.query += q.substr(from);
  return m;
}

// True when the piece the hint's where-line names holds (part of) the mutated place.
bool names_place(const query_edit& e, const std::pair<size_t, size_t>& place) {
  return e.place_at < place.second && place.first < e.place_at + std::max<size_t>(e.place_size, 1);
}

const char* const kUniversity = RELALG_EXAMPLES_DIR "/university.txt";
const char* const kLibrary = RELALG_COMPARE_DATA "/library.txt";
const char* const kGrades = RELALG_COMPARE_DATA "/grades.txt";
const char* const kClinic = RELALG_COMPARE_DATA "/clinic.txt";

struct question {
  const char* file;
  std::string query;  // empty: the file's line 1
  course_words words;
};

const course_words kClinicWords = {
    {"pid", "name", "did", "vid", "drug", "dose", "day", "field"}, {"'Cardiology'"}, {"GT(day,4)"}};

std::vector<question> questions() {
  return {
      {kUniversity,
       "",
       {{"sid", "name", "cid", "title", "esid", "ecid"}, {"'Compilers'"}, {"NEQ(sid,2)"}}},
      {kLibrary,
       "",
       {{"name", "title", "city", "year", "mid", "days"}, {"'Leeds'"}, {"LT(year,1950)"}}},
      {kGrades, "", {{"sid", "cid", "grade", "name"}, {}, {"NEQ(cid,30)"}}},
      {kGrades,
       "union(project(select(Takes,GTE(grade,90)),sid),project(select(Students,EQ(year,1)),sid))",
       {{"sid", "cid", "grade", "year"}, {}, {"NEQ(sid,3)"}}},
      {kClinic, "", kClinicWords},
      {kClinic,
       "project(select(product(Visits,rename(Doctors,D(ddid,dname,field))),AND(EQ(did,ddid),"
       "NOT(EQ(field,'Surgery')))),pid)",
       kClinicWords},
      {kClinic,
       "minus(project(Visits,pid),project(select(product(Visits,rename(Doctors,D(ddid,dname,"
       "field))),AND(EQ(did,ddid),NOT(EQ(field,'Surgery')))),pid))",
       kClinicWords},
      {kClinic,
       "project(select(product(Prescriptions,rename(Drugs,G(gdrug,maxdose))),AND(EQ(drug,gdrug),"
       "NOT(NOT(LT(dose,maxdose))))),vid)",
       kClinicWords},
  };
}

// A fresh comparison of the hint's fixed input with the reference, on the data and as many
// generated databases as the hint was checked on.
bool fix_agrees(const query_hint& h, const std::string& reference) {
  const compare_outcome c = compare(h.fixed_input, reference, options());
  return c.same && !c.cannot_compare;
}

TEST(CompareHint, SingleChangeMutantsGetAFixAtTheMutatedPlace) {
  size_t differing = 0;
  size_t fixed = 0;
  size_t equivalent = 0;
  for (const question& k : questions()) {
    const std::string file = read_text(k.file);
    const std::string reference =
        without_spaces(k.query.empty() ? file.substr(0, file.find('\n')) : k.query);
    std::set<std::string> done = {reference};
    for (const mutation& x : mutations(reference, k.words)) {
      const mutant m = made(reference, {x});
      if (!done.insert(m.query).second) continue;
      const std::string input = with_query(file, m.query);
      // Generated databases too: a mutant the data cannot tell apart gets a hint as well.
      const compare_outcome c = compare(input, reference, options());
      if (c.cannot_compare) continue;
      const query_hint h = hint_for(input, reference, options(), c);
      SCOPED_TRACE("mutant: " + m.query + "\nreference: " + reference);
      if (c.same) {
        // An equivalent rewrite gets no hint.
        ++equivalent;
        EXPECT_FALSE(h.searched);
        EXPECT_EQ(format_hint(h), "");
        continue;
      }
      ++differing;
      if (!h.found) {
        std::cout << "no hint for " << m.query << "\n";
        continue;
      }
      ASSERT_FALSE(h.edits.empty());
      EXPECT_TRUE(fix_agrees(h, reference)) << h.fixed_input;
      EXPECT_TRUE(names_place(h.edits.front(), m.places.front()) ||
                  (h.edits.size() > 1 && names_place(h.edits.back(), m.places.front())))
          << format_hint(h);
      ++fixed;
    }
  }
  std::cout << "single-change mutants: " << fixed << " of " << differing << " fixed by the hint, "
            << equivalent << " the same everywhere tried\n";
  EXPECT_GT(differing, 200u);
  EXPECT_GE(fixed * 100, differing * 95);
}

// Two changes at different places: the hint's first change is, in most of them, one of the
// two. Every fix still agrees everywhere tried.
TEST(CompareHint, TwoChangeMutants) {
  size_t differing = 0;
  size_t found = 0;
  size_t first_is_one = 0;
  for (const question& k : questions()) {
    const std::string file = read_text(k.file);
    const std::string reference =
        without_spaces(k.query.empty() ? file.substr(0, file.find('\n')) : k.query);
    const std::vector<mutation> ms = mutations(reference, k.words);
    std::set<std::string> done = {reference};
    // A fixed sample of the pairs, spread over the query: every 29th pair that does not overlap.
    size_t pair = 0;
    for (size_t i = 0; i < ms.size(); ++i) {
      for (size_t j = i + 1; j < ms.size(); ++j) {
        const bool apart = ms[i].at + ms[i].size <= ms[j].at || ms[j].at + ms[j].size <= ms[i].at;
        if (!apart || pair++ % 29 != 0) continue;
        const mutant m = made(reference, {ms[i], ms[j]});
        if (!done.insert(m.query).second) continue;
        const std::string input = with_query(file, m.query);
        const compare_outcome c = compare(input, reference, options(0));
        if (c.cannot_compare || c.same) continue;
        ++differing;
        const query_hint h = hint_for(input, reference, options(0), c);
        if (!h.found) continue;
        ++found;
        SCOPED_TRACE("mutant: " + m.query + "\nreference: " + reference);
        EXPECT_TRUE(fix_agrees(h, reference)) << h.fixed_input;
        if (names_place(h.edits.front(), m.places[0]) || names_place(h.edits.front(), m.places[1]))
          ++first_is_one;
      }
    }
  }
  std::cout << "two-change mutants: " << found << " of " << differing << " get a hint, "
            << first_is_one << " of those with its first change one of the two\n";
  EXPECT_GT(differing, 50u);
  EXPECT_GT(first_is_one * 2, found);
}

// What a student reads, level by level, and the fixed input.
TEST(CompareHint, LevelsAndFixedInput) {
  const std::string file = read_text(kGrades);
  const std::string reference = "select(Takes, GTE(grade, 50))";
  const std::string input = with_query(file, "select(Takes, GT(grade, 50))");
  const compare_outcome c = compare(input, reference, options(0));
  const query_hint h = hint_for(input, reference, options(0), c);
  ASSERT_TRUE(h.found);
  EXPECT_EQ(format_hint(h, hint_level::none), "");
  EXPECT_EQ(format_hint(h, hint_level::where),
            "hint: look at the condition of the selection at 1:15\n");
  EXPECT_EQ(format_hint(h),
            "hint: look at the condition of the selection at 1:15\n"
            "hint: a comparison there should also hold for equal values\n"
            "hint: write GTE(grade, 50) for GT(grade, 50)\n");
  EXPECT_EQ(h.fixed_input, with_query(file, "select(Takes, GTE(grade, 50))"));
}

// The student's own pieces come before the reference's: LTE with the student's literal
// mends the query as well as the reference's literal would.
TEST(CompareHint, TheStudentsOwnPiecesFirst) {
  const std::string file = read_text(kGrades);
  const std::string reference = "select(Takes, LT(grade, 50))";
  const std::string input = with_query(file, "select(Takes, LT(grade, 49))");
  const compare_outcome c = compare(input, reference, options(0));
  const query_hint h = hint_for(input, reference, options(0), c);
  ASSERT_TRUE(h.found);
  EXPECT_EQ(h.fix, "write LTE(grade, 49) for LT(grade, 49)");
  EXPECT_FALSE(h.edits.front().from_reference);
}

// No hint where none is honest or none is asked for.
TEST(CompareHint, NoHint) {
  const std::string grades = read_text(kGrades);
  struct row {
    std::string input;
    std::string reference;
    bool searched;
    std::string said;
  };
  const row rows[] = {
      // the same on every database: no hint at all
      {with_query(grades, "select(Takes, NOT(LT(grade, 50)))"), "select(Takes, GTE(grade, 50))",
       false, ""},
      {with_query(grades, "select(Takes, AND(GT(grade, 50), EQ(cid, 10)))"),
       "select(Takes, AND(EQ(cid, 10), GT(grade, 50)))", false, ""},
      // far from the reference: nothing small mends it
      {with_query(grades, "project(Courses, title)"),
       "project(select(product(Students, rename(Takes, T(tsid, cid, grade))), EQ(sid, tsid)), "
       "name)",
       true, "hint: no small change found\n"},
      // cannot compare: no hint
      {with_query(grades, "project(Teachers, name)"), "project(Students, name)", false, ""},
  };
  for (const row& r : rows) {
    const compare_outcome c = compare(r.input, r.reference, options(0));
    const query_hint h = hint_for(r.input, r.reference, options(0), c);
    EXPECT_EQ(h.searched, r.searched) << r.input;
    EXPECT_FALSE(h.found) << r.input;
    EXPECT_EQ(format_hint(h), r.said) << r.input;
  }
}

}  // namespace
}  // namespace relalg
