// The link check: each level of the tree is walked through the parent
// pointers (never through the neighbour links), and the links are then held
// against the order found. Reading alone never looks at the links.
#include "storage/index.h"

namespace torv::storage {

using cdx::Page;

std::vector<std::string> Index::CheckLinks() {
  ReadLock lock(*this);
  std::vector<std::string> problems;
  const Page& root = PageAt(root_);
  if (!root.root()) problems.push_back("the root page lacks the root bit");
  if (root.left != cdx::kNone || root.right != cdx::kNone) problems.push_back("the root page has neighbours");
  // Walk each level through the tree (never through the links) and compare
  // the links with the order found.
  IndexCursor c;
  c.path.push_back({root_, 0});
  for (;;) {
    std::vector<uint32_t> level;
    IndexCursor it = c;
    for (;;) {
      level.push_back(it.path.back().page);
      // Next page on the same level: climb to the first ancestor with a
      // further entry and come down its left edge to this depth.
      const size_t depth = it.path.size() - 1;
      size_t up = depth;
      while (up-- > 0 && it.path[up].idx + 1 >= PageAt(it.path[up].page).count()) {}
      if (up == size_t(-1)) break;
      ++it.path[up].idx;
      it.path.resize(up + 1);
      while (it.path.size() <= depth) {
        const size_t lv = it.path.size() - 1;
        const Page& ch = ChildOf(PageAt(it.path[lv].page), it.path[lv].idx, LowerBoundAt(it, lv + 1), lv + 1);
        it.path.push_back({ch.offset, 0});
      }
    }
    for (size_t i = 0; i < level.size(); ++i) {
      const Page& p = PageAt(level[i]);
      const uint32_t wantLeft = i > 0 ? level[i - 1] : cdx::kNone;
      const uint32_t wantRight = i + 1 < level.size() ? level[i + 1] : cdx::kNone;
      if (p.left != wantLeft || p.right != wantRight)
        problems.push_back("page " + std::to_string(p.offset) + " has wrong neighbour links");
    }
    const Page& first = PageAt(c.path.back().page);
    if (first.leaf()) break;
    c.path.back().idx = 0;
    c.path.push_back({ChildOf(first, 0, LowerBoundAt(c, c.path.size()), c.path.size()).offset, 0});
  }
  return problems;
}

}  // namespace torv::storage
