// The command line's picture names (--output): a template whose fields are
//   %n      the picture's number in the run (1, 2, ...)
//   %0Nn    that number zero-padded to N digits (%03n: 001, ..., 999, 1000)
//   %%      a percent sign
//   %Y %m %d %H %M %S ...  strftime's fields of the local time, with glibc's
//           flags, a width of up to two digits and the E/O modifiers (%-d, %Ey)
// A template that can only make a bad name is refused when it is read:
// - a control character in a name: one written in the template, %t (a tab),
//   and any form of %n but the two above (strftime would make a newline of
//   it; it is never handed on);
// - a lone or unknown %;
// - a name that is a folder: empty, ending in '/', or whose last part is
//   "." or "..".
// A field that brings a control character only when expanded (a locale's
// odd name) has it replaced by '_'. A name's folders are made when a picture
// needs them (Place), so a folder of the date follows the date.
//
// Threads: a parsed template is read-only; any thread may expand it.
#pragma once

#include <ctime>
#include <string>
#include <vector>

enum class ETemplateProblem
{
    None,
    ControlCharacter, // written in the template
    ControlField,     // strField makes one (%t)
    UnknownField,     // strField is no field (also a lone % at the end)
    NamesFolder       // the template names a folder, not a file
};

struct CTemplateProblem
{
    ETemplateProblem problem = ETemplateProblem::None;
    std::string strField;
};

enum class EPlaceFailure
{
    None,
    NamesFolder, // the name made at that time names a folder
    Folder       // strFolder could not be made (nErrno)
};

// Where one picture goes.
struct CPicturePlace
{
    std::string strPath; // empty on failure
    EPlaceFailure failure = EPlaceFailure::None;
    std::string strFolder;
    int nErrno = 0;
};

// True when name cannot be a file's: empty, ending in '/', or "." or ".."
// as its last part.
bool NamesAFolder(const std::string& name);

class CPictureTemplate
{
public:
    // false with what is wrong.
    bool Parse(const std::string& text, CTemplateProblem& problem);
    // The name of picture n taken at `when`.
    std::string Expand(unsigned n, const std::tm& when) const;
    // Picture n's path: expanded at `when`, under base when it is relative,
    // with its folders made.
    CPicturePlace Place(unsigned n, const std::tm& when, const std::string& base) const;
    // The folders written before the first field ("cam/day" of
    // "cam/day/%Y/%n.jpg"); empty when there are none.
    std::string FixedFolder() const;

private:
    enum class EPiece
    {
        Text,
        Number,   // m_nWidth digits at least
        TimeField // strText is one strftime conversion
    };
    struct CPiece
    {
        EPiece kind;
        std::string strText;
        int nWidth = 0;
    };
    bool ParseField(const std::string& spec, CTemplateProblem& problem);
    void AddText(const std::string& text);

    std::vector<CPiece> m_pieces;
};
