// The seven items of a message by their numbers, 1 to 7, as the form names
// them ("[1]" to "[7]"), and a table of one entry per item. A number knows
// its place in the table; there is no item 0 to index by.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace nixo {

class ItemNumber {
 public:
  static constexpr int kCount = 7;

  // A number written out: one outside 1 to 7 does not compile.
  consteval ItemNumber(int number) : number_(number) {
    if (number < 1 || number > kCount) throw "an item number runs from 1 to 7";
  }

  // A number worked out while running: nothing for one outside 1 to 7.
  static constexpr std::optional<ItemNumber> Of(int number) {
    if (number < 1 || number > kCount) return std::nullopt;
    return ItemNumber(Checked{}, number);
  }

  constexpr int number() const { return number_; }
  // Where the item stands in a table of the seven: 0 to 6.
  constexpr std::size_t index() const { return static_cast<std::size_t>(number_ - 1); }

  friend constexpr bool operator==(ItemNumber, ItemNumber) = default;

 private:
  struct Checked {};
  constexpr ItemNumber(Checked, int number) : number_(number) {}

  int number_;
};

// Items 1 to 7 in order, for going through them all.
inline constexpr std::array<ItemNumber, ItemNumber::kCount> kItemNumbers = {1, 2, 3, 4, 5, 6, 7};

// One T for each item, looked up by its number.
template <typename T>
struct ItemTable {
  std::array<T, ItemNumber::kCount> entries{};

  constexpr T& operator[](ItemNumber n) { return entries[n.index()]; }
  constexpr const T& operator[](ItemNumber n) const { return entries[n.index()]; }
  constexpr auto begin() { return entries.begin(); }
  constexpr auto end() { return entries.end(); }
  constexpr auto begin() const { return entries.begin(); }
  constexpr auto end() const { return entries.end(); }
};

}  // namespace nixo
