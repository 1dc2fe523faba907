/*
 * Packs bytes into groups of literals and window pairs, and expands them again. Pack fills a
 * 4096-byte ring, keeps its strings in binary trees and lets InsertNode leave the longest match
 * for the current position in match_position and match_length, which the next token takes.
 * DeleteNode must take a position out before its byte is overwritten, as the trees compare through
 * text. Expand starts from the same window of spaces and zeros, since pairs may point at bytes
 * never sent.
 */
#include "tests/compress/lzss_reference.h"

#include <cstring>
#include <memory>

namespace reference {
namespace {

constexpr int N = 4096;
constexpr int F = 18;
// A pair costs two bytes, so matches of up to 2 stay literals; lengths 3 to 18 then fit the four
// bits left beside a 12-bit position.
constexpr int THRESHOLD = 2;
constexpr int NIL = N;

struct Packer {
  // The F - 1 bytes past the ring repeat its first ones, so a string starting near the end can be
  // compared without wrapping.
  uint8_t text[N + F - 1];
  int lson[N + 1];
  // Entries N + 1 to N + 256 are roots, one for each first byte; the whole tree hangs from their
  // right child.
  int rson[N + 257];
  int dad[N + 1];
  int match_position = 0;
  int match_length = 0;

  const std::vector<uint8_t>* input = nullptr;
  std::size_t in_pos = 0;

  bool AtEnd() const { return in_pos >= input->size(); }
  uint8_t Next() { return (*input)[in_pos++]; }

  void InsertNode(int r) {
    int cmp = 1;
    const uint8_t* key = &text[r];
    int p = N + 1 + key[0];
    rson[r] = lson[r] = NIL;
    match_length = 0;
    for (;;) {
      if (cmp >= 0) {
        if (rson[p] != NIL) {
          p = rson[p];
        } else {
          rson[p] = r;
          dad[r] = p;
          return;
        }
      } else {
        if (lson[p] != NIL) {
          p = lson[p];
        } else {
          lson[p] = r;
          dad[r] = p;
          return;
        }
      }
      int i;
      for (i = 1; i < F; i++) {
        cmp = key[i] - text[p + i];
        if (cmp != 0) break;
      }
      if (i > match_length) {
        match_position = p;
        match_length = i;
        if (match_length >= F) break;
      }
    }
    // On a full 18-byte match the new node takes over the old one's place, which keeps the younger
    // copy of equal strings in the tree.
    dad[r] = dad[p];
    lson[r] = lson[p];
    rson[r] = rson[p];
    dad[lson[p]] = r;
    dad[rson[p]] = r;
    if (rson[dad[p]] == p)
      rson[dad[p]] = r;
    else
      lson[dad[p]] = r;
    dad[p] = NIL;
  }

