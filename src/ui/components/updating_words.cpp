/*
 * Builds the hover sentences, the item one agreeing in number: 1 gives "one of this match's items
 * is" and "It shows", 3 gives "3 of this match's items are" and "They show".
 */
#include "src/ui/components/updating_words.h"

#include <fmt/format.h>

namespace vv::ui {

std::string items_updating_text(uint16_t lacking) {
  return fmt::format("The item list is being updated: {} of this match's items {} not in it yet. {} once the new "
                     "list arrives.",
                     lacking == 1 ? std::string("one") : std::to_string(lacking), lacking == 1 ? "is" : "are",
                     lacking == 1 ? "It shows" : "They show");
}

std::string hero_updating_text() {
  return "The hero list is being updated: this hero is not in it yet. It shows once the new list arrives.";
}

}  // namespace vv::ui
