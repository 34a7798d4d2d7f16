// Where the message form puts items 1 to 7, the one table of it: the form
// (picture 4) takes them there, and the reading screens show them where they
// were typed.
#pragma once

#include "store/item_number.h"
#include "store/records.h"

namespace nixo {

struct FormItem {
  int row;
  int column;  // the field's left mark; the text starts one column right of it
  int length;  // the characters the field takes, the item's stored width
  bool capitalizing;
  int markerRow, markerColumn;  // the "[n]" that names the item to modify
};

inline constexpr ItemTable<FormItem> kFormItems = {{{
    {10, 31, 30, true, 10, 12},
    {11, 31, 30, true, 11, 12},
    {12, 31, 30, true, 12, 12},
    {15, 7, 66, false, 15, 4},
    {16, 7, 66, false, 16, 4},
    {17, 7, 66, false, 17, 4},
    {20, 67, 6, true, 20, 53},
}}};

// A field takes no more than its item can store, nor less.
constexpr bool FormItemsFitTheRecord() {
  for (ItemNumber n : kItemNumbers) {
    if (kFormItems[n].length != MessageRecord::kItemWidth[n]) return false;
  }
  return true;
}
static_assert(FormItemsFitTheRecord());

}  // namespace nixo