  void DeleteNode(int p) {
    if (dad[p] == NIL) return;
    int q;
    if (rson[p] == NIL) {
      q = lson[p];
    } else if (lson[p] == NIL) {
      q = rson[p];
    } else {
      // With two children, the largest node of the left subtree takes p's place, which keeps the
      // order.
      q = lson[p];
      if (rson[q] != NIL) {
        do {
          q = rson[q];
        } while (rson[q] != NIL);
        rson[dad[q]] = lson[q];
        dad[lson[q]] = dad[q];
        lson[q] = lson[p];
        dad[lson[p]] = q;
      }
      rson[q] = rson[p];
      dad[rson[p]] = q;
    }
    dad[q] = dad[p];
    if (rson[dad[p]] == p)
      rson[dad[p]] = q;
    else
      lson[dad[p]] = q;
    dad[p] = NIL;
  }
};

}  // namespace

std::vector<uint8_t> Pack(const std::vector<uint8_t>& input, int* dots) {
  auto packer = std::make_unique<Packer>();
  Packer& P = *packer;
  P.input = &input;
  std::vector<uint8_t> out;
  int dot_count = 0;

  for (int i = N + 1; i <= N + 256; i++) P.rson[i] = NIL;
  for (int i = 0; i < N; i++) P.dad[i] = NIL;
  uint8_t code_buf[17];
  code_buf[0] = 0;
  int code_buf_ptr = 1;
  uint8_t mask = 1;
  int s = 0;
  int r = N - F;
  for (int i = s; i < r; i++) P.text[i] = ' ';
  for (int i = r; i < N + F - 1; i++) P.text[i] = 0;
  int len;
  for (len = 0; len < F && !P.AtEnd(); len++) P.text[r + len] = P.Next();
  long textsize = len;
  long printcount = 0;
  if (len == 0) {
    if (dots) *dots = 0;
    return out;
  }
  for (int i = 1; i <= F; i++) P.InsertNode(r - i);
  P.InsertNode(r);
  do {
    // The match may run into stale bytes beyond the end of the input, so it is cut to the len real
    // ones.
    if (P.match_length > len) P.match_length = len;
    if (P.match_length <= THRESHOLD) {
      P.match_length = 1;
      code_buf[0] |= mask;
      code_buf[code_buf_ptr++] = P.text[r];
    } else {
      code_buf[code_buf_ptr++] = static_cast<uint8_t>(P.match_position);
      // Position 4060 (0xFDC) and length 18 give 0xDC, then 0xF0 | 15 = 0xFF.
      code_buf[code_buf_ptr++] =
          static_cast<uint8_t>(((P.match_position >> 8) << 4) | (P.match_length - (THRESHOLD + 1)));
    }
    mask = static_cast<uint8_t>(mask << 1);
    if (mask == 0) {
      out.insert(out.end(), code_buf, code_buf + code_buf_ptr);
      code_buf[0] = 0;
      code_buf_ptr = 1;
      mask = 1;
    }
    int last_match_length = P.match_length;
    int i;
    for (i = 0; i < last_match_length && !P.AtEnd(); i++) {
      uint8_t c = P.Next();
      P.DeleteNode(s);
      P.text[s] = c;
      if (s < F - 1) P.text[s + N] = c;
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      P.InsertNode(r);
    }
    textsize += i;
    if (textsize > printcount) {
      ++dot_count;
      printcount += 1024;
    }
    while (i++ < last_match_length) {
      P.DeleteNode(s);
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      if (--len) P.InsertNode(r);
    }
  } while (len > 0);
  if (code_buf_ptr > 1) out.insert(out.end(), code_buf, code_buf + code_buf_ptr);
  if (dots) *dots = dot_count;
  return out;
}

std::vector<uint8_t> Expand(const std::vector<uint8_t>& packed) {
  uint8_t text[N];
  for (int i = 0; i < N - F; i++) text[i] = ' ';
  for (int i = N - F; i < N; i++) text[i] = 0;
  std::vector<uint8_t> out;
  std::size_t pos = 0;
  auto at_end = [&] { return pos >= packed.size(); };
  int r = N - F;
  unsigned flags = 0;
  for (;;) {
    flags >>= 1;
    if ((flags & 256) == 0) {
      if (at_end()) break;
      // The high byte counts the shifts: once bit 8 is clear, the eight flags are used up and a
      // new flag byte is due.
      flags = packed[pos++] | 0xFF00;
    }
    if (flags & 1) {
      if (at_end()) break;
      uint8_t c = packed[pos++];
      out.push_back(c);
      text[r++] = c;
      r &= (N - 1);
    } else {
      if (at_end()) break;
      int i = packed[pos++];
      if (at_end()) break;  // a pair cut after its first byte gives nothing
      int j = packed[pos++];
      i |= ((j & 0xF0) << 4);
      j = (j & 0x0F) + THRESHOLD;
      for (int k = 0; k <= j; k++) {
        uint8_t c = text[(i + k) & (N - 1)];
        out.push_back(c);
        text[r++] = c;
        r &= (N - 1);
      }
    }
  }
  return out;
}

}  // namespace reference
