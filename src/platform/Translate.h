// The user's language for the texts the camera engine and the port driver
// write in Chinese: gettext catalogues (domain "kmv210", .mo files), read by
// a small loader of our own so that no generated system locale is needed.
//
// The texts as written are the source texts. Under a Chinese locale, C,
// POSIX or no locale at all they come out unchanged, byte for byte; under
// any other language the catalogue of that language, else the English one.
//
//   ChooseLanguage   - pick and load the catalogue (once, at start-up)
//   Tr               - a source text in the chosen language
//   TrMark           - marks a text for the catalogue where it cannot be
//                      translated yet (a constant table); Tr it at use
//   LanguageCandidates - which catalogues a setting asks for, in order
//   LoadCatalogue    - read one .mo file
//
// Threads: ChooseLanguage before the threads that log start (tests may call
// it again while nothing logs); Tr from any thread. A catalogue once loaded
// is never freed, so the texts Tr returns live as long as the program.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

const char* Tr(const char* msgid);
std::string Tr(const std::string& msgid);

constexpr const char* TrMark(const char* msgid)
{
    return msgid;
}

// lang: --lang's value, empty when not given; then KMV210_LANG, then the
// locale variables decide. Loads the catalogue and returns its language
// ("en", "de", ...), or an empty string when the texts stay as written.
std::string ChooseLanguage(const std::string& lang);

// The catalogue languages to try in order, most specific first ("de_AT",
// "de"); an empty entry stands for the source texts and ends the list. A
// list that would end without one ends with "en". An empty result: the
// source texts. getenv: how the environment is read (tests give their own).
std::vector<std::string> LanguageCandidates(const std::string& lang,
                                            const std::function<const char*(const char*)>& getenv);

// The folders searched for <lang>/LC_MESSAGES/kmv210.mo, in order:
// KMV210_LOCALEDIR, the program's own ../share/locale, the build folder's
// catalogues, /usr/share/locale.
std::vector<std::string> CatalogueFolders();

// The catalogues of the build folder a program runs from: the nearest of
// programFolder and its parents (three at most: programs and tests sit one
// or two folders down) that holds CMakeCache.txt, with the build's locale
// folder appended. Empty for an installed program. Found at run time, so the
// programs carry no path of the machine they were built on.
std::string BuildFolderCatalogues(const std::string& programFolder);

// Reads a .mo file into msgid -> translation (the header entry, contexts
// and untranslated entries left out). FALSE and *pError on a file that
// cannot be read or is not a well-formed catalogue.
bool LoadCatalogue(const std::string& path, std::map<std::string, std::string>& out,
                   std::string* pError);
