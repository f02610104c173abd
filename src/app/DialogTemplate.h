// Dialog templates read from data: the window's controls with their ids,
// kinds, captions, places (in dialog units) and styles, in tab order, and the
// string table.
//
// Parsing is plain text work with no window behind it, so the layout can be
// checked by tests without building a single widget.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct CControlTemplate
{
    int nId = -1; // -1: never addressed by the code
    std::string strKind;
    std::string strCaption;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::set<std::string> styles;

    bool Has(const std::string& style) const { return styles.count(style) != 0; }
    // List items, for combo boxes: the caption split at '|'.
    std::vector<std::string> Items() const;
};

struct CDialogTemplate
{
    int nId = 0;
    std::string strCaption;
    int cx = 0, cy = 0;
    std::string strFont;
    int nPointSize = 9;
    std::set<std::string> styles;
    std::vector<CControlTemplate> controls; // in tab order

    const CControlTemplate* Find(int nControlId) const;
};

struct CResourceTable
{
    std::map<int, CDialogTemplate> dialogs;
    std::map<int, std::string> strings;

    const CDialogTemplate* Dialog(int nId) const;
    std::string String(int nId) const; // empty when missing
};

// Parses the text of a template file. Returns nullopt and sets *pError (line
// number and reason) on malformed input.
std::optional<CResourceTable> ParseResourceText(const std::string& text, std::string* pError = nullptr);
