// Text: the programs' string type, a byte string of at most 255 bytes.
//
// Every operation that builds a Text cuts the result to 255 bytes, as the length byte of the
// original type allows no more. Bytes are code page bytes (Kamenicky for program texts).
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class Text {
 public:
  static constexpr std::size_t kMax = 255;

  Text() = default;
  Text(std::string_view s) { Assign(s); }  // NOLINT: implicit on purpose, texts are everywhere
  Text(const char* s) : Text(std::string_view(s)) {}
  Text(const std::string& s) : Text(std::string_view(s)) {}

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  const char* data() const { return chars_; }
  std::string_view view() const { return {chars_, len_}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT

  // 0-based byte access, as unsigned code page bytes.
  uint8_t operator[](std::size_t i) const { return static_cast<uint8_t>(chars_[i]); }
  void set(std::size_t i, uint8_t b) { chars_[i] = static_cast<char>(b); }

  Text& operator+=(std::string_view s) {
    std::size_t n = std::min(s.size(), kMax - len_);
    // An empty view may carry no pointer at all (a missing argument reads as one).
    if (n > 0) std::memcpy(chars_ + len_, s.data(), n);
    len_ = static_cast<uint8_t>(len_ + n);
    return *this;
  }
  Text& operator+=(char c) { return *this += std::string_view(&c, 1); }
  friend Text operator+(Text a, std::string_view b) { return a += b; }
  friend Text operator+(Text a, const Text& b) { return a += b.view(); }
  friend Text operator+(Text a, const char* b) { return a += std::string_view(b); }
  friend Text operator+(Text a, char b) { return a += b; }
  friend Text operator+(std::string_view a, const Text& b) { return Text(a) += b.view(); }
  friend Text operator+(const char* a, const Text& b) { return Text(a) += b.view(); }

  // Byte-wise comparison: character codes from the left, a beginning is the smaller.
  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) {
    std::string_view x = a.view(), y = b.view();
    std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
      auto cx = static_cast<uint8_t>(x[i]), cy = static_cast<uint8_t>(y[i]);
      if (cx != cy) return cx <=> cy;
    }
    return x.size() <=> y.size();
  }

  // Substring from 0-based position, cut to what exists.
  Text substr(std::size_t pos, std::size_t count = kMax) const {
    if (pos >= len_) return {};
    return Text(view().substr(pos, count));
  }

 private:
  void Assign(std::string_view s) {
    len_ = static_cast<uint8_t>(std::min(s.size(), kMax));
    if (len_ > 0) std::memcpy(chars_, s.data(), len_);
  }

  uint8_t len_ = 0;
  char chars_[kMax]{};
};
