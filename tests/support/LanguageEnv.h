// The environment variables that choose the language of the engine's texts,
// set for one scope and put back as they were after it (a test binary run
// directly runs every case in one process).
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

class CLanguageEnv
{
public:
    // Every variable that takes part is cleared, then the given ones set.
    explicit CLanguageEnv(std::initializer_list<std::pair<const char*, const char*>> set)
    {
        for (const char* name : {"KMV210_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        {
            const char* value = std::getenv(name);
            m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(name);
        }
        for (const auto& [name, value] : set)
            setenv(name, value, 1);
    }
    ~CLanguageEnv()
    {
        for (const auto& [name, value] : m_saved)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
    }
    CLanguageEnv(const CLanguageEnv&) = delete;
    CLanguageEnv& operator=(const CLanguageEnv&) = delete;

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};
