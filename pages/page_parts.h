// Pieces the program's own pages share when they typeset themselves.
#pragma once

struct MPopupMenuRow;
class MTypeSet;

// The page's menu: these rows, up to the one with a null label.
void setPageMenu(MTypeSet* typeset, const MPopupMenuRow* rows);
// The button bar "Menu" (opens the page's menu) and "Back"; backUrl null:
// Back is the window's back command.
void addMenuAndBackBar(MTypeSet* typeset, const char16_t* backUrl = nullptr);
