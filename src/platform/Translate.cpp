#include "platform/Translate.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <unistd.h>

namespace
{
using CCatalogue = std::map<std::string, std::string>;

// Null: the source texts. Catalogues replaced by a later choice stay in
// g_loaded, so a text Tr handed out earlier stays valid.
std::atomic<const CCatalogue*> g_pCatalogue{nullptr};
std::mutex g_loadMutex;
std::list<CCatalogue> g_loaded;

constexpr const char* kDomainFile = "LC_MESSAGES/kmv210.mo";

// "de_AT.UTF-8@euro" -> "de_AT"
std::string StripCodeset(const std::string& value)
{
    return value.substr(0, value.find_first_of(".@"));
}

// C, POSIX and Chinese keep the texts as written.
bool IsSourceLanguage(const std::string& name)
{
    return name.empty() || name == "C" || name == "POSIX" || name.rfind("zh", 0) == 0;
}

// A colon-separated list as LANGUAGE has it; --lang and KMV210_LANG take
// the same form.
std::vector<std::string> CandidatesOfList(const std::string& list)
{
    std::vector<std::string> out;
    auto add = [&out](const std::string& name)
    {
        if (std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(name);
    };
    size_t start = 0;
    while (start <= list.size())
    {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string name = StripCodeset(list.substr(start, end - start));
        start = end + 1;
        if (name.empty())
            continue;
        if (IsSourceLanguage(name))
        {
            out.push_back("");
            return out;
        }
        add(name);
        add(name.substr(0, name.find('_')));
    }
    // Nothing said where the source texts would do: English, not Chinese,
    // for a language that has no catalogue yet.
    if (!out.empty())
        add("en");
    return out;
}

uint32_t ReadWord(const std::string& data, size_t at, bool bSwapped)
{
    uint32_t b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<unsigned char>(data[at + i]);
    return bSwapped ? (b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3])
                    : (b[3] << 24 | b[2] << 16 | b[1] << 8 | b[0]);
}

// The string table entry i (length, offset) of the table at tableOffset; false
// when it points outside the file or the text lacks its closing NUL.
bool ReadString(const std::string& data, uint32_t tableOffset, uint32_t i, bool bSwapped,
                std::string& out)
{
    const uint64_t entry = uint64_t(tableOffset) + uint64_t(i) * 8;
    if (entry + 8 > data.size())
        return false;
    const uint64_t length = ReadWord(data, size_t(entry), bSwapped);
    const uint64_t offset = ReadWord(data, size_t(entry + 4), bSwapped);
    if (offset + length + 1 > data.size() || data[size_t(offset + length)] != '\0')
        return false;
    out.assign(data, size_t(offset), size_t(length));
    return true;
}

// The printf conversions of a text, in order ("%lu %d "); "%%" is none.
std::string Conversions(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
            continue;
        size_t k = i + 1;
        while (k < text.size() &&
               std::string("0123456789.-+ #'*$hlLqjzt").find(text[k]) != std::string::npos)
            ++k;
        if (k < text.size() && text[k] == '%' && k == i + 1)
        {
            i = k;
            continue;
        }
        out += text.substr(i, k + 1 - i) + ' ';
        i = k;
    }
    return out;
}

std::string ProgramFolder()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    std::string exe(path, size_t(n));
    return exe.substr(0, exe.rfind('/'));
}

// The first of the candidates that has a catalogue in one of the folders;
// null for the source texts.
const CCatalogue* LoadFirst(const std::vector<std::string>& candidates, std::string& chosen)
{
    const std::vector<std::string> folders = CatalogueFolders();
    for (const std::string& lang : candidates)
    {
        if (lang.empty())
            return nullptr;
        for (const std::string& folder : folders)
        {
            CCatalogue catalogue;
            if (!LoadCatalogue(folder + "/" + lang + "/" + kDomainFile, catalogue, nullptr))
                continue;
            std::lock_guard<std::mutex> lock(g_loadMutex);
            g_loaded.push_back(std::move(catalogue));
            chosen = lang;
            return &g_loaded.back();
        }
    }
    return nullptr;
}
} // namespace

const char* Tr(const char* msgid)
{
    const CCatalogue* pCatalogue = g_pCatalogue.load(std::memory_order_acquire);
    if (!pCatalogue || !msgid)
        return msgid;
    auto it = pCatalogue->find(msgid);
    return it == pCatalogue->end() ? msgid : it->second.c_str();
}

