// The environment variables that choose the language of the engine's texts,
// set for one scope and put back as they were after it (a test binary run
// directly runs every case in one process).
#pragma once

#include "tests/support/ScopedEnv.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <deque>
#include <initializer_list>
#include <utility>

class CLanguageEnv
{
public:
    // Every variable that takes part is cleared, then the given ones set.
    explicit CLanguageEnv(std::initializer_list<std::pair<const char*, const char*>> set)
    {
        for (const char* name : kNames)
        {
            const char* value = nullptr;
            for (const auto& [given, givenValue] : set)
                if (std::strcmp(given, name) == 0)
                    value = givenValue;
            m_vars.emplace_back(name, value);
        }
        // One scope per variable: two would put back each other's values.
        for (const auto& [name, value] : set)
            if (std::none_of(std::begin(kNames), std::end(kNames),
                             [&](const char* known) { return std::strcmp(known, name) == 0; }))
                m_vars.emplace_back(name, value);
    }

private:
    static constexpr const char* kNames[] = {"KMV210_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                             "LANG"};
    std::deque<CScopedEnv> m_vars;
};
