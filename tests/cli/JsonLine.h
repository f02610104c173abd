// A strict reader of the flat JSON objects kmv210-cli prints, one per line,
// for tests: strings, whole numbers and null as values. It checks what a
// program reading the output relies on: the line is well-formed UTF-8, no
// raw control character is in a string, every escape is JSON's. A \udcXX
// escape (a lone low surrogate) gives back the byte XX, as Python's
// surrogateescape does; any other lone surrogate is a fault.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// A line is first checked as UTF-8 over its full length, then a reader walks it once with a single
// cursor, and each parsing step consumes what it accepts. Failure is an empty optional passed
// straight up with no backtracking, so one bad character rejects the line. No step skips white
// space, so {"a": 1} with its blank is refused. Tests compare the resulting map with values built
// by the two helpers at the end.
struct CJsonValue
{
    enum EKind
    {
        String,
        Number,
        Null
    } kind = Null;
    // Digits stay text, so a number of any length is kept without overflow; kind keeps the number
    // 5 unequal to the string "5".
    std::string text; // a string's bytes, a number's digits
    bool operator==(const CJsonValue&) const = default;
};

using CJsonObject = std::map<std::string, CJsonValue>;

namespace json_line_detail
{
// Expects a code point that is no surrogate and at most 0x10FFFF, which Str ensures before
// calling. U+20AC takes the third branch and becomes E2 82 AC.
inline void PutUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80)
        out += char(cp);
    else if (cp < 0x800)
        out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
    else if (cp < 0x10000)
        out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F)),
            out += char(0x80 | (cp & 0x3F));
    else
        out += char(0xF0 | (cp >> 18)), out += char(0x80 | ((cp >> 12) & 0x3F)),
            out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
}

// Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
inline bool IsUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();)
    {
        const auto c = static_cast<unsigned char>(s[i]);
        // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so they
        // get 0, as does a continuation byte without a lead.
        size_t len = c < 0x80                   ? 1
                     : (c >= 0xC2 && c <= 0xDF) ? 2
                     : (c >= 0xE0 && c <= 0xEF) ? 3
                     : (c >= 0xF0 && c <= 0xF4) ? 4
                                                : 0;
        if (len == 0 || i + len > s.size())
            return false;
        // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        uint32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
        for (size_t k = 1; k < len; ++k)
        {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Smallest code point allowed for each length, indexed by len. E0 80 80 passes the lead
        // byte test but decodes to 0, below 0x800, and is refused here.
        const uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < min[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Good for one Object() call, since the cursor is never reset, and the string passed in must
// outlive the reader.
class CReader
{
public:
    explicit CReader(const std::string& s) : m_s(s) {}

    std::optional<CJsonObject> Object()
    {
        CJsonObject object;
        if (!Eat('{'))
            return std::nullopt;
        if (Eat('}'))
            return End() ? std::optional(object) : std::nullopt;
        // A comma must be followed by another member, so {"a":1,} fails when Str meets the brace.
        do
        {
            std::optional<std::string> key = Str();
            std::optional<CJsonValue> value;
            // The order of the operands is the order of parsing, as each moves the cursor. A
            // repeated key is a fault; storing it would silently hide the first value.
            if (!key || !Eat(':') || !(value = Value()) || object.count(*key))
                return std::nullopt;
            object[*key] = *value;
        } while (Eat(','));
        return Eat('}') && End() ? std::optional(object) : std::nullopt;
    }

private:
    bool Eat(char c) { return m_i < m_s.size() && m_s[m_i] == c ? (++m_i, true) : false; }
    bool End() const { return m_i == m_s.size(); }

    std::optional<CJsonValue> Value()
    {
        // The cursor never passes the end, so compare cannot throw; at the end it sees an empty
        // rest, which is not "null".
        if (m_s.compare(m_i, 4, "null") == 0)
            return m_i += 4, CJsonValue{};
        if (m_i < m_s.size() && m_s[m_i] >= '0' && m_s[m_i] <= '9')
        {
            size_t start = m_i;
            // Stops at the first non-digit. In 1.5 the point is left over, and Object then finds
            // neither comma nor brace.
            while (m_i < m_s.size() && m_s[m_i] >= '0' && m_s[m_i] <= '9')
                ++m_i;
            return CJsonValue{CJsonValue::Number, m_s.substr(start, m_i - start)};
        }
        std::optional<std::string> text = Str();
        if (!text)
            return std::nullopt;
        return CJsonValue{CJsonValue::String, *text};
    }

    std::optional<uint32_t> Hex4()
    {
        if (m_i + 4 > m_s.size())
            return std::nullopt;
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
        {
            const char c = m_s[m_i++];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0)
                return std::nullopt;
            v = v * 16 + uint32_t(d);
        }
        return v;
    }

    std::optional<std::string> Str()
    {
        if (!Eat('"'))
            return std::nullopt;
        std::string out;
        while (m_i < m_s.size())
        {
            // Unsigned, or bytes from 0x80 up could be negative and fail the control character
            // test below.
            const auto c = static_cast<unsigned char>(m_s[m_i++]);
            if (c == '"')
                return out;
            if (c < 0x20)
                return std::nullopt;
            if (c != '\\')
            {
                out += char(c);
                continue;
            }
            if (m_i >= m_s.size())
                return std::nullopt;
            const char e = m_s[m_i++];
            // The two strings run in parallel: the position of the escape letter in one gives its
            // character in the other. The length 8 leaves out the terminator, so a NUL after the
            // backslash is not matched.
            const char* simple = "\"\\/bfnrt";
            const char* plain = "\"\\/\b\f\n\r\t";
            if (const char* p = std::char_traits<char>::find(simple, 8, e))
            {
                out += plain[p - simple];
                continue;
            }
            if (e != 'u')
                return std::nullopt;
            std::optional<uint32_t> cp = Hex4();
            if (!cp)
                return std::nullopt;
            if (*cp >= 0xDC80 && *cp <= 0xDCFF)
                out += char(*cp - 0xDC00); // a byte that was not UTF-8
            else if (*cp >= 0xD800 && *cp <= 0xDBFF)
            {
                std::optional<uint32_t> low;
                if (!Eat('\\') || !Eat('u') || !(low = Hex4()) || *low < 0xDC00 || *low > 0xDFFF)
                    return std::nullopt;
                PutUtf8(out, 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00));
            }
            else if (*cp >= 0xDC00 && *cp <= 0xDFFF)
                return std::nullopt;
            else
                PutUtf8(out, *cp);
        }
        return std::nullopt;
    }

    const std::string& m_s;
    size_t m_i = 0;
};
} // namespace json_line_detail

// One line's object, or nothing when the line is not such an object.
inline std::optional<CJsonObject> ReadJsonLine(const std::string& line)
{
    // Str copies bytes from 0x80 up unchecked, so this has to come first. It looks at the raw
    // line, because decoded text may rightly hold other bytes.
    if (!json_line_detail::IsUtf8(line))
        return std::nullopt;
    return json_line_detail::CReader(line).Object();
}

inline CJsonValue JsonText(const std::string& text)
{
    return {CJsonValue::String, text};
}
inline CJsonValue JsonNumber(long n)
{
    return {CJsonValue::Number, std::to_string(n)};
}
