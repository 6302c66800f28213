// The permission kinds' texts.
#include "app/permissions/PermissionKind.h"

namespace kestrin {

// Turns permission kinds and states into fixed texts, and a raw text back into its kind. The raw
// value does more than the others: it is the key permissionKind() searches by and the end of the
// permissions.declined setting name, so changing one loses the answers stored under it. The
// switches have no default, which lets a compiler warn when a new kind is left out; a value
// outside the enum gives an empty text.
QString permissionRawValue(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::notes: return QStringLiteral("notes");
    case PermissionKind::reminders: return QStringLiteral("reminders");
    case PermissionKind::microphone: return QStringLiteral("microphone");
    case PermissionKind::screen: return QStringLiteral("screen");
    case PermissionKind::browser: return QStringLiteral("browser");
    case PermissionKind::notifications: return QStringLiteral("notifications");
    }
    return {};
}

std::optional<PermissionKind> permissionKind(const QString& rawValue)
{
    // Searches by way of permissionRawValue(), so the two directions can't disagree. A kind must
    // also stand in kAllPermissionKinds to be found. Case counts: "screen" is found, "Screen" is
    // not.
    for (PermissionKind k : kAllPermissionKinds)
        if (permissionRawValue(k) == rawValue)
            return k;
    return std::nullopt;
}

QString permissionTitle(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::notes: return QStringLiteral("Your notes");
    case PermissionKind::reminders: return QStringLiteral("Reminders");
    case PermissionKind::microphone: return QStringLiteral("Microphone");
    case PermissionKind::screen: return QStringLiteral("Window snapshot");
    case PermissionKind::browser: return QStringLiteral("Page title");
    case PermissionKind::notifications: return QStringLiteral("Notifications");
    }
    return {};
}

QString permissionSymbol(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::notes: return QStringLiteral("note.text");
    case PermissionKind::reminders: return QStringLiteral("checklist");
    case PermissionKind::microphone: return QStringLiteral("mic");
    case PermissionKind::screen: return QStringLiteral("macwindow");
    case PermissionKind::browser: return QStringLiteral("link");
    case PermissionKind::notifications: return QStringLiteral("bell");
    }
    return {};
}

// The one place that decides this; permissionTag() follows it.
bool permissionNeeded(PermissionKind kind) { return kind == PermissionKind::notes; }

QString permissionTag(PermissionKind kind)
{
    return permissionNeeded(kind) ? QStringLiteral("Needed") : QStringLiteral("Optional");
}

// The ask window and the states map hand these names on as text, so a changed name must be changed
// wherever it is compared.
QString permissionStateName(PermissionState state)
{
    switch (state) {
    case PermissionState::granted: return QStringLiteral("granted");
    case PermissionState::denied: return QStringLiteral("denied");
    case PermissionState::notAsked: return QStringLiteral("notAsked");
    case PermissionState::needsRestart: return QStringLiteral("needsRestart");
    case PermissionState::unknown: return QStringLiteral("unknown");
    }
    return {};
}

} // namespace kestrin
