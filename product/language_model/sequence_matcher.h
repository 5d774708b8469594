#pragma once

#include <QString>

#include <vector>

namespace quorbel {

// Ratcliff/Obershelp matching of two sequences, without junk elements and without any popularity
// heuristic, so the result depends only on the two sequences: the longest common run is found
// first (the earliest one in `a`, then in `b`, wins a tie), then the same is done on each side of
// it. Library diff routines differ from this in their heuristics; the transcript filter's rules
// are written against exactly this alignment.

// A common run: a[a .. a + size) equals b[b .. b + size).
struct MatchingBlock {
    int a = 0;
    int b = 0;
    int size = 0;
    bool operator==(const MatchingBlock&) const = default;
};

// One step that turns a range of `a` into a range of `b`: tag "equal", "replace", "delete" (a's
// range dropped) or "insert" (b's range added); a[i1 .. i2) and b[j1 .. j2).
struct SequenceOpcode {
    QString tag;
    int i1 = 0;
    int i2 = 0;
    int j1 = 0;
    int j2 = 0;
    bool operator==(const SequenceOpcode&) const = default;
};

// The common runs of two sequences of symbols (any ints), in order, neighbours merged, ending
// with the block (size of a, size of b, 0).
std::vector<MatchingBlock> matchingBlocks(const std::vector<int>& a, const std::vector<int>& b);

// The opcodes that turn the word list `a` into the word list `b`. Words compare exactly.
std::vector<SequenceOpcode> sequenceOpcodes(const std::vector<QString>& a, const std::vector<QString>& b);

// 2 M / T over UTF-16 code units, where T is the two lengths added and M the size of all matching
// blocks; 1.0 for two empty texts.
double characterRatio(const QString& x, const QString& y);

}  // namespace quorbel
