/*
 * Reads the line-based resource text into a table of dialogs, their controls and strings, and
 * looks entries up by id. ParseResourceText cuts each line into words with Tokenize, and the first
 * word decides how the rest are read. A CONTROL line belongs to the DIALOG line last read, so
 * order matters in the text. The first bad line ends the parse with no table and an error that
 * names the line number. Find and Dialog return pointers into the stored data, or null for an
 * unknown id.
 */
#include "app/DialogTemplate.h"

#include <sstream>

std::vector<std::string> CControlTemplate::Items() const
{
    std::vector<std::string> items;
    if (strCaption.empty())
        return items;
    std::string item;
    std::istringstream in(strCaption);
    // The caption a||b gives three items with an empty one in the middle, while a trailing bar, as
    // in a|b|, adds none.
    while (std::getline(in, item, '|'))
        items.push_back(item);
    return items;
}

const CControlTemplate* CDialogTemplate::Find(int nControlId) const
{
    for (const auto& c : controls)
        if (c.nId == nControlId)
            return &c;
    return nullptr;
}

const CDialogTemplate* CResourceTable::Dialog(int nId) const
{
    auto it = dialogs.find(nId);
    return it == dialogs.end() ? nullptr : &it->second;
}

std::string CResourceTable::String(int nId) const
{
    auto it = strings.find(nId);
    return it == strings.end() ? std::string() : it->second;
}

namespace
{
// Splits a line into words; "quoted text" is one word (quotes removed).
bool Tokenize(const std::string& line, std::vector<std::string>& words)
{
    words.clear();
    size_t i = 0;
    while (i < line.size())
    {
        if (line[i] == ' ' || line[i] == '\t')
        {
            ++i;
            continue;
        }
        if (line[i] == '"')
        {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
                return false;
            // Empty quotes still add an empty word, which keeps the words after them at the
            // positions the parsers index.
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        size_t end = line.find_first_of(" \t", i);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(i, end - i));
        i = end;
    }
    return true;
}

bool ToInt(const std::string& word, int& value)
{
    try
    {
        size_t used = 0;
        value = std::stoi(word, &used);
        // stoi stops at the first character it cannot use, so 12x reads 12 with used = 2 and is
        // refused against a size of 3.
        return used == word.size();
    }
    catch (...)
    {
        return false;
    }
}

bool ParseDialog(const std::vector<std::string>& w, CDialogTemplate& dlg)
{
    // DIALOG id "caption" cx cy "font" points STYLE...
    if (w.size() < 7 || !ToInt(w[1], dlg.nId) || !ToInt(w[3], dlg.cx) || !ToInt(w[4], dlg.cy) ||
        !ToInt(w[6], dlg.nPointSize))
        return false;
    dlg.strCaption = w[2];
    dlg.strFont = w[5];
    // With exactly seven words the range is empty and the dialog has no styles.
    dlg.styles.insert(w.begin() + 7, w.end());
    return true;
}

bool ParseControl(const std::vector<std::string>& w, CControlTemplate& ctl)
{
    // CONTROL id KIND "caption" x y cx cy STYLE...
    if (w.size() < 8 || !ToInt(w[1], ctl.nId) || !ToInt(w[4], ctl.x) || !ToInt(w[5], ctl.y) ||
        !ToInt(w[6], ctl.cx) || !ToInt(w[7], ctl.cy))
        return false;
    ctl.strKind = w[2];
    ctl.strCaption = w[3];
    ctl.styles.insert(w.begin() + 8, w.end());
    return true;
}
} // namespace

std::optional<CResourceTable> ParseResourceText(const std::string& text, std::string* pError)
{
    CResourceTable table;
    CDialogTemplate* pCurrent = nullptr;
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> words;
    int lineNo = 0;
    auto fail = [&](const char* why) {
        if (pError)
            *pError = "line " + std::to_string(lineNo) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(in, line))
    {
        ++lineNo;
        // A carriage return left from a CRLF ending would stick to the last word and make a final
        // number fail ToInt.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!Tokenize(line, words))
            return fail("unterminated quote");
        if (words.empty() || words[0][0] == '#')
            continue;
        if (words[0] == "DIALOG")
        {
            CDialogTemplate dlg;
            if (!ParseDialog(words, dlg))
                return fail("bad DIALOG line");
            // std::map keeps its elements in place as others are added, so pCurrent stays valid. A
            // repeated id overwrites the earlier dialog, controls included.
            pCurrent = &(table.dialogs[dlg.nId] = dlg);
        }
        else if (words[0] == "CONTROL")
        {
            CControlTemplate ctl;
            if (!pCurrent)
                return fail("CONTROL before any DIALOG");
            if (!ParseControl(words, ctl))
                return fail("bad CONTROL line");
            pCurrent->controls.push_back(ctl);
        }
        else if (words[0] == "STRING")
        {
            int id = 0;
            if (words.size() != 3 || !ToInt(words[1], id))
                return fail("bad STRING line");
            table.strings[id] = words[2];
        }
        else
        {
            return fail("unknown keyword");
        }
    }
    // Empty text comes this far too and gives an empty table, not an error.
    return table;
}
