// Which version-script node a symbol belongs to, and whether it is hidden
// there: literal names beat wildcards whatever their node's place, a literal
// local beats a wildcard global, a wildcard global beats a wildcard local,
// "*" counts last, and a name also defined with an explicit version is
// hidden under the script's node.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "ofl/link.h"

namespace {

// Nodes written "NAME: global patterns | local patterns", one per string; a
// pattern ending in '+' has a definition with an explicit version.
class VersionNodes {
 public:
  // Each string needs its colon: the text before it is the node's name, empty for the anonymous
  // node, and the words after it are the patterns. "V1: f* | foo" gives node V1 with f* in globals
  // and foo in locals.
  explicit VersionNodes(const std::vector<std::string>& script) {
    uint32_t number = 0;
    // Points at the link to fill next, so nodes join the list in script order, which the rows
    // about earlier and later nodes depend on.
    version_node** tail = &first_;
    for (const std::string& line : script) {
      version_node& node = nodes_.emplace_back();
      size_t colon = line.find(':');
      node.name = keep(line.substr(0, colon));
      // The anonymous node gets 0 and uses up no number; named nodes count from 1.
      node.number = std::strlen(node.name) == 0 ? 0 : ++number;
      node.match = link_version_pattern_match;
      node.name_index = UINT32_MAX;
      // Patterns go to globals until a "|" moves this to the head of locals. After each pattern it
      // moves to that pattern's next link, which keeps the written order.
      version_pattern** side = &node.globals;
      std::istringstream words(line.substr(colon + 1));
      for (std::string w; words >> w;) {
        if (w == "|") {
          side = &node.locals;
          continue;
        }
        version_pattern& p = patterns_.emplace_back();
        p.flags = 0;
        // The '+' must come off before the wildcard test and before the text is stored: "f*+"
        // becomes the wildcard "f*" with the definition flag set.
        if (w.back() == '+') {
          w.pop_back();
          p.flags |= version_has_definition;
        }
        if (w.find_first_of("*?[") == std::string::npos)
          p.flags |= version_literal;
        p.text = keep(w);
        *side = &p;
        side = &p.next;
      }
      *tail = &node;
      tail = &node.next;
    }
  }
  version_node* first() { return first_; }
  // Returns the first pattern in script order with exactly this text, or null; wildcards are
  // compared as plain characters.
  version_pattern* pattern(const char* text) {
    for (version_pattern& p : patterns_)
      if (std::strcmp(p.text, text) == 0)
        return &p;
    return nullptr;
  }

 private:
  const char* keep(const std::string& text) { return texts_.emplace_back(text).c_str(); }
  // Nodes and patterns link to each other by address and hold pointers into the texts. A deque
  // leaves its elements in place as it grows at the end, where a vector could move them and leave
  // those pointers dangling.
  std::deque<version_node> nodes_;
  std::deque<version_pattern> patterns_;
  std::deque<std::string> texts_;
  version_node* first_ = nullptr;
};

TEST(VersionNodes, PrecedenceOfMatches) {
  struct row {
    const char* what;
    std::vector<std::string> script;
    const char* symbol;
    const char* node;  // none: no node names it
    bool hidden;
  };
  const row rows[] = {
      {"literal global after a wildcard global", {"V1: f*", "V2: foo"}, "foo", "V2", false},
      {"literal global before a wildcard global", {"V1: foo", "V2: f*"}, "foo", "V1", false},
      {"a later wildcard global over an earlier one", {"V1: f*", "V2: fo?"}, "foo", "V2", false},
      {"literal local over a wildcard global", {"V1: f*", "V2: | foo"}, "foo", "V2", true},
      {"literal global ends the search before a local", {"V1: foo", "V2: | foo"}, "foo", "V1", false},
      {"global and local of one node: global first", {"V1: foo | foo"}, "foo", "V1", false},
      {"wildcard global over a wildcard local", {"V1: | f*", "V2: f[aeiou]o"}, "foo", "V2", false},
      {"wildcard local over a global star", {"V1: *", "V2: | f*"}, "foo", "V2", true},
      {"global star over a local star", {"V1: | *", "V2: *"}, "foo", "V2", false},
      {"anonymous node: named global", {": foo | *"}, "foo", "", false},
      {"anonymous node: the rest is local", {": foo | *"}, "bar", "", true},
      {"local star alone", {"V1: bar", "V2: | *"}, "foo", "V2", true},
      {"also defined with an explicit version", {"V1: foo+", "V2: f*"}, "foo", "V1", true},
      {"explicit version on another node's pattern", {"V1: f*+", "V2: fo*"}, "foo", "V2", false},
      {"no node names it", {"V1: bar | b*"}, "foo", nullptr, false},
  };
  for (const row& r : rows) {
    // Built anew for each row, since a search marks the patterns it matches.
    VersionNodes nodes(r.script);
    bool hide = false;
    version_node* node = link_find_version_node(nodes.first(), r.symbol, &hide);
    // The hidden column is not checked when no node is expected.
    if (r.node == nullptr) {
      EXPECT_EQ(node, nullptr) << r.what;
      continue;
    }
    ASSERT_NE(node, nullptr) << r.what;
    EXPECT_STREQ(node->name, r.node) << r.what;
    EXPECT_EQ(hide, r.hidden) << r.what;
  }
}

TEST(VersionNodes, MatchedPatternsAreMarked) {
  // f* matches foo first and is marked, yet the search goes on to the literal foo in V2, so both
  // end up marked.
  VersionNodes nodes({"V1: f* bar", "V2: foo | *"});
  bool hide = false;
  ASSERT_NE(link_find_version_node(nodes.first(), "foo", &hide), nullptr);
  EXPECT_TRUE(nodes.pattern("f*")->flags & version_matched);
  EXPECT_TRUE(nodes.pattern("foo")->flags & version_matched);
  EXPECT_FALSE(nodes.pattern("bar")->flags & version_matched);
  EXPECT_FALSE(nodes.pattern("*")->flags & version_matched) << "the search ended at the literal";
}

}  // namespace
