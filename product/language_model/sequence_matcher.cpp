/*
 * Compares two sequences by their longest common runs, for words as edit steps and for characters
 * as a similarity ratio. Both entry points first renumber their symbols with densify, then
 * matchingBlocks splits the sequences around the longest run that LongestMatchFinder reports,
 * again and again, until nothing common is left. The result is a list of ascending blocks closed
 * by an empty one at the ends of both sequences, which sequenceOpcodes needs to reach the tail.
 */
#include "product/language_model/sequence_matcher.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <tuple>

namespace quorbel {

namespace {

// The symbols of both sequences renumbered 0..n-1, so that the positions of each symbol in `b`
// can be held in a plain vector.
struct DenseSequences {
    std::vector<int> a;
    std::vector<int> b;
};

// Numbers are given in order of first appearance and shared by both sequences: cat dog and dog
// bird become 0 1 and 1 2. Equal keys get equal numbers, so later steps compare plain integers.
template <class Symbol, class Key>
DenseSequences densify(const std::vector<Symbol>& a, const std::vector<Symbol>& b, Key key) {
    DenseSequences dense;
    QHash<decltype(key(a.front())), int> ids;
    ids.reserve(static_cast<qsizetype>(a.size() + b.size()));
    const auto idOf = [&](const Symbol& symbol) {
        auto entry = ids.constFind(key(symbol));
        if (entry == ids.constEnd()) {
            entry = ids.insert(key(symbol), static_cast<int>(ids.size()));
        }
        return *entry;
    };
    dense.a.reserve(a.size());
    for (const Symbol& symbol : a) {
        dense.a.push_back(idOf(symbol));
    }
    dense.b.reserve(b.size());
    for (const Symbol& symbol : b) {
        dense.b.push_back(idOf(symbol));
    }
    return dense;
}

// Finds runs row by row and keeps only two rows of run lengths. Both rows must be all zero between
// calls of find. `a_` is a reference, so the vector passed as `a` has to outlive the finder.
class LongestMatchFinder {
public:
    LongestMatchFinder(const std::vector<int>& a, const std::vector<int>& b) : a_(a) {
        int alphabet = 0;
        for (const int symbol : a) {
            alphabet = std::max(alphabet, symbol + 1);
        }
        for (const int symbol : b) {
            alphabet = std::max(alphabet, symbol + 1);
        }
        positionsInB_.resize(static_cast<std::size_t>(alphabet));
        for (int j = 0; j < static_cast<int>(b.size()); ++j) {
            positionsInB_[static_cast<std::size_t>(b[static_cast<std::size_t>(j)])].push_back(j);
        }
        // Run lengths are kept at index j + 1 for the run ending at b[j], so index 0 reads as 0.
        previousRow_.assign(b.size() + 1, 0);
        currentRow_.assign(b.size() + 1, 0);
    }

