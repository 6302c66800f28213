// The write switch shared by create and append.
#include "cli/WriteGate.h"

#include "base/Error.h"
#include "notes/bridge/NotesFolderSetting.h"
#include "cli/Tool.h"

#include <cstdlib>
#include <cstring>

namespace kestrin::cli {

bool honoursWriteVariable() { return KESTRIN_TEST_WRITE_OVERRIDE != 0; }

bool allowsWrite(const AccessPolicy& policy)
{
    if (policy.allowWrite)
        return true;
    if (!honoursWriteVariable())
        return false;
    const char* value = std::getenv("KESTRIN_ALLOW_WRITE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

void requireWrite()
{
    if (!allowsWrite(policy()))
        fail(QStringLiteral("writing to your notes is switched off. It is off by default so a connected tool "
                            "can't change your notes by accident.\nTurn it on with: kestrin access write on"));
    // A write against the defaults of settings that can't be read would land
    // in another library than the person's.
    try {
        NotesFolderSetting::requireUsable();
    } catch (const Error& e) {
        fail(e.message());
    }
}

} // namespace kestrin::cli