std::string Tr(const std::string& msgid)
{
    return Tr(msgid.c_str());
}

std::vector<std::string> LanguageCandidates(const std::string& lang,
                                            const std::function<const char*(const char*)>& getenv)
{
    auto value = [&](const char* name)
    {
        const char* v = getenv(name);
        return std::string(v ? v : "");
    };
    if (!lang.empty())
        return CandidatesOfList(lang);
    if (const std::string own = value("KMV210_LANG"); !own.empty())
        return CandidatesOfList(own);
    // As gettext does: LANGUAGE counts only when the locale is not C.
    std::string locale = value("LC_ALL");
    if (locale.empty())
        locale = value("LC_MESSAGES");
    if (locale.empty())
        locale = value("LANG");
    if (IsSourceLanguage(StripCodeset(locale)) && StripCodeset(locale).rfind("zh", 0) != 0)
        return {};
    if (const std::string language = value("LANGUAGE"); !language.empty())
        return CandidatesOfList(language);
    return CandidatesOfList(locale);
}

std::string BuildFolderCatalogues(const std::string& programFolder)
{
    std::string folder = programFolder;
    for (int up = 0; up <= 3 && !folder.empty(); ++up)
    {
        if (access((folder + "/CMakeCache.txt").c_str(), F_OK) == 0)
            return folder + "/" KMV210_BUILD_LOCALE_SUBDIR;
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos)
            break;
        folder.resize(slash);
    }
    return std::string();
}

std::vector<std::string> CatalogueFolders()
{
    std::vector<std::string> folders;
    if (const char* own = std::getenv("KMV210_LOCALEDIR"); own && *own)
        folders.push_back(own);
    if (const std::string program = ProgramFolder(); !program.empty())
        folders.push_back(program + "/../share/locale");
    if (const std::string built = BuildFolderCatalogues(ProgramFolder()); !built.empty())
        folders.push_back(built);
    folders.push_back("/usr/share/locale");
    return folders;
}

std::string ChooseLanguage(const std::string& lang)
{
    const std::vector<std::string> candidates =
        LanguageCandidates(lang, [](const char* name) { return std::getenv(name); });
    std::string chosen;
    g_pCatalogue.store(LoadFirst(candidates, chosen), std::memory_order_release);
    return chosen;
}

bool LoadCatalogue(const std::string& path, std::map<std::string, std::string>& out,
                   std::string* pError)
{
    auto fail = [&](const std::string& why)
    {
        if (pError)
            *pError = path + ": " + why;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail("cannot be read");
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 20)
        return fail("too short for a catalogue");
    // The magic number tells the byte order the file was written in.
    bool bSwapped;
    if (ReadWord(data, 0, false) == 0x950412deu)
        bSwapped = false;
    else if (ReadWord(data, 0, true) == 0x950412deu)
        bSwapped = true;
    else
        return fail("not a gettext catalogue");
    if ((ReadWord(data, 4, bSwapped) >> 16) > 1)
        return fail("a catalogue revision this program does not know");
    const uint32_t count = ReadWord(data, 8, bSwapped);
    const uint32_t originals = ReadWord(data, 12, bSwapped);
    const uint32_t translations = ReadWord(data, 16, bSwapped);
    CCatalogue catalogue;
    for (uint32_t i = 0; i < count; ++i)
    {
        std::string msgid, msgstr;
        if (!ReadString(data, originals, i, bSwapped, msgid) ||
            !ReadString(data, translations, i, bSwapped, msgstr))
            return fail("a string table entry points outside the file");
        // Plural forms follow a NUL; contexts precede an EOT. Neither is used.
        msgid.resize(std::min(msgid.size(), msgid.find('\0')));
        msgstr.resize(std::min(msgstr.size(), msgstr.find('\0')));
        if (msgid.empty() || msgstr.empty() || msgid.find('\x04') != std::string::npos)
            continue;
        // Some texts are printf formats: a translation that would read other
        // arguments than its source (a catalogue is a file from outside) is
        // left out, and the source text is used.
        if (Conversions(msgstr) != Conversions(msgid))
            continue;
        catalogue[msgid] = msgstr;
    }
    out = std::move(catalogue);
    return true;
}