    // The longest common run within a[alo .. ahi) and b[blo .. bhi): rows of `a` in order,
    // positions in `b` in order, a run replacing the best only when it is strictly longer, so the
    // first longest run wins.
    MatchingBlock find(int alo, int ahi, int blo, int bhi) {
        MatchingBlock best{alo, blo, 0};
        for (int i = alo; i < ahi; ++i) {
            touchedCurrent_.clear();
            const std::vector<int>& positions = positionsInB_[static_cast<std::size_t>(a_[static_cast<std::size_t>(i)])];
            // Positions are ascending: start at the first one inside the range.
            for (auto at = std::lower_bound(positions.begin(), positions.end(), blo);
                 at != positions.end() && *at < bhi; ++at) {
                const int j = *at;
                // Extends the run that ended one step earlier in both sequences. With a = 0 1 and
                // b = 2 0 1, row 0 finds k = 1 at j = 1; row 1 reads that 1 at j = 2, gets k = 2
                // and sets the best block to a 0, b 1, size 2. Positions below `blo` are never
                // written, so no run reaches back over the range's start.
                const int k = previousRow_[static_cast<std::size_t>(j)] + 1;
                currentRow_[static_cast<std::size_t>(j) + 1] = k;
                touchedCurrent_.push_back(j + 1);
                if (k > best.size) {
                    best = MatchingBlock{i - k + 1, j - k + 1, k};
                }
            }
            // Clears only the entries that were written, which costs as much as there were matches
            // and not the length of `b`. It must come before the swap, so that the next row writes
            // into zeros.
            for (const int index : touchedPrevious_) {
                previousRow_[static_cast<std::size_t>(index)] = 0;
            }
            std::swap(previousRow_, currentRow_);
            std::swap(touchedPrevious_, touchedCurrent_);
        }
        // The last row is still filled after the loop; left as it is, its lengths would leak into
        // the next call.
        for (const int index : touchedPrevious_) {
            previousRow_[static_cast<std::size_t>(index)] = 0;
        }
        touchedPrevious_.clear();
        return best;
    }

private:
    const std::vector<int>& a_;
    std::vector<std::vector<int>> positionsInB_;
    std::vector<int> previousRow_;
    std::vector<int> currentRow_;
    std::vector<int> touchedPrevious_;
    std::vector<int> touchedCurrent_;
};

}  // namespace

std::vector<MatchingBlock> matchingBlocks(const std::vector<int>& a, const std::vector<int>& b) {
    const int la = static_cast<int>(a.size());
    const int lb = static_cast<int>(b.size());
    LongestMatchFinder finder(a, b);
    std::vector<MatchingBlock> found;
    // A stack of open ranges takes the place of recursion, so long inputs cannot exhaust the call
    // stack. The order in which ranges are handled does not matter, because the blocks are sorted
    // afterwards.
    std::vector<std::array<int, 4>> ranges{{0, la, 0, lb}};
    while (!ranges.empty()) {
        const auto [alo, ahi, blo, bhi] = ranges.back();
        ranges.pop_back();
        const MatchingBlock block = finder.find(alo, ahi, blo, bhi);
        if (block.size == 0) {
            continue;
        }
        found.push_back(block);
        // A side is searched only if it has symbols left in both sequences; otherwise nothing in
        // it can match.
        if (alo < block.a && blo < block.b) {
            ranges.push_back({alo, block.a, blo, block.b});
        }
        if (block.a + block.size < ahi && block.b + block.size < bhi) {
            ranges.push_back({block.a + block.size, ahi, block.b + block.size, bhi});
        }
    }
    std::sort(found.begin(), found.end(), [](const MatchingBlock& x, const MatchingBlock& y) {
        return std::tie(x.a, x.b, x.size) < std::tie(y.a, y.b, y.size);
    });

    std::vector<MatchingBlock> merged;
    MatchingBlock pending;
    for (const MatchingBlock& block : found) {
        // Blocks that touch in both sequences become one: a 0, b 0, size 2 and a 2, b 2, size 1
        // give size 3, hence a single "equal" step.
        if (pending.a + pending.size == block.a && pending.b + pending.size == block.b) {
            pending.size += block.size;
        } else {
            if (pending.size > 0) {
                merged.push_back(pending);
            }
            pending = block;
        }
    }
    if (pending.size > 0) {
        merged.push_back(pending);
    }
    // Added even when nothing matched or both inputs are empty, so the list is never empty.
    merged.push_back(MatchingBlock{la, lb, 0});
    return merged;
}

// Turns the gaps between blocks into steps with half-open ranges. "i go home" against "i went home
// now" gives equal 0-1/0-1, replace 1-2/1-2, equal 2-3/2-3 and insert 3-3/3-4; the last one comes
// from the closing empty block.
std::vector<SequenceOpcode> sequenceOpcodes(const std::vector<QString>& a, const std::vector<QString>& b) {
    const DenseSequences dense = densify(a, b, [](const QString& word) { return word; });
    std::vector<SequenceOpcode> opcodes;
    int i = 0;
    int j = 0;
    for (const MatchingBlock& block : matchingBlocks(dense.a, dense.b)) {
        QString tag;
        if (i < block.a && j < block.b) {
            tag = QStringLiteral("replace");
        } else if (i < block.a) {
            tag = QStringLiteral("delete");
        } else if (j < block.b) {
            tag = QStringLiteral("insert");
        }
        // The tag stays empty when the block follows the previous one without a gap in either
        // sequence.
        if (!tag.isEmpty()) {
            opcodes.push_back(SequenceOpcode{std::move(tag), i, block.a, j, block.b});
        }
        if (block.size > 0) {
            opcodes.push_back(
                SequenceOpcode{QStringLiteral("equal"), block.a, block.a + block.size, block.b, block.b + block.size});
        }
        i = block.a + block.size;
        j = block.b + block.size;
    }
    return opcodes;
}

// Twice the matched UTF-16 units over the units of both texts, from 0 to 1 and sensitive to case:
// abcd and bcde share bcd, so 2 * 3 / 8 gives 0.75.
double characterRatio(const QString& x, const QString& y) {
    const qsizetype total = x.size() + y.size();
    // Two empty texts count as equal; the division below would otherwise be 0 by 0.
    if (total == 0) {
        return 1.0;
    }
    std::vector<int> a;
    std::vector<int> b;
    a.reserve(static_cast<std::size_t>(x.size()));
    b.reserve(static_cast<std::size_t>(y.size()));
    for (const QChar unit : x) {
        a.push_back(unit.unicode());
    }
    for (const QChar unit : y) {
        b.push_back(unit.unicode());
    }
    const DenseSequences dense = densify(a, b, [](int unit) { return unit; });
    int matched = 0;
    for (const MatchingBlock& block : matchingBlocks(dense.a, dense.b)) {
        matched += block.size;
    }
    return 2.0 * matched / static_cast<double>(total);
}

}  // namespace quorbel
