// Stems (lower-case ASCII) by their first letter, in either case: where a
// word holding one of them can begin is found without an expression.
#pragma once

#include <QtGlobal>

#include <initializer_list>
#include <vector>

namespace kestrin::Redactor {

class StemTable {
public:
    StemTable(std::initializer_list<const char*> stems)
    {
        for (const char* stem : stems) {
            const uchar first = uchar(stem[0]);
            byFirst_[first].push_back(stem);
            if (first >= 'a' && first <= 'z')
                byFirst_[first - 'a' + 'A'].push_back(stem);
        }
    }
    // `u` is ASCII.
    const std::vector<const char*>& startingWith(char16_t u) const { return byFirst_[u]; }

private:
    std::vector<const char*> byFirst_[128];
};

} // namespace kestrin::Redactor
