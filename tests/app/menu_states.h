#pragma once
// A table of menu items and whether each is enabled with nothing cued, with
// a clip cued and on air, checked through the menus' own actions.

#include "app/app_menus.h"
#include "document/my_document.h"

#include <QAction>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace cdk::test {

struct MenuStateRow {
  const char* command;
  bool nothingCued, cued, onAir;
};

// doc needs a clip at index 0; it is left off air.
inline void expectMenuStates(AppMenus& menus, MyDocument& doc, std::initializer_list<MenuStateRow> rows) {
  enum State { NothingCued, Cued, OnAir };
  for (State s : {NothingCued, Cued, OnAir}) {
    doc.setProgramMode(s == OnAir);
    if (s == NothingCued)
      doc.nextRollController().clearSelection();
    else
      doc.nextRollController().setSelectionIndex(0);
    menus.validate();
    for (const MenuStateRow& r : rows) {
      SCOPED_TRACE(std::string(r.command) + " in state " + std::to_string(int(s)));
      ASSERT_TRUE(menus.action(r.command));
      EXPECT_EQ(menus.action(r.command)->isEnabled(), s == NothingCued ? r.nothingCued : s == Cued ? r.cued : r.onAir);
    }
  }
  doc.setProgramMode(false);
}

}  // namespace cdk::test
