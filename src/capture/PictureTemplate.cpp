#include "capture/PictureTemplate.h"

#include "capture/PictureFiles.h"

#include <cstring>

namespace
{
// strftime's conversions that make a name's text; %n and %t (a newline and
// a tab) are not among them, nor glibc's %+ that it does not have.
constexpr const char* kTimeLetters = "aAbBcCdDeFgGhHIjklmMpPrRsSTuUVwWxXyYzZ";
// Those the E and O modifiers go with.
constexpr const char* kEraLetters = "cCxXyY";
constexpr const char* kDigitLetters = "deHImMSuUVwWy";
constexpr const char* kFlags = "_-0^#";
constexpr size_t kMaxWidthDigits = 2;

bool IsControl(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The end of the conversion that begins with the % at text[at]: one past its
// letter, or text.size() when the text ends first.
size_t FieldEnd(const std::string& text, size_t at)
{
    size_t i = at + 1;
    while (i < text.size() && std::strchr(kFlags, text[i]))
        ++i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'O'))
        ++i;
    return i < text.size() ? i + 1 : text.size();
}

// "%0Nn": the width N (1 to 99), or 0 when spec is not of that form.
int NumberWidth(const std::string& spec)
{
    if (spec.size() < 4 || spec.size() > 3 + kMaxWidthDigits || spec[1] != '0' ||
        spec.back() != 'n')
        return 0;
    int width = 0;
    for (size_t i = 2; i + 1 < spec.size(); ++i)
    {
        if (!IsDigit(spec[i]))
            return 0;
        width = width * 10 + (spec[i] - '0');
    }
    return width;
}

// The flags, width and modifier of a time field are glibc's: a width of at
// most two digits, and E/O only before the letters they go with.
bool IsTimeField(const std::string& spec)
{
    const char letter = spec.back();
    if (!std::strchr(kTimeLetters, letter))
        return false;
    size_t i = 1;
    while (std::strchr(kFlags, spec[i]))
        ++i;
    size_t digits = 0;
    while (IsDigit(spec[i]))
        ++i, ++digits;
    if (digits > kMaxWidthDigits)
        return false;
    if (spec[i] == 'E')
        return std::strchr(kEraLetters, letter) != nullptr;
    if (spec[i] == 'O')
        return std::strchr(kDigitLetters, letter) != nullptr;
    return i + 1 == spec.size();
}
} // namespace

bool NamesAFolder(const std::string& name)
{
    if (name.empty() || name.back() == '/')
        return true;
    const size_t slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    return last == "." || last == "..";
}

bool CPictureTemplate::Parse(const std::string& text, CTemplateProblem& problem)
{
    m_pieces.clear();
    problem = CTemplateProblem();
    for (char c : text)
        if (IsControl(c))
            return (problem.problem = ETemplateProblem::ControlCharacter), false;
    for (size_t i = 0; i < text.size();)
    {
        if (text[i] != '%')
        {
            AddText(std::string(1, text[i++]));
            continue;
        }
        const size_t end = FieldEnd(text, i);
        if (!ParseField(text.substr(i, end - i), problem))
            return false;
        i = end;
    }
    // Only a name that is a folder whatever the fields make is known here;
    // one that a field's text makes a folder is found when it is expanded.
    std::string literal;
    for (const CPiece& piece : m_pieces)
        literal += piece.kind == EPiece::Text ? piece.strText : std::string("x");
    if (NamesAFolder(literal))
        return (problem.problem = ETemplateProblem::NamesFolder), false;
    return true;
}

bool CPictureTemplate::ParseField(const std::string& spec, CTemplateProblem& problem)
{
    problem.strField = spec;
    if (spec == "%%")
        AddText("%");
    else if (spec == "%n")
        m_pieces.push_back({EPiece::Number, std::string(), 0});
    else if (int width = NumberWidth(spec); width > 0)
        m_pieces.push_back({EPiece::Number, std::string(), width});
    else if (spec.size() >= 2 && spec.back() == 't')
        return (problem.problem = ETemplateProblem::ControlField), false;
    else if (spec.size() >= 2 && spec.back() != 'n' && IsTimeField(spec))
        m_pieces.push_back({EPiece::TimeField, spec, 0});
    else
        return (problem.problem = ETemplateProblem::UnknownField), false;
    problem.strField.clear();
    return true;
}

void CPictureTemplate::AddText(const std::string& text)
{
    if (!m_pieces.empty() && m_pieces.back().kind == EPiece::Text)
        m_pieces.back().strText += text;
    else
        m_pieces.push_back({EPiece::Text, text, 0});
}

std::string CPictureTemplate::Expand(unsigned n, const std::tm& when) const
{
    std::string name;
    for (const CPiece& piece : m_pieces)
    {
        if (piece.kind == EPiece::Text)
        {
            name += piece.strText;
        }
        else if (piece.kind == EPiece::Number)
        {
            const std::string digits = std::to_string(n);
            if (digits.size() < size_t(piece.nWidth))
                name.append(size_t(piece.nWidth) - digits.size(), '0');
            name += digits;
        }
        else
        {
            // Room for a two-digit width and the longest name a locale has.
            char buf[256];
            const size_t len = std::strftime(buf, sizeof buf, piece.strText.c_str(), &when);
            for (size_t i = 0; i < len; ++i)
                name += IsControl(buf[i]) ? '_' : buf[i];
        }
    }
    return name;
}

CPicturePlace CPictureTemplate::Place(unsigned n, const std::tm& when,
                                      const std::string& base) const
{
    CPicturePlace place;
    const std::string name = Expand(n, when);
    if (NamesAFolder(name))
    {
        place.failure = EPlaceFailure::NamesFolder;
        return place;
    }
    const std::string path = name[0] == '/' ? name : base + "/" + name;
    if (!MakeFoldersFor(path, place.strFolder, place.nErrno))
    {
        place.failure = EPlaceFailure::Folder;
        return place;
    }
    place.strPath = path;
    return place;
}

std::string CPictureTemplate::FixedFolder() const
{
    if (m_pieces.empty() || m_pieces.front().kind != EPiece::Text)
        return std::string();
    const std::string& text = m_pieces.front().strText;
    const size_t slash = text.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : text.substr(0, slash);
}
